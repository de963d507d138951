// A runtime folder for a run that was given none. Qt looks into $XDG_RUNTIME_DIR as
// its platform starts; without the variable (su, sudo, cron, a container) it says
// "XDG_RUNTIME_DIR not set" on standard error and makes /tmp/runtime-USER, which
// outlives the program, and on a purge the account that owns it. Such a run gets a
// private folder instead (mode 0700, under $TMPDIR or /tmp), removed with what is
// in it when the run ends.
#pragma once

#include <filesystem>

class TRuntimeFolder {
 public:
  // Makes the folder and sets XDG_RUNTIME_DIR to it when the variable is unset or
  // empty; otherwise does nothing. Before any thread starts: it sets a variable.
  TRuntimeFolder();
  // Remove().
  ~TRuntimeFolder();
  TRuntimeFolder(const TRuntimeFolder&) = delete;
  TRuntimeFolder& operator=(const TRuntimeFolder&) = delete;

  // Removes the folder made, if any; for a program about to end without unwinding.
  void Remove();
  // For a program that a signal ends as it comes (SIGTERM, SIGINT, SIGHUP left at
  // their default): the folder is removed first, then the signal ends the program
  // as before. One folder a process.
  void RemoveOnSignals();
  // The folder made; empty when the run had one already.
  const std::filesystem::path& Made() const { return FMade; }

 private:
  std::filesystem::path FMade;
};
