// A program folder shared by a group: writable by its group, and with the
// set-group-ID bit, so that every file made in it belongs to that group (mode 2770,
// as the shelfsync package makes /var/lib/shelfsync). Its members (the staff who
// run the tray program or the set-up commands) and the service's account then
// work on the same files, and what one makes the others must be able to read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

// The group of `folder` when it is shared so; nothing otherwise.
std::optional<gid_t> SharedFolderGroup(const std::filesystem::path& folder);

// The mode of a file in `folder` that is no one else's business (the database
// settings, the machine key, the lock): 0600, or 0660 in a shared folder.
mode_t PrivateFileMode(const std::filesystem::path& folder);

// In a shared `folder`, what this process makes from now on stays writable for
// the group and closed to others (umask 007): a library file a tool makes there,
// the log files SQLite makes beside a library, whatever one member makes that the
// next must write. Elsewhere the umask stays as it is.
void KeepGroupWritable(const std::filesystem::path& folder);

// Why this process may not list and open the files of `folder`, and who may, in
// the user's words ("程序目录 /var/lib/shelfsync 当前用户 bob 无法读取：只有用户
// shelfsync 和组 shelfsync 的成员可以（权限 2770）…"); empty when it may, or when
// the folder is not there (which its caller says otherwise).
std::string UnreadableFolderReason(const std::filesystem::path& folder);
