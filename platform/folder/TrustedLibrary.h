// Loading one of our libraries by name, only from where nobody but root or the
// running user can have put it. A library runs with the program's rights (root,
// for a service): one from a folder others may write is code they chose.
#pragma once

#include "ProgramFolder.h"

#include <filesystem>
#include <string>

// Why `file` may not be loaded, in the user's language; empty when it may: a
// regular file owned by root or this process's user that no one else may write,
// in folders (each up to the root) owned by root or this user that no one else
// may write unless only an entry's owner may rename it (the sticky bit, as /tmp).
// Links are followed, and the folder of the link is checked as well.
std::string UntrustedReason(const std::filesystem::path& file);

// dlopen of `fileName` from the first of LibraryFolders(rule) that holds it and
// passes UntrustedReason. nullptr when none does, with each folder's reason (the
// loader's or ours) in `why`, each after a "；", all on one line.
void* OpenTrustedLibrary(const TProgramFolderRule& rule, const std::string& fileName, std::string& why);
