// The heartbeat: an address of the administrator's monitor, asked for with a GET
// after every round that succeeded and never after one that failed, as the
// dead-man's-switch monitors expect (they raise the alarm when the requests stop).
// Off until one is set (`shelfsync --set-heartbeat URL`); kept in Heartbeat.ini in
// the program folder, read afresh after each round, so a change takes effect at
// once. Its failures never touch the sync.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

class THeartbeat {
 public:
  static std::filesystem::path File();
  // The address; empty when none is set or the file cannot be read.
  static std::string Url();
  // Stores `url`, or switches the heartbeat off for an empty one. Raises
  // std::invalid_argument (saying why) for an address other than http:// or
  // https:// with a host, or one that holds a blank, a control character or
  // anything outside ASCII; std::runtime_error when it cannot be stored. The file
  // is the owner's (and a shared folder's group's): an address may hold a token.
  static void SetUrl(const std::string& url);
  // One GET of `url`, on any thread: empty when the monitor answered with a 2xx
  // status, else why (never with the address). Ends early once `cancel` turns true.
  static std::string Beat(const std::string& url, const std::atomic<bool>* cancel = nullptr);
  // "https://host:port", what may be said of an address in the journal: its path
  // and query may hold the monitor's token.
  static std::string Origin(const std::string& url);
};
