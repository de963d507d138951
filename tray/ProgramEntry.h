// shelfsync's entry when it runs as a program (no --sync-now, no --status): one copy
// at a time, the run mode, and the tray window with the sync behind it.
#pragma once

// The desktop mode (tray icon and menu; without a display the same sync, headless)
// or the service mode (INSTALL and UNINSTALL of the systemd unit, or the service
// run under systemd). Returns the exit status.
int ProgramEntry(int argc, char** argv);
