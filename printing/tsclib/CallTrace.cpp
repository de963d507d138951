// JSON lines of the call trace. Each line goes out in one write() on a file
// opened for appending, so lines of several processes tracing into the same
// file do not interleave.
#include "CallTrace.h"

#include "json/JsonString.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace tsclib {

bool TraceWanted() {
  const char* path = std::getenv("TSCLIB_TRACE");
  return path && *path;
}

std::string AppendTrace(const char* call, const std::vector<std::optional<std::string>>& args) {
  const char* path = std::getenv("TSCLIB_TRACE");
  if (!path || !*path) return {};
  std::string line = "{\"call\":";
  AppendJsonString(line, call);
  line += ",\"args\":[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) line += ',';
    if (args[i]) AppendJsonString(line, *args[i]);
    else line += "null";
  }
  line += "]}\n";
  const auto failed = [&](int err) {
    return std::string("无法写入调用记录 TSCLIB_TRACE=") + path + "：" + std::strerror(err);
  };
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return failed(errno);
  const ssize_t written = write(fd, line.data(), line.size());
  const int err = written < 0 ? errno : written != static_cast<ssize_t>(line.size()) ? EIO : 0;
  if (close(fd) != 0 && err == 0) return failed(errno);
  return err ? failed(err) : std::string();
}

}  // namespace tsclib
