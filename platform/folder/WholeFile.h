// Reading a file whole, with a bound on what it may hold.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// Reads the whole of `path` into `bytes`. False, with `bytes` empty, when the file
// holds more than `maxBytes` (checked before a regular file is read, so a huge one
// costs nothing). Raises std::system_error, with the path and the system's reason,
// when it cannot be opened or read: a folder gives EISDIR.
bool ReadWholeFile(const std::filesystem::path& path, size_t maxBytes, std::string& bytes);
