#include "TLocalRequest.h"

#include "folder/ProgramFolder.h"
#include "folder/SharedFolder.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// Connects to the socket: the descriptor, or -1 with errno set.
int Connect() {
  const std::string path = TLocalRequest::SocketPath().string();
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A copy that does not take its connections (stopped, hung) leaves them in its
  // queue; once that is full, connecting and writing would wait for good.
  const int ms = TLocalRequest::AnswerWaitMs();
  const timeval bound{ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// No socket, or one that nobody listens on any more (a copy that ended without
// removing it): no copy runs.
bool NobodyListens(int err) { return err == ENOENT || err == ECONNREFUSED || err == ENAMETOOLONG; }

// Calls `line` with each line of `text`, as std::getline splits it.
template <typename F>
void EachLine(std::string_view text, F line) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    line(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
}

}  // namespace

int TLocalRequest::AnswerWaitMs() {
  if (const char* s = std::getenv("SHELFSYNC_ANSWER_WAIT_MS"); s && *s) {
    int ms = 0;
    const auto [end, ec] = std::from_chars(s, s + std::strlen(s), ms);
    if (ec == std::errc() && *end == '\0' && ms > 0) return ms;
  }
  return kAnswerWaitMs;
}

TLocalRequest::TRequest TLocalRequest::ReadRequest(std::string_view received) {
  const size_t end = received.find('\n');
  if (end == std::string_view::npos)
    return received.size() < static_cast<size_t>(kMaxLineBytes) ? TRequest::Incomplete : TRequest::Refused;
  if (end + 1 > static_cast<size_t>(kMaxLineBytes)) return TRequest::Refused;
  const std::string_view line = received.substr(0, end);
  if (line == "InitWindow 0") return TRequest::InitWindowDesktop;
  if (line == "InitWindow 1") return TRequest::InitWindowService;
  if (line == "SyncNow") return TRequest::SyncNow;
  if (line == "Resync") return TRequest::Resync;
  return TRequest::Refused;
}

std::string TLocalRequest::AnswerText(std::string_view out, std::string_view err, int status) {
  std::string answer;
  for (const auto& [stream, text] : {std::pair{'1', out}, std::pair{'2', err}})
    EachLine(text, [&, stream = stream](std::string_view line) {
      answer += stream;
      answer += ' ';
      answer += line;
      answer += '\n';
    });
  return answer + "exit " + std::to_string(status) + "\n";
}

TLocalRequest::TAnswer TLocalRequest::ReadAnswer(std::string_view answer) {
  TAnswer a;
  bool ended = false;
  EachLine(answer, [&](std::string_view line) {
    if (ended) return;
    if (line.substr(0, 2) == "1 ") {
      a.Out.append(line.substr(2)) += '\n';
    } else if (line.substr(0, 2) == "2 ") {
      a.Err.append(line.substr(2)) += '\n';
    } else if (line.substr(0, 5) == "exit ") {
      // The last line; a status that is no small number is none.
      int status = 0;
      const std::string_view digits = line.substr(5);
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
      if (ec == std::errc() && end == digits.data() + digits.size() && status >= 0 && status <= 255) a.Status = status;
      ended = true;
    }
    // Anything else (the "." of a copy at work) says nothing.
  });
  return a;
}

std::filesystem::path TLocalRequest::SocketPath() { return ProgramFolder(ShelfsyncFolders) / "TessalyServer.sock"; }

bool TLocalRequest::Running() {
  const int fd = Connect();
  if (fd >= 0) close(fd);
  return fd >= 0 || !NobodyListens(errno);
}

std::optional<std::string> TLocalRequest::Send(const std::string& line) {
  const int fd = Connect();
  if (fd < 0) {
    if (NobodyListens(errno)) return std::nullopt;
    throw std::runtime_error("无法连接运行中的 shelfsync（" + SocketPath().string() + "）：" + std::strerror(errno));
  }
  const std::string request = line + "\n";
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  for (size_t at = 0; at < request.size();) {
    const ssize_t n = send(fd, request.data() + at, request.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("运行中的 shelfsync 没有回答（" + SocketPath().string() + "）");
    at += static_cast<size_t>(n);
  }
  // A copy at work sends a line now and then: silence past the wait is a copy that
  // has stopped answering, told as such rather than waited for without end.
  const int wait = AnswerWaitMs();
  std::string answer;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      const std::string seconds = wait % 1000 == 0 ? std::to_string(wait / 1000) + " 秒" : std::to_string(wait) + " 毫秒";
      throw std::runtime_error("运行中的 shelfsync 在 " + seconds + "内没有回答（它可能已停止或挂起）：" +
                               SocketPath().string());
    }
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  // A peer that is not heard is cut off without a word.
  if (answer.empty()) throw std::runtime_error("运行中的 shelfsync 没有回答（" + SocketPath().string() + "）");
  return answer;
}

int TLocalRequest::Relay(const std::string& answer) {
  const TAnswer a = ReadAnswer(answer);
  std::cout << a.Out;
  std::cerr << a.Err;
  if (a.Status) return *a.Status;
  std::cerr << "运行中的 shelfsync 没有回答完就断开了\n";
  return 1;
}

bool TLocalRequest::PeerGone(int fd) {
  // Closed, not only shut for writing: a script may end its side once it has sent
  // its line and still read the answer.
  pollfd p{fd, 0, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

bool TLocalRequest::PeerAllowed(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  if (cred.uid == geteuid() || cred.uid == 0) return true;
  const std::optional<gid_t> group = SharedFolderGroup(SocketPath().parent_path());
  if (!group) return false;
  // The groups the peer had when it connected, its supplementary ones included.
  std::vector<gid_t> groups(64);
  for (;;) {
    socklen_t size = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) == 0) {
      groups.resize(size / sizeof(gid_t));
      break;
    }
    if (errno != ERANGE || size <= groups.size() * sizeof(gid_t)) return false;
    groups.resize(size / sizeof(gid_t));
  }
  return cred.gid == *group || std::find(groups.begin(), groups.end(), *group) != groups.end();
}
