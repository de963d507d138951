#include "TRuntimeFolder.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// The folder for the signal handler, which may only call what is safe there:
// rmdir, and raising the signal again.
char gFolder[4096];

void RemoveAndEnd(int sig) {
  if (gFolder[0]) ::rmdir(gFolder);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

TRuntimeFolder::TRuntimeFolder() {
  const char* given = std::getenv("XDG_RUNTIME_DIR");
  if (given && *given) return;
  std::error_code ec;
  const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  std::string name = ((ec ? std::filesystem::path("/tmp") : tmp) / "runtime-XXXXXX").string();
  // mkdtemp makes it 0700, as the XDG rules and Qt ask of a runtime folder.
  if (!mkdtemp(name.data())) return;  // Qt's own fallback, then
  FMade = name;
  setenv("XDG_RUNTIME_DIR", name.c_str(), 1);
}

TRuntimeFolder::~TRuntimeFolder() { Remove(); }

void TRuntimeFolder::RemoveOnSignals() {
  if (FMade.empty() || FMade.string().size() >= sizeof gFolder) return;
  std::strcpy(gFolder, FMade.c_str());
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_DFL) std::signal(sig, RemoveAndEnd);
  }
}

void TRuntimeFolder::Remove() {
  if (FMade.empty()) return;
  gFolder[0] = '\0';
  std::error_code ec;
  std::filesystem::remove_all(FMade, ec);
  FMade.clear();
}
