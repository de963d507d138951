#include "SharedFolder.h"

#include <sys/stat.h>

std::optional<gid_t> SharedFolderGroup(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  // Without the set-group-ID bit a new file would take its maker's own group, and
  // group rights would open it to whoever shares that group instead.
  if (!(st.st_mode & S_ISGID) || !(st.st_mode & S_IWGRP) || (st.st_mode & S_IWOTH)) return std::nullopt;
  return st.st_gid;
}

mode_t PrivateFileMode(const std::filesystem::path& folder) { return SharedFolderGroup(folder) ? 0660 : 0600; }
