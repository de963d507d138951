#include "InstanceLock.h"

#include "folder/ProgramFolder.h"
#include "folder/SharedFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

bool TakeInstanceLock() {
  static bool held = false;
  if (held) return true;
  const std::filesystem::path folder = ProgramFolder(ShelfsyncFolders);
  const std::filesystem::path path = folder / "SCKTSRVR.lock";
  // Read access is all flock needs, so a lock file another member of a shared
  // folder's group made serves this copy too.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, PrivateFileMode(folder));
  if (fd < 0) {
    const int err = errno;
    std::error_code ec;
    const std::string why = std::strerror(err);
    if (!std::filesystem::is_directory(folder, ec)) throw std::runtime_error("程序目录 " + folder.string() + " 不存在");
    if (!std::filesystem::exists(path, ec))
      throw std::runtime_error("程序目录 " + folder.string() + " 无法写入，不能创建锁文件 SCKTSRVR.lock：" + why);
    throw std::runtime_error("无法打开锁文件 " + path.string() + "：" + why);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  held = true;  // the descriptor stays open, and the lock with it, until the end
  return true;
}
