#include "ProgramFolder.h"

#include <cstdlib>
#include <system_error>

std::filesystem::path ProgramFolder(const char* envVar) {
  if (const char* home = std::getenv(envVar); home && *home)
    return std::filesystem::absolute(home);
  return ExecutableFolder();
}

std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path();
  return exe.parent_path();
}
