#include "SharedFolder.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<gid_t> SharedFolderGroup(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  // Without the set-group-ID bit a new file would take its maker's own group, and
  // group rights would open it to whoever shares that group instead.
  if (!(st.st_mode & S_ISGID) || !(st.st_mode & S_IWGRP) || (st.st_mode & S_IWOTH)) return std::nullopt;
  return st.st_gid;
}

mode_t PrivateFileMode(const std::filesystem::path& folder) { return SharedFolderGroup(folder) ? 0660 : 0600; }

void KeepGroupWritable(const std::filesystem::path& folder) {
  if (SharedFolderGroup(folder)) ::umask(007);
}

std::string UnreadableFolderReason(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  if (::faccessat(AT_FDCWD, folder.c_str(), R_OK | X_OK, AT_EACCESS) == 0 || errno != EACCES) return {};
  // Each name copied at once: the lookups share one buffer.
  const auto userName = [](uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    return pw ? std::string(pw->pw_name) : std::to_string(uid);
  };
  const std::string user = userName(::geteuid());
  const std::string ownerName = userName(st.st_uid);
  const group* grp = ::getgrgid(st.st_gid);
  const std::string groupName = grp ? grp->gr_name : std::to_string(st.st_gid);
  // Reading a folder's files takes reading and entering it.
  const auto may = [&](mode_t read, mode_t enter) { return (st.st_mode & read) && (st.st_mode & enter); };
  std::string who = may(S_IRUSR, S_IXUSR) ? "用户 " + ownerName : std::string();
  if (may(S_IRGRP, S_IXGRP)) who += (who.empty() ? "" : " 和") + std::string("组 ") + groupName + " 的成员";
  if (who.empty()) who = "root";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  std::string reason = "程序目录 " + folder.string() + " 当前用户 " + user + " 无法读取：只有" + who + "可以（权限 " + mode + "）";
  if (may(S_IRGRP, S_IXGRP))
    reason += "；要使用它，请管理员把 " + user + " 加入组 " + groupName + "（adduser " + user + " " + groupName + "），重新登录后再试";
  return reason;
}
