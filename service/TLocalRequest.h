// The local requests to the running copy of shelfsync (the tray program or the
// service): a Unix socket, TessalyServer.sock in the program folder, on which the
// running copy takes one line and answers it. Only the copy's own user, or root,
// is heard (and the members of a shared folder's group): the socket is the
// owner's, and the copy checks its peer's credentials.
//
// The requests, a line each and nothing else: "InitWindow 1" (or 0), answered
// "OK"; "SyncNow" and "Resync", answered with what the command prints, a line
// each: "1 " and a line for standard output, "2 " and a line for standard error,
// and last "exit N", its exit status. While such a request waits for its round,
// the copy sends a line "." now and then, so that a copy that has stopped
// answering is told from one that works. Anything else is answered "ERROR".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class TLocalRequest {
 public:
  // The running copy cuts off a connection that has not sent its whole line
  // within this wait (our commands send it as soon as they connect), and serves at
  // most this many connections at once, those waiting for a round included; one
  // more is answered at once that there are too many. Idle connections once piled
  // up by the ten thousand, each holding memory and a descriptor.
  static constexpr int kRequestWaitMs = 5000;
  static constexpr int kMaxConnections = 32;
  // The longest line the running copy reads, its "\n" included: one that has not
  // ended by then is no request, whatever follows.
  static constexpr int kMaxLineBytes = 64;
  // While a request waits for its round, a line "." goes to the asker this often;
  // the command gives up after AnswerWaitMs() without a line, saying that the
  // running copy does not answer (stopped, or hung). A round itself may take
  // hours (a full resynchronisation of a large library, sent in one round).
  static constexpr int kKeepAliveMs = 1000;
  static constexpr int kAnswerWaitMs = 30000;
  // kAnswerWaitMs, or the milliseconds SHELFSYNC_ANSWER_WAIT_MS gives.
  static int AnswerWaitMs();

  enum class TRequest { Incomplete, InitWindowDesktop, InitWindowService, SyncNow, Resync, Refused };
  // What the bytes received so far on a connection ask for: Incomplete while the
  // line may still become a request; Refused for a line that is not exactly one
  // (a blank or any other byte more, or past kMaxLineBytes).
  static TRequest ReadRequest(std::string_view received);
  // The answer to SyncNow and Resync: `out` and `err` a line each ("1 ", "2 "),
  // then "exit N".
  static std::string AnswerText(std::string_view out, std::string_view err, int status);
  // What such an answer says: the lines for standard output and standard error
  // (each ending with "\n"), and the exit status, when it came.
  struct TAnswer {
    std::string Out, Err;
    std::optional<int> Status;
  };
  static TAnswer ReadAnswer(std::string_view answer);

  static std::filesystem::path SocketPath();

  // Does a running copy listen? Also true when it does but this user may not ask it.
  static bool Running();
  // Sends `line` and waits for the whole answer. Nothing when no copy listens.
  // Raises std::runtime_error when the copy is there but cannot be asked (another
  // user's), sends nothing for AnswerWaitMs(), or the answer breaks off.
  static std::optional<std::string> Send(const std::string& line);
  // Prints an answer of SyncNow or Resync as the command itself would, and gives
  // its exit status; 1 when the answer has none.
  static int Relay(const std::string& answer);

  // Has the peer on this connected socket hung up? A command that stopped waiting
  // (its copy did not answer in time) is not served later: it said it failed.
  static bool PeerGone(int fd);
  // May the peer on this connected socket ask? Its user must be this process's or
  // root, or in a program folder shared by a group (SharedFolder.h), one of that
  // group's members.
  static bool PeerAllowed(int fd);
};
