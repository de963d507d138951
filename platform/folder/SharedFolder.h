// A program folder shared by a group: writable by its group, and with the
// set-group-ID bit, so that every file made in it belongs to that group (mode 2770,
// as the shelfsync package makes /var/lib/shelfsync). Its members (the staff who
// run the tray program or the set-up commands) and the service's account then
// work on the same files, and what one makes the others must be able to read.
#pragma once

#include <filesystem>
#include <optional>
#include <sys/types.h>

// The group of `folder` when it is shared so; nothing otherwise.
std::optional<gid_t> SharedFolderGroup(const std::filesystem::path& folder);

// The mode of a file in `folder` that is no one else's business (the database
// settings, the machine key, the lock): 0600, or 0660 in a shared folder.
mode_t PrivateFileMode(const std::filesystem::path& folder);
