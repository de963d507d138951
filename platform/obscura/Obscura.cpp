#include "Obscura.h"

#include "codepage/Codepage.h"
#include "folder/TrustedLibrary.h"

#include <dlfcn.h>

#include <map>
#include <vector>
#include <mutex>
#include <stdexcept>

namespace obscura {
namespace {

using GetPasswordFn = const char* (*)(const char*);

GetPasswordFn Load() {
  // Loaded libraries by their folders: the program folder can differ between calls.
  static std::mutex lock;
  static std::map<std::vector<std::filesystem::path>, GetPasswordFn> loaded;
  std::lock_guard guard(lock);
  const std::vector<std::filesystem::path> folders = LibraryFolders(ShelfsyncFolders);
  if (auto it = loaded.find(folders); it != loaded.end()) return it->second;
  std::string why;
  // Never unloaded: the stored function pointer must stay valid.
  if (void* lib = OpenTrustedLibrary(ShelfsyncFolders, "libobscura.so", why)) {
    if (auto f = reinterpret_cast<GetPasswordFn>(dlsym(lib, "GetPassword"))) return loaded[folders] = f;
    dlclose(lib);
    why += "；libobscura.so 缺少函数 GetPassword";
  }
  throw std::runtime_error("无法加载 libobscura.so，数据库密码无法解开" + why);
}

}  // namespace

std::string GetPassword(std::string_view text) {
  GetPasswordFn fn = Load();
  std::string ansi = codepage::ToAnsi(text);
  const char* result = fn(ansi.c_str());
  return codepage::FromAnsi(result ? result : "");
}

}  // namespace obscura
