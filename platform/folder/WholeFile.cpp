#include "WholeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

bool ReadOpened(int fd, const std::filesystem::path& path, size_t maxBytes, std::string& bytes, bool regularOnly) {
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category(), path.string());
  // A folder opens for reading, but read() on it fails only later and less clearly.
  if (S_ISDIR(st.st_mode)) throw std::system_error(EISDIR, std::generic_category(), path.string());
  if (regularOnly && !S_ISREG(st.st_mode)) throw ENotRegularFile(path.string() + " 不是普通文件");
  if (S_ISREG(st.st_mode)) {
    if (static_cast<uintmax_t>(st.st_size) > maxBytes) return false;
    bytes.reserve(static_cast<size_t>(st.st_size));
  }
  // Pipes and devices tell no size: they are read up to one byte past the bound.
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      bytes.clear();
      throw std::system_error(err, std::generic_category(), path.string());
    }
    if (n == 0) return true;
    if (bytes.size() + static_cast<size_t>(n) > maxBytes) {
      bytes.clear();
      return false;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

bool Read(const std::filesystem::path& path, size_t maxBytes, std::string& bytes, bool regularOnly) {
  bytes.clear();
  // O_NONBLOCK makes opening a pipe with no writer return at once; a regular
  // file reads the same with it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK | O_NOCTTY : 0));
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path.string());
  return ReadOpened(fd, path, maxBytes, bytes, regularOnly);
}

}  // namespace

bool ReadWholeFile(const std::filesystem::path& path, size_t maxBytes, std::string& bytes) {
  return Read(path, maxBytes, bytes, false);
}

bool ReadRegularFile(const std::filesystem::path& path, size_t maxBytes, std::string& bytes) {
  return Read(path, maxBytes, bytes, true);
}
