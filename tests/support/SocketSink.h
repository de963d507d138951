// A listener on 127.0.0.1 that takes what a network label printer would: every
// connection's bytes until the sender closes, kept in order of arrival. Given
// answers, it answers each <ESC>!? with the next of them (the last one again once
// they run out), as a printer answers for its state; an empty one is no answer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class SocketSink {
 public:
  explicit SocketSink(std::vector<std::string> answers = {}) : answers_(std::move(answers)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~SocketSink() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  SocketSink(const SocketSink&) = delete;
  SocketSink& operator=(const SocketSink&) = delete;

  int port() const { return port_; }
  // The <ESC>!? asked so far.
  int Queries() {
    std::lock_guard lock(mutex_);
    return queries_;
  }

  // The jobs received so far, waiting up to `timeout` for at least `count`.
  std::vector<std::string> WaitForJobs(size_t count, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard lock(mutex_);
        if (jobs_.size() >= count) return jobs_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::lock_guard lock(mutex_);
    return jobs_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string job;
      char buf[65536];
      while (!stop_) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 50) <= 0) continue;
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        job.append(buf, static_cast<size_t>(n));
        if (job == kAsk && !answers_.empty()) {
          const std::string answer = NextAnswer();
          if (!answer.empty()) send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
      }
      {
        // Kept before the close that tells the sender the job was taken.
        std::lock_guard lock(mutex_);
        // A connection that only asked for the state is no job.
        if (job != kAsk || answers_.empty()) jobs_.push_back(std::move(job));
      }
      close(c);
    }
  }

  std::string NextAnswer() {
    std::lock_guard lock(mutex_);
    return answers_[std::min(static_cast<size_t>(queries_++), answers_.size() - 1)];
  }

  static constexpr const char* kAsk = "\x1b!?";
  std::vector<std::string> answers_;
  int fd_ = -1, port_ = 0, queries_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> jobs_;
  std::thread thread_;
};
