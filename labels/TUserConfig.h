// A file of the user's own configuration, $XDG_CONFIG_HOME/tagwright/NAME
// (~/.config without it): what tagwright keeps per user, never in a template.
// Read whole within a bound, written whole under a temporary name, readable by
// the user alone.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

class TUserConfig {
 public:
  // A settings file of a few hundred entries is a few tens of kilobytes.
  static constexpr size_t kMaxBytes = size_t{1} << 20;

  static std::filesystem::path File(const std::string& Name);
  // The file's bytes, empty when there is none. Raises std::runtime_error naming
  // the file (What: what it holds, for the message) when it cannot be read, is no
  // regular file or holds more than kMaxBytes.
  static std::string Read(const std::string& Name, const std::string& What);
  // Replaces the file whole (mode 0600), making its folder. Raises
  // std::runtime_error naming the file when it cannot be written.
  static void Write(const std::string& Name, const std::string& What, std::string_view Bytes);
};
