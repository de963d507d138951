#include "ProgramFolder.h"

#include "InstallLayout.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

const fs::path& StartFolder() {
  static const fs::path start = [] {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    return ec ? fs::path("/") : p;
  }();
  return start;
}

namespace {
// Taken while the program loads, before anything could change the current folder.
[[maybe_unused]] const fs::path& gStartFolder = StartFolder();

fs::path Executable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

// Each missing level made private to the user, as the XDG folders are meant to be.
// A failure is left to the first file written there, which names the folder.
void MakePrivateFolder(const fs::path& folder) {
  std::error_code ec;
  if (folder.empty() || fs::is_directory(folder, ec)) return;
  MakePrivateFolder(folder.parent_path());
  ::mkdir(folder.c_str(), 0700);
}

fs::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}
}  // namespace

bool IsInstalledExecutable(const fs::path& executable) {
  std::error_code ec;
  const fs::path real = fs::canonical(executable, ec);
  return !ec && real.parent_path() == fs::path(InstalledBinDir);
}

bool RunsInstalled() {
  // Fixed for the life of the process: the executable does not move.
  static const bool installed = IsInstalledExecutable(Executable());
  return installed;
}

fs::path UserDataFolder(const TProgramFolderRule& rule) {
  // A relative XDG_DATA_HOME is no valid setting, and is ignored as the XDG rules say.
  const char* data = std::getenv("XDG_DATA_HOME");
  const fs::path base = data && *data == '/' ? fs::path(data) : HomeFolder() / ".local" / "share";
  return base / rule.Name;
}

fs::path StateFolder(const TProgramFolderRule& rule) { return fs::path(InstalledStateDir) / rule.Name; }

fs::path ProgramFolder(const TProgramFolderRule& rule) {
  if (const char* home = std::getenv(rule.EnvVar); home && *home) {
    const fs::path folder(home);
    return folder.is_absolute() ? folder : StartFolder() / folder;
  }
  if (!RunsInstalled()) return ExecutableFolder();
  if (!rule.PerUser) return StateFolder(rule);  // made by the package
  const fs::path folder = UserDataFolder(rule);
  MakePrivateFolder(folder);
  return folder;
}

fs::path InstalledLibraryFolder(const TProgramFolderRule& rule) { return fs::path(InstalledPrivateLibDir) / rule.Name; }

std::vector<fs::path> LibraryFolders(const TProgramFolderRule& rule) {
  // Installed, the program folder is the user's, or shared with a group: code is
  // never loaded from there, only from the package's own folder.
  if (RunsInstalled()) return {InstalledLibraryFolder(rule)};
  return {ProgramFolder(rule), ExecutableFolder()};
}

fs::path ExecutableFolder() {
  const fs::path exe = Executable();
  return exe.empty() ? StartFolder() : exe.parent_path();
}
