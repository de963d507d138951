// What zbarimg reads from a picture, one symbol per line.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

inline std::string Zbarimg(const std::filesystem::path& png) {
  // The path is a TempDir path: letters, digits, '/', '-' and '.' only.
  std::string command = "zbarimg -q --raw '" + png.string() + "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "popen failed";
  std::string out;
  char buf[256];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}
