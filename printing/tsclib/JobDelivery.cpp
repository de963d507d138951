// The three ways a job leaves the library. Each either delivers the whole job or
// throws with a message naming the destination and the system's reason, so the
// print job can tell the user which printer did not take the labels and why.
#include "JobDelivery.h"

#include "folder/AtomicFile.h"

#include <cups/cups.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <stdexcept>
#include <system_error>
#include <sys/socket.h>
#include <unistd.h>

namespace tsclib {
namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr int kSendStallTimeoutMs = 10000;  // longest wait for the printer to take more bytes
constexpr int kEofWaitMs = 2000;            // how long the printer may keep the line open afterwards

std::runtime_error Failure(const std::string& what, const std::string& detail) {
  return std::runtime_error(what + "：" + detail);
}

// Closes a descriptor when the delivery ends, by any path.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

void DeliverToFile(const std::string& path, std::string_view job) {
  if (path.empty()) throw Failure("无法写入打印文件", "file: 后面没有文件路径");
  try {
    // A reader of the file never sees half a job.
    WriteFileAtomically(path, job);
  } catch (const std::system_error& e) {
    throw Failure("无法写入打印文件“" + path + "”", std::strerror(e.code().value()));
  }
}

// Waits until fd is ready for `events` or the time is up; false on time-out.
bool WaitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

void DeliverToSocket(const std::string& address, std::string_view job) {
  // address is "host", "host:port", "[v6]" or "[v6]:port", optionally with a trailing "/".
  std::string rest = address;
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string host, port = "9100";
  size_t portAt = std::string::npos;
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    if (close == std::string::npos) throw Failure("打印机地址无效“socket://" + address + "”", "缺少 ]");
    host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') throw Failure("打印机地址无效“socket://" + address + "”", "] 后面应为 :端口");
      portAt = close + 2;
    }
  } else {
    size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string::npos) portAt = colon + 1;
  }
  if (portAt != std::string::npos) port = rest.substr(portAt);
  bool portOk = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos &&
                std::stoi(port) >= 1 && std::stoi(port) <= 65535;
  if (host.empty() || !portOk)
    throw Failure("打印机地址无效“socket://" + address + "”", "应为 socket://主机[:端口]，端口 1 到 65535");
  const std::string where = host + ":" + port;

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int r = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); r != 0)
    throw Failure("找不到打印机 " + where, gai_strerror(r));
  Fd s;
  std::string reason = "没有可用的地址";
  for (addrinfo* a = found; a; a = a->ai_next) {
    Fd c{socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (c.fd < 0) {
      reason = std::strerror(errno);
      continue;
    }
    int err = 0;
    if (connect(c.fd, a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        if (!WaitFor(c.fd, POLLOUT, kConnectTimeoutMs)) {
          reason = "连接超时（" + std::to_string(kConnectTimeoutMs / 1000) + " 秒）";
          continue;
        }
        socklen_t len = sizeof err;
        getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
      }
    }
    if (err != 0) {
      reason = std::strerror(err);
      continue;
    }
    std::swap(s.fd, c.fd);
    break;
  }
  freeaddrinfo(found);
  if (s.fd < 0) throw Failure("无法连接打印机 " + where, reason);

  for (size_t done = 0; done < job.size();) {
    ssize_t n = send(s.fd, job.data() + done, job.size() - done, MSG_NOSIGNAL);
    if (n >= 0) {
      done += static_cast<size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(s.fd, POLLOUT, kSendStallTimeoutMs))
        throw Failure("发送到打印机 " + where + " 中断", "打印机 " + std::to_string(kSendStallTimeoutMs / 1000) +
                                                           " 秒没有接收数据");
    } else if (errno != EINTR) {
      throw Failure("发送到打印机 " + where + " 中断", std::strerror(errno));
    }
  }
  // Tell the printer the job is complete, then give it a moment to read the rest
  // before the socket goes away, so closing cannot cut off the last bytes.
  shutdown(s.fd, SHUT_WR);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEofWaitMs);
  char sink[512];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !WaitFor(s.fd, POLLIN, static_cast<int>(left.count()))) break;
    ssize_t n = recv(s.fd, sink, sizeof sink, 0);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
  }
}

void DeliverToCups(const std::string& queue, std::string_view job) {
  const std::string what = "无法把标签送到打印机“" + queue + "”";
  int id = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.c_str(), "tagwright label", 0, nullptr);
  if (id == 0) throw Failure(what, cupsLastErrorString());
  auto fail = [&]() {
    std::string detail = cupsLastErrorString();
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), id, 0);
    return Failure(what, detail);
  };
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.c_str(), id, "label", CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE)
    throw fail();
  if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, job.data(), job.size()) != HTTP_STATUS_CONTINUE) throw fail();
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str()) != IPP_STATUS_OK) throw fail();
}

}  // namespace

void DeliverJob(const std::string& printer, std::string_view job) {
  if (printer.rfind("file:", 0) == 0) {
    std::string path = printer.substr(5);
    if (path.rfind("//", 0) == 0) path.erase(0, 2);  // file:///tmp/x is /tmp/x
    DeliverToFile(path, job);
  } else if (printer.rfind("socket://", 0) == 0) {
    DeliverToSocket(printer.substr(9), job);
  } else {
    DeliverToCups(printer, job);
  }
}

}  // namespace tsclib
