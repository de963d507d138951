#include "Obscura.h"

#include "codepage/Codepage.h"
#include "folder/ProgramFolder.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace obscura {
namespace {

using GetPasswordFn = const char* (*)(const char*);

GetPasswordFn Load() {
  // Loaded libraries by path: the program folder can differ between calls.
  static std::mutex lock;
  static std::map<std::string, GetPasswordFn> loaded;
  std::lock_guard guard(lock);
  for (const auto& folder : {ProgramFolder("SHELFSYNC_HOME"), ExecutableFolder()}) {
    if (folder.empty()) continue;
    std::string path = (folder / "libobscura.so").string();
    if (auto it = loaded.find(path); it != loaded.end()) return it->second;
    // Never unloaded: the stored function pointer must stay valid.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) continue;
    if (auto f = reinterpret_cast<GetPasswordFn>(dlsym(lib, "GetPassword"))) return loaded[path] = f;
    dlclose(lib);
  }
  throw std::runtime_error("无法从程序目录加载 libobscura.so，数据库密码无法解开");
}

}  // namespace

std::string GetPassword(std::string_view text) {
  GetPasswordFn fn = Load();
  std::string ansi = codepage::ToAnsi(text);
  const char* result = fn(ansi.c_str());
  return codepage::FromAnsi(result ? result : "");
}

}  // namespace obscura
