// Delivery of a finished print job to where the printer name of openport points:
// a file, a TCP socket (a network label printer on port 9100) or a CUPS queue.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tsclib {

// How long a delivery waits for a destination that takes nothing, and who hears
// what it waits for.
struct TDeliveryWait {
  // A thermal printer with a small buffer stops reading while it prints what it
  // has, for seconds on a long job: the delivery fails only after this long
  // without any progress (a byte taken or acknowledged, the connection closed).
  static constexpr int kDefaultStallMs = 60000;
  int StallMs = kDefaultStallMs;
  // Told, in the user's words, what the delivery waits for once it has waited a
  // second without progress, and every five seconds after that.
  std::function<void(const std::string&)> Progress;
};

// Sends `job` whole to `printer` (UTF-8). The scheme is read without regard to
// case. "file:PATH" writes PATH under a temporary name and renames it into place,
// or, when PATH is a pipe or a device (a USB printer's /dev/usb/lp0), writes into
// it as it is; a symbolic link at PATH is followed to what it names and that is
// written, never the link (one that leads nowhere is refused); a folder is
// refused as one. "socket://host[:port]" connects with bounded waits and counts
// the job delivered only once the printer, after the last byte, has closed the
// connection in order (a reset, or a printer without progress for
// `wait.StallMs`, fails it); a delivery that fails resets the connection, so
// that nothing still buffered reaches the printer after the failure is reported.
// Anything else names a CUPS queue that gets a raw job. Throws
// std::runtime_error with the user's message and the technical detail.
void DeliverJob(const std::string& printer, std::string_view job, const TDeliveryWait& wait = {});

}  // namespace tsclib
