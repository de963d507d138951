// Replacing a file whole: readers see the old content or the new, never half.
#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

// Writes `bytes` to a temporary file beside `path` and renames it over `path`.
// A symbolic link at `path` is replaced, not followed. `mode` sets the permission
// bits of the file; in a folder a group shares (SharedFolder.h), the group may write
// the file whenever `mode` lets it read it. Raises std::system_error (with the system's reason) and leaves
// no temporary file behind.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);
