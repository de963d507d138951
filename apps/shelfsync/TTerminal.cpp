#include "TTerminal.h"

#include <csignal>
#include <iostream>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace {

termios SavedMode;

// A command interrupted while the echo is off leaves the terminal as it found it.
void RestoreAndStop(int sig) {
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &SavedMode);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

std::runtime_error TTerminal::TooLong() {
  return std::runtime_error("输入的一行超过 " + std::to_string(kMaxSecretBytes) + " 字节，没有使用");
}

bool TTerminal::Available() { return isatty(STDIN_FILENO) == 1; }

std::optional<std::string> TTerminal::ReadLine() {
  std::string line;
  // The line end may be CR LF: one byte more than the bound is read before a line
  // counts as too long.
  for (int c; (c = std::cin.get()) != std::char_traits<char>::eof() && c != '\n';) {
    if (line.size() > kMaxSecretBytes) return std::nullopt;
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxSecretBytes) return std::nullopt;
  return line;
}

std::optional<std::string> TTerminal::ReadSecret(const std::string& prompt) {
  if (!Available() || tcgetattr(STDIN_FILENO, &SavedMode) != 0) return std::nullopt;
  termios quiet = SavedMode;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;  // the line end is echoed, so what follows starts a line
  struct sigaction restore {}, old[4];
  restore.sa_handler = RestoreAndStop;
  const int signals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};
  for (int i = 0; i < 4; ++i) sigaction(signals[i], &restore, &old[i]);
  // The echo goes off before the prompt shows: what is typed once it shows is
  // never seen.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  std::cerr << prompt << std::flush;
  const std::optional<std::string> secret = ReadLine();
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &SavedMode);
  for (int i = 0; i < 4; ++i) sigaction(signals[i], &old[i], nullptr);
  if (!secret) throw TooLong();
  return secret;
}

std::optional<bool> TTerminal::Ask(const std::string& question) {
  if (!Available()) return std::nullopt;
  std::cerr << question << "（y/N）" << std::flush;
  const std::string answer = ReadLine().value_or("");
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "是";
}
