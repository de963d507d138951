// A network label printer on 127.0.0.1 for tests: it keeps every job it receives,
// and answers each <ESC>!? with the next of the answers it was given (the last one
// again once they run out): a status byte, several bytes (garbage), or nothing
// at all (empty: it never answers, as many compatible printers do).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class TestPrinter {
 public:
  explicit TestPrinter(std::vector<std::string> answers) : answers_(std::move(answers)) {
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
  ~TestPrinter() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  TestPrinter(const TestPrinter&) = delete;
  TestPrinter& operator=(const TestPrinter&) = delete;

  std::string Uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> Jobs() {
    std::lock_guard lock(mutex_);
    return jobs_;
  }
  int Queries() {
    std::lock_guard lock(mutex_);
    return queries_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string got;
      char buf[65536];
      bool answered = false;
      while (!stop_) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 50) <= 0) continue;
        const ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
        if (!answered && got == "\x1b!?") {
          answered = true;
          const std::string answer = NextAnswer();
          if (!answer.empty()) send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
      }
      close(c);
      std::lock_guard lock(mutex_);
      if (got != "\x1b!?" && !got.empty()) jobs_.push_back(got);
    }
  }
  std::string NextAnswer() {
    std::lock_guard lock(mutex_);
    const size_t i = std::min(static_cast<size_t>(queries_), answers_.size() - 1);
    ++queries_;
    return answers_[i];
  }

  std::vector<std::string> answers_;
  int fd_ = -1, port_ = 0, queries_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> jobs_;
  std::thread thread_;
};
