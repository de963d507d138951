// LeakSanitizer's check of a Qt program, run once the program's own objects are
// gone and before Qt's own end of process. Without LeakSanitizer it does nothing.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TW_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_LEAK_CHECK 1
#endif
#endif

#ifdef TW_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

// Call after the QApplication and everything of ours has been destroyed; the check
// at exit is then skipped. On X11 Qt runs a D-Bus thread of its own (the
// accessibility bridge and the menu bar ask the session bus for their services) and
// ends it from a global's destructor while the process exits. Now and then that
// end leaves the thread's QThreadData (152 bytes) unfreed, and the check at exit
// reported it. Its recorded stack stops inside Qt, which keeps no frame pointers,
// at one unnamed frame of libQt6Core: a suppression able to match it would match
// whatever Qt's core library allocates for us. Checked here, every leak of ours is
// seen, and Qt's D-Bus thread still runs, its data reachable.
inline void CheckLeaksBeforeQtExit() {
#ifdef TW_LEAK_CHECK
  __lsan_do_leak_check();
#endif
}
