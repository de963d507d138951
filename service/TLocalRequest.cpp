#include "TLocalRequest.h"

#include "folder/ProgramFolder.h"
#include "folder/SharedFolder.h"

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>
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

}  // namespace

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
  std::string answer;
  bool sent = true;
  for (size_t at = 0; at < request.size();) {
    const ssize_t n = write(fd, request.data() + at, request.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sent = false;
      break;
    }
    at += static_cast<size_t>(n);
  }
  char buf[4096];
  for (ssize_t n; sent && ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR));)
    if (n > 0) answer.append(buf, static_cast<size_t>(n));
  close(fd);
  // A peer that is not heard is cut off without a word.
  if (answer.empty()) throw std::runtime_error("运行中的 shelfsync 没有回答（" + SocketPath().string() + "）");
  return answer;
}

int TLocalRequest::Relay(const std::string& answer) {
  std::istringstream lines(answer);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("1 ", 0) == 0) std::cout << line.substr(2) << '\n';
    else if (line.rfind("2 ", 0) == 0) std::cerr << line.substr(2) << '\n';
    else if (line.rfind("exit ", 0) == 0) return std::atoi(line.c_str() + 5);
  }
  std::cerr << "运行中的 shelfsync 没有回答完就断开了\n";
  return 1;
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
