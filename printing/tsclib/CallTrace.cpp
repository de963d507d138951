// JSON lines of the call trace. Each line goes out in one write() on a file
// opened for appending, so lines of several processes tracing into the same
// file do not interleave.
#include "CallTrace.h"

#include "json/JsonString.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace tsclib {

void AppendTrace(const char* call, const std::vector<std::optional<std::string>>& args) {
  const char* path = std::getenv("TSCLIB_TRACE");
  if (!path || !*path) return;
  std::string line = "{\"call\":";
  AppendJsonString(line, call);
  line += ",\"args\":[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) line += ',';
    if (args[i]) AppendJsonString(line, *args[i]);
    else line += "null";
  }
  line += "]}\n";
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}

}  // namespace tsclib
