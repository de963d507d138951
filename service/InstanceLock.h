// One copy of shelfsync per program folder, as the named mutex "SCKTSRVR" kept it
// to one per machine: an exclusive lock on the file SCKTSRVR.lock there.
#pragma once

// Takes the lock and holds it until the process ends. False when another copy
// holds it. Raises std::runtime_error, naming the folder or the file and the
// system's reason, when the lock file cannot be made or opened: a folder the user
// may not write is no sign of another copy.
bool TakeInstanceLock();
