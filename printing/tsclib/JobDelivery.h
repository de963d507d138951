// Delivery of a finished print job to where the printer name of openport points:
// a file, a TCP socket (a network label printer on port 9100) or a CUPS queue.
#pragma once

#include <string>
#include <string_view>

namespace tsclib {

// Sends `job` whole to `printer` (UTF-8): "file:PATH" writes PATH under a
// temporary name and renames it into place, or, when PATH is a pipe or a device
// (a USB printer's /dev/usb/lp0), writes into it as it is; a symbolic link at PATH
// is followed to what it names and that is written, never the link (one that
// leads nowhere is refused); "socket://host[:port]" connects with bounded waits
// and counts the job delivered only once the printer, after the last byte, has
// closed the connection in order (a reset, or a printer silent for 10 seconds,
// fails it); anything else
// names a CUPS queue that gets a raw job. Throws std::runtime_error with the
// user's message and the technical detail.
void DeliverJob(const std::string& printer, std::string_view job);

}  // namespace tsclib
