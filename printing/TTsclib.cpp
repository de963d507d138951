/*
 * Loads the printing library once and binds each entry point it needs by name, so that a missing
 * file or function is reported before any print call is made.
 */
#include "TTsclib.h"

#include "folder/TrustedLibrary.h"

#include <dlfcn.h>
#include <stdexcept>

namespace {

void* Open() {
  // From a build, the program folder first, as Windows looks for a DLL, then
  // beside the executable; installed, from /usr/lib/tagwright alone.
  std::string errors;
  if (void* h = OpenTrustedLibrary(TagwrightFolders, "libtsclib.so", errors)) return h;
  // The message ends with whatever errors the folder search collected.
  throw std::runtime_error("无法加载打印库 libtsclib.so" + errors);
}

template <typename F>
void Bind(void* h, F& f, const char* name) {
  // dlsym gives null for a name the library lacks, and the exception then names that function.
  f = reinterpret_cast<F>(dlsym(h, name));
  if (!f) throw std::runtime_error(std::string("打印库 libtsclib.so 缺少函数 ") + name);
}

TTsclib Load() {
  void* h = Open();
  TTsclib t{};
  Bind(h, t.openport, "openport");
  Bind(h, t.setup, "setup");
  Bind(h, t.clearbuffer, "clearbuffer");
  Bind(h, t.sendcommand, "sendcommand");
  Bind(h, t.windowsfont, "windowsfont");
  Bind(h, t.barcode, "barcode");
  Bind(h, t.downloadpcx, "downloadpcx");
  Bind(h, t.printlabel, "printlabel");
  Bind(h, t.closeport, "closeport");
  Bind(h, t.cancelport, "tsclib_cancelport");
  Bind(h, t.lasterror, "tsclib_lasterror");
  Bind(h, t.setprogress, "tsclib_setprogress");
  return t;
}

}  // namespace

const TTsclib& TTsclib::Get() {
  // A function-local static is initialised once, safely across threads; if Load throws, the next
  // call tries again.
  static const TTsclib lib = Load();
  return lib;
}
