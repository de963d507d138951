// A service manager's notify socket for a test: a datagram socket that the program
// under test sends its sd_notify messages to (NOTIFY_SOCKET), each kept with the
// time it came.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class NotifySocket {
 public:
  using Clock = std::chrono::steady_clock;
  struct Notice {
    Clock::time_point At;
    std::string Text;
  };

  explicit NotifySocket(const std::filesystem::path& path) : path_(path.string()) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("cannot bind " + path_);
    timeval wait{0, 100000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    thread_ = std::thread([this] {
      while (!stop_) {
        char buf[4096];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) continue;
        std::lock_guard lock(mutex_);
        notices_.push_back({Clock::now(), std::string(buf, static_cast<size_t>(n))});
        came_.notify_all();
      }
    });
  }
  ~NotifySocket() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  const std::string& Path() const { return path_; }

  std::vector<Notice> Notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
  }
  // Waits up to `timeout` for a notice, among all that came, for which `match` is
  // true; its text, or "" when none came.
  std::string WaitFor(const std::function<bool(const Notice&)>& match, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::string found;
    came_.wait_for(lock, timeout, [&] {
      for (const Notice& n : notices_)
        if (match(n)) return found = n.Text, true;
      return false;
    });
    return found;
  }
  // Waits for a notice that is exactly `text`.
  std::string WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
    return WaitFor([&](const Notice& n) { return n.Text == text; }, timeout);
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable came_;
  std::vector<Notice> notices_;
  std::thread thread_;
};
