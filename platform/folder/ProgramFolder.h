// The program folder: where every file with a fixed name lives, and where the
// libraries loaded by name are looked for.
#pragma once

#include <filesystem>
#include <vector>

// What a program's folders are named after.
struct TProgramFolderRule {
  const char* EnvVar;  // the variable that names the program folder, and wins
  const char* Name;    // the folder of its own libraries, its data, its installed program folder
  bool PerUser;        // installed: a folder per user ($XDG_DATA_HOME/Name), or one for the machine
};
inline constexpr TProgramFolderRule TagwrightFolders{"TAGWRIGHT_HOME", "tagwright", true};
inline constexpr TProgramFolderRule ShelfsyncFolders{"SHELFSYNC_HOME", "shelfsync", false};

// An executable is installed when its real path (links resolved) lies in the
// program folder of the prefix the build was configured for (/usr/bin for the
// Debian packages). A build folder never does.
bool IsInstalledExecutable(const std::filesystem::path& executable);
// Is the running executable installed?
bool RunsInstalled();

// The program folder: the folder named by the rule's variable when it is set and
// not empty (a relative one taken from the folder the process started in, so it
// names the same folder for the whole run); else, installed, $XDG_DATA_HOME/Name
// (~/.local/share/Name, made on first use) for a per-user program or
// /var/lib/Name for the machine's; else the folder of the running executable.
std::filesystem::path ProgramFolder(const TProgramFolderRule& rule);
// The per-user folder of an installed program: $XDG_DATA_HOME/Name when that is
// absolute, else ~/.local/share/Name.
std::filesystem::path UserDataFolder(const TProgramFolderRule& rule);
// The machine's folder of an installed program (/var/lib/Name).
std::filesystem::path StateFolder(const TProgramFolderRule& rule);

// Where a library loaded by name is looked for, in order: installed, only the
// package's own folder under /usr/lib; otherwise the program folder, then the
// folder of the executable.
std::vector<std::filesystem::path> LibraryFolders(const TProgramFolderRule& rule);
// The folder of an installed package's own libraries (/usr/lib/Name).
std::filesystem::path InstalledLibraryFolder(const TProgramFolderRule& rule);

// The folder of the running executable.
std::filesystem::path ExecutableFolder();

// The current folder when the process started (taken before main runs).
const std::filesystem::path& StartFolder();
