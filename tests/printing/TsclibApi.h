// libtsclib.so loaded the way the print job loads it: by its file name in the
// program folder, with dlopen, every call looked up by name.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

class TsclibApi {
 public:
  TsclibApi() {
    // RTLD_NOW resolves every symbol the library needs while it loads, so a missing dependency
    // fails here and not at a first call; RTLD_LOCAL keeps its symbols from serving libraries
    // loaded later.
    handle_ = dlopen((std::string(TEST_BIN_DIR) + "/libtsclib.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(std::string("dlopen libtsclib.so: ") + dlerror());
    Bind(openport, "openport");
    Bind(setup, "setup");
    Bind(clearbuffer, "clearbuffer");
    Bind(sendcommand, "sendcommand");
    Bind(windowsfont, "windowsfont");
    Bind(barcode, "barcode");
    Bind(downloadpcx, "downloadpcx");
    Bind(printlabel, "printlabel");
    Bind(closeport, "closeport");
    // The last three are looked up under export names that differ from the member names.
    Bind(cancelport, "tsclib_cancelport");
    Bind(lasterror, "tsclib_lasterror");
    Bind(setprogress, "tsclib_setprogress");
  }
  // A throwing constructor never reaches this destructor, so dlclose only ever gets a handle that
  // dlopen returned.
  ~TsclibApi() { dlclose(handle_); }
  TsclibApi(const TsclibApi&) = delete;
  TsclibApi& operator=(const TsclibApi&) = delete;

  // One process-wide instance: the library keeps one job per process anyway.
  static TsclibApi& Get() {
    // A function-local static is built on the first Get, with thread-safe initialisation; if that
    // construction throws, the next Get tries again.
    static TsclibApi api;
    return api;
  }

  int (*openport)(const char*) = nullptr;
  int (*setup)(const char*, const char*, const char*, const char*, const char*, const char*, const char*) = nullptr;
  int (*clearbuffer)() = nullptr;
  int (*sendcommand)(const char*) = nullptr;
  int (*windowsfont)(int, int, int, int, int, int, const char*, const char*) = nullptr;
  int (*barcode)(const char*, const char*, const char*, const char*, const char*, const char*, const char*,
                 const char*, const char*) = nullptr;
  int (*downloadpcx)(const char*, const char*) = nullptr;
  int (*printlabel)(const char*, const char*) = nullptr;
  int (*closeport)() = nullptr;
  int (*cancelport)() = nullptr;
  const char* (*lasterror)() = nullptr;
  int (*setprogress)(void (*)(const char*, void*), void*) = nullptr;

 private:
  template <typename F>
  void Bind(F& f, const char* name) {
    // F is deduced as the member's pointer type, so each lookup is cast to its own signature; a
    // name not found throws, so after construction no member is null.
    f = reinterpret_cast<F>(dlsym(handle_, name));
    if (!f) throw std::runtime_error(std::string("libtsclib.so does not export ") + name);
  }

  void* handle_ = nullptr;
};
