// The terminal of a command of shelfsync's: secrets typed without echo, and the
// question of 数据同步. A terminal is there when standard input is one; scripts give
// secrets on standard input instead (--password-stdin) and answer with --yes.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

class TTerminal {
 public:
  // Is standard input a terminal?
  static bool Available();
  // Shows `prompt` on standard error and reads one line from the terminal with its
  // echo off (switched back on when the line is read or the command is
  // interrupted). Nothing without a terminal. Raises std::runtime_error for a line
  // longer than kMaxSecretBytes.
  static std::optional<std::string> ReadSecret(const std::string& prompt);
  // The longest secret a line may give: far more than any password or check code,
  // and a line of any length would take time and memory with it.
  static constexpr size_t kMaxSecretBytes = 4096;
  // One line of standard input, without its line end: a secret given by a script.
  // Reads at most kMaxSecretBytes and the line end; nothing when the line is longer.
  static std::optional<std::string> ReadLine();
  // Asks `question` on standard error; true for "y", "yes" or "是". Nothing
  // without a terminal.
  static std::optional<bool> Ask(const std::string& question);
  // What a secret longer than kMaxSecretBytes raises.
  static std::runtime_error TooLong();
};
