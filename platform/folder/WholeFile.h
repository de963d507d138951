// Reading a file whole, with a bound on what it may hold.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

// Reads the whole of `path` into `bytes`. False, with `bytes` empty, when the file
// holds more than `maxBytes` (checked before a regular file is read, so a huge one
// costs nothing). Raises std::system_error, with the path and the system's reason,
// when it cannot be opened or read: a folder gives EISDIR.
bool ReadWholeFile(const std::filesystem::path& path, size_t maxBytes, std::string& bytes);

// A file that ReadRegularFile refused because it is no regular file.
struct ENotRegularFile : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// As ReadWholeFile, for a file that must be a regular one (a state or settings
// file): opened without waiting, so that a named pipe or a device put in its place
// never holds the caller up, and refused with ENotRegularFile (naming the path)
// when it is anything else.
bool ReadRegularFile(const std::filesystem::path& path, size_t maxBytes, std::string& bytes);
