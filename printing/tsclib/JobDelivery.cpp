// The three ways a job leaves the library. Each either delivers the whole job or
// throws with a message naming the destination and the system's reason, so the
// print job can tell the user which printer did not take the labels and why.
#include "JobDelivery.h"

#include "folder/AtomicFile.h"
#include "text/AsciiText.h"

#include <cups/cups.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tsclib {
namespace {

constexpr int kConnectTimeoutMs = 5000;  // also how long a pipe may wait for its reader
constexpr int kPollStepMs = 50;          // how often acknowledgements are looked at
constexpr int kFirstNoticeMs = 1000;     // a wait the user is told of
constexpr int kNoticeEveryMs = 5000;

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

// Waits until fd is ready for `events` or the time is up; false on time-out.
bool WaitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

using Clock = std::chrono::steady_clock;

std::string Seconds(int ms) { return std::to_string(ms / 1000); }

// Silence is time without progress, not time since the job began: a printer that
// reads, pauses while it prints, and reads again is waited for as long as each
// pause stays within the bound. Whoever listens is told what is waited for.
class TStallWatch {
 public:
  explicit TStallWatch(const TDeliveryWait& wait) : FWait(wait) { Progressed(); }

  void Progressed() {
    FSince = Clock::now();
    FNextNotice = kFirstNoticeMs;
  }
  // Has the bound passed since the last progress?
  bool Stalled() const { return Waited() >= FWait.StallMs; }
  // Tells the listener what is waited for, once a second has gone without
  // progress and every five seconds after.
  void Notice(const std::string& waitingFor) {
    const int waited = Waited();
    if (!FWait.Progress || waited < FNextNotice) return;
    FNextNotice = waited / kNoticeEveryMs * kNoticeEveryMs + kNoticeEveryMs;
    FWait.Progress(waitingFor + "，已等待 " + Seconds(waited) + " 秒（最多等待 " + Seconds(FWait.StallMs) + " 秒）");
  }
  // How long to wait for the next look: a step, never past the bound.
  int NextWaitMs() const { return std::max(1, std::min(kPollStepMs, FWait.StallMs - Waited())); }
  int StallMs() const { return FWait.StallMs; }

 private:
  int Waited() const {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - FSince).count());
  }
  const TDeliveryWait& FWait;
  Clock::time_point FSince;
  int FNextNotice = kFirstNoticeMs;
};

// Bytes a socket has sent that its peer has not acknowledged; -1 for what is no socket.
int Unacknowledged(int fd) {
  int queued = 0;
  return ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : -1;
}

// Writes all of `job` to fd (non-blocking) for `receiver` (how the user knows the
// destination), failing after wait.StallMs without progress: no byte taken and,
// on a socket, none acknowledged. `what` starts every error message.
void SendAll(int fd, std::string_view job, bool isSocket, const std::string& what, const std::string& receiver,
             const TDeliveryWait& wait) {
  TStallWatch watch(wait);
  int lastQueued = -1;
  for (size_t done = 0; done < job.size();) {
    ssize_t n = isSocket ? send(fd, job.data() + done, job.size() - done, MSG_NOSIGNAL)
                         : write(fd, job.data() + done, job.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      watch.Progressed();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) throw Failure(what, std::strerror(errno));
    // Full: the printer reading on slowly shows as acknowledgements before there
    // is room for more.
    if (isSocket) {
      const int queued = Unacknowledged(fd);
      if (lastQueued >= 0 && queued >= 0 && queued < lastQueued) watch.Progressed();
      lastQueued = queued;
    }
    if (watch.Stalled()) throw Failure(what, "打印机 " + Seconds(watch.StallMs()) + " 秒没有接收数据");
    watch.Notice(receiver + " 暂停接收数据（可能正在打印前面的标签），已发送 " + std::to_string(done) + " / " +
                 std::to_string(job.size()) + " 字节");
    WaitFor(fd, POLLOUT, watch.NextWaitMs());
  }
}

