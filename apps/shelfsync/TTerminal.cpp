#include "TTerminal.h"

#include <csignal>
#include <iostream>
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

bool TTerminal::Available() { return isatty(STDIN_FILENO) == 1; }

std::string TTerminal::ReadLine() {
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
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
  const std::string secret = ReadLine();
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &SavedMode);
  for (int i = 0; i < 4; ++i) sigaction(signals[i], &old[i], nullptr);
  return secret;
}

std::optional<bool> TTerminal::Ask(const std::string& question) {
  if (!Available()) return std::nullopt;
  std::cerr << question << "（y/N）" << std::flush;
  const std::string answer = ReadLine();
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "是";
}
