// What zbarimg reads from a picture, one symbol per line.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Pictures are read in the order given, so one run reads a whole batch in order.
inline std::string Zbarimg(const std::vector<std::filesystem::path>& pngs) {
  // The paths are TempDir paths: letters, digits, '/', '-' and '.' only.
  std::string command = "zbarimg -q --raw";
  for (const std::filesystem::path& png : pngs) command += " '" + png.string() + "'";
  command += " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "popen failed";
  std::string out;
  char buf[256];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

inline std::string Zbarimg(const std::filesystem::path& png) {
  return Zbarimg(std::vector<std::filesystem::path>{png});
}
