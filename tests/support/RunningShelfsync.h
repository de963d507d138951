// shelfsync running as a program beside a test, as an administrator meets it: the
// tray program (headless on the offscreen platform) or, with a notify socket, the
// service. It runs in the test's program folder until the test ends it with
// SIGTERM; what it writes to standard error (the journal, headless) is kept.
#pragma once

#include "Process.h"
#include "TempDir.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

class RunningShelfsync {
 public:
  // Starts it with `env` set over the test's environment; SHELFSYNC_HOME is `home`.
  explicit RunningShelfsync(const std::filesystem::path& home, std::map<std::string, std::string> env = {})
      : home_(home), err_(home / "running-shelfsync.err") {
    env["SHELFSYNC_HOME"] = home.string();
    std::vector<std::string> strings;
    for (char** e = environ; *e; ++e) {
      const std::string s = *e;
      if (!env.count(s.substr(0, s.find('=')))) strings.push_back(s);
    }
    for (const auto& [k, v] : env) strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = std::string(TEST_BIN_DIR) + "/shelfsync";
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~RunningShelfsync() { Stop(); }
  RunningShelfsync(const RunningShelfsync&) = delete;
  RunningShelfsync& operator=(const RunningShelfsync&) = delete;

  pid_t Pid() const { return pid_; }

  // Waits until it takes local requests; false when it did not within the time.
  bool WaitUntilListening(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (; std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, (home_ / "TessalyServer.sock").c_str(), sizeof addr.sun_path - 1);
      const bool up = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      close(fd);
      if (up) return true;
    }
    return false;
  }

  // What it has written to standard error so far.
  std::string Err() const { return ReadBytes(err_); }

  // Ends it with SIGTERM; its exit status (128 + the signal when one ended it).
  int Stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

 private:
  std::filesystem::path home_, err_;
  pid_t pid_ = -1;
  int status_ = -1;
};
