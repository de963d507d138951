#include "AtomicFile.h"

#include "SharedFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  // Beside the target, so the rename stays on one file system.
  // In a folder a group shares, the group may write what it may read: the member
  // who comes next must be able to change it.
  if ((mode & S_IRGRP) && SharedFolderGroup(path.parent_path())) mode |= S_IWGRP;
  std::string temp = path.string() + ".tmp-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path.string());
  int err = fchmod(fd, mode) == 0 ? 0 : errno;
  for (size_t done = 0; err == 0 && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) err = errno;
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && std::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    throw std::system_error(err, std::generic_category(), path.string());
  }
}