// A pipe or a device (a USB printer's /dev/usb/lp0) is written as it is: renaming
// a file over it would replace the node, and whoever reads it would get nothing.
void WriteToStream(const std::string& path, std::string_view job, const TDeliveryWait& wait) {
  const std::string what = "无法写入打印文件“" + path + "”";
  // A pipe opens for writing only once it has a reader; the reader may still be
  // starting, so it gets a while to appear.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
  Fd f;
  int openError = 0;
  for (;;) {
    f.fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (f.fd >= 0) break;
    openError = errno;
    if ((openError != ENXIO && openError != EINTR) || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
  }
  if (f.fd < 0) {
    if (openError == ENXIO)
      throw Failure(what, "没有程序在读取这个管道（等了 " + std::to_string(kConnectTimeoutMs / 1000) + " 秒）");
    throw Failure(what, std::strerror(openError));
  }
  struct stat st {};
  if (fstat(f.fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)))
    throw Failure(what, "文件在写入前被换成了别的东西");

  // A reader that goes away makes write raise SIGPIPE, which would end the host
  // program: the signal is held for this thread while writing, and one that
  // arrived is taken back before it is let through again; EPIPE says the rest.
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  std::string error;
  try {
    SendAll(f.fd, job, false, what, "“" + path + "”", wait);
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  const int fd = f.fd;
  f.fd = -1;
  // A device reports a failed write-back when it is closed.
  if (close(fd) != 0 && error.empty()) error = Failure(what, std::strerror(errno)).what();
  timespec noWait{};
  while (sigtimedwait(&pipeSignal, nullptr, &noWait) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!error.empty()) throw std::runtime_error(error);
}

// A symbolic link names the file to write, as a shell's redirection follows it:
// the node it leads to is written (a pipe or a device as it is, a file replaced
// whole beside itself), never the link, which a rename onto its path would turn
// into a plain file. A link that leads nowhere is refused: there is nothing it
// names that could be written.
std::string FollowedLink(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* target = realpath(path.c_str(), nullptr);
  if (!target) {
    const int err = errno;
    throw Failure("无法写入打印文件“" + path + "”",
                  err == ENOENT ? std::string("这是符号链接，它指向的文件不存在") : std::strerror(err));
  }
  std::string followed = target;
  std::free(target);
  return followed;
}

void DeliverToFile(const std::string& path, std::string_view job, const TDeliveryWait& wait) {
  if (path.empty()) throw Failure("无法写入打印文件", "file: 后面没有文件路径");
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    // Opened through the link, if it is one: /dev/stdout leads to a pipe or a
    // terminal that has no other name.
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return WriteToStream(path, job, wait);
    // A rename over a folder fails with a reason that names no folder ("Device or
    // resource busy" for "." itself).
    if (S_ISDIR(st.st_mode)) throw Failure("无法写入打印文件“" + path + "”", "这是一个文件夹，请给出文件名");
    // A disk or a socket is no print file, and a rename would replace its node.
    if (S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode))
      throw Failure("无法写入打印文件“" + path + "”", "这不是普通文件、管道或打印设备");
  }
  const std::string file = FollowedLink(path);
  try {
    // A reader of the file never sees half a job.
    WriteFileAtomically(file, job);
  } catch (const std::system_error& e) {
    throw Failure("无法写入打印文件“" + path + "”", std::strerror(e.code().value()));
  }
}

// After the last byte the write side is shut down, and the job counts as
// delivered only when the printer closes its side in order, which it does once it
// has read the job to its end. The kernel's acknowledgements prove nothing of the
// kind: they come before the printer has read a byte, and a printer that fails
// mid-job (out of paper, restarting) resets the connection seconds later or says
// nothing at all. So a reset at any point fails the delivery, and so does a
// printer that neither acknowledges more bytes nor closes within the bound.
void AwaitOrderlyClose(int fd, const std::string& what, const std::string& receiver, size_t total,
                       const TDeliveryWait& wait) {
  if (shutdown(fd, SHUT_WR) != 0) throw Failure(what, std::strerror(errno));
  TStallWatch watch(wait);
  int lastQueued = -1;
  bool ended = false;
  for (;;) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) throw Failure(what, std::strerror(err));
    const int queued = Unacknowledged(fd);
    if (queued < 0) throw Failure(what, std::strerror(errno));
    if (queued != lastQueued) {
      lastQueued = queued;
      watch.Progressed();
    }
    // Closed in order, with every byte acknowledged: a printer that closed its
    // side with bytes still unread would have reset the connection instead.
    if (ended && queued == 0) return;
    const std::string sent = "已发送全部 " + std::to_string(total) + " 字节，";
    if (watch.Stalled())
      throw Failure(what, queued > 0 ? "打印机 " + Seconds(watch.StallMs()) + " 秒没有确认收到全部数据"
                                     : "打印机 " + Seconds(watch.StallMs()) + " 秒没有关闭连接，无法确认它已读完全部数据");
    watch.Notice(queued > 0 ? sent + receiver + " 暂停接收数据（可能正在打印），还有 " + std::to_string(queued) +
                                  " 字节没有确认收到"
                            : sent + "等待" + receiver + " 读完并关闭连接");
    // Once the printer has closed its side there is nothing more to read; the
    // wait is then only for the acknowledgements.
    if (ended) {
      poll(nullptr, 0, watch.NextWaitMs());
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, watch.NextWaitMs()) > 0) {
      char sink[512];  // what a printer reports back is not used
      ssize_t n = recv(fd, sink, sizeof sink, 0);
      if (n == 0) ended = true;
      else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
        throw Failure(what, std::strerror(errno));
    }
  }
}

void DeliverToSocket(const std::string& address, std::string_view job, const TDeliveryWait& wait) {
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

  const std::string what = "发送到打印机 " + where + " 中断";
  try {
    SendAll(s.fd, job, true, what, "打印机 " + where, wait);
    AwaitOrderlyClose(s.fd, what, "打印机 " + where, job.size(), wait);
  } catch (...) {
    // Closed in order, the kernel would go on sending what it holds, and a
    // printer that reads again after its pause would print the whole job that
    // was just reported failed: the clerk prints it again, every label twice. A
    // reset drops what is still queued here.
    linger reset{1, 0};
    setsockopt(s.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    throw;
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

void DeliverJob(const std::string& printer, std::string_view job, const TDeliveryWait& wait) {
  // A scheme is read without regard to case: SOCKET://HOST:PORT is an address,
  // not the name of a CUPS queue.
  if (asciitext::StartsWithText(printer, "file:")) {
    std::string path = printer.substr(5);
    if (path.rfind("//", 0) == 0) path.erase(0, 2);  // file:///tmp/x is /tmp/x
    DeliverToFile(path, job, wait);
  } else if (asciitext::StartsWithText(printer, "socket://")) {
    DeliverToSocket(printer.substr(9), job, wait);
  } else {
    DeliverToCups(printer, job);
  }
}

}  // namespace tsclib
