// The local requests to the running copy of shelfsync (the tray program or the
// service): a Unix socket, TessalyServer.sock in the program folder, on which the
// running copy takes one line and answers it. Only the copy's own user, or root,
// is heard (and the members of a shared folder's group): the socket is the
// owner's, and the copy checks its peer's credentials.
//
// The requests: "InitWindow 1" (or 0), answered "OK"; "SyncNow" and "Resync",
// answered with what the command prints, a line each: "1 " and a line for standard
// output, "2 " and a line for standard error, and last "exit N", its exit status.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

class TLocalRequest {
 public:
  static std::filesystem::path SocketPath();

  // Does a running copy listen? Also true when it does but this user may not ask it.
  static bool Running();
  // Sends `line` and waits for the whole answer. Nothing when no copy listens.
  // Raises std::runtime_error when the copy is there but cannot be asked (another
  // user's), or the answer breaks off.
  static std::optional<std::string> Send(const std::string& line);
  // Prints an answer of SyncNow or Resync as the command itself would, and gives
  // its exit status; 1 when the answer has none.
  static int Relay(const std::string& answer);

  // May the peer on this connected socket ask? Its user must be this process's or
  // root, or in a program folder shared by a group (SharedFolder.h), one of that
  // group's members.
  static bool PeerAllowed(int fd);
};
