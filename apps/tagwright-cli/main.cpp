// tagwright-cli: the template work of the designer from a shell.
#include "DesignerUtils.h"
#include "LabelFile.h"
#include "TMyZip.h"
#include "TemplateJson.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kOk = 0, kFalse = 1, kError = 2;

struct Command {
  const char* name;
  const char* usage;
  const char* help;
  size_t arguments;
  std::function<int(const std::vector<std::string>&)> run;
};

// Paths are made absolute before anything runs: emptying a working folder makes
// the program folder the current one.
fs::path Absolute(const std::string& p) { return fs::absolute(p); }

int Pack(const std::vector<std::string>& a) {
  const fs::path folder = Absolute(a[0]), package = Absolute(a[1]);
  TMyZip zip;
  if (!zip.PackFolder(folder, package, ReadPackagePassword())) {
    // As saving a template has always done: the old package goes, nothing replaces it.
    std::error_code ec;
    fs::remove(package, ec);
    std::cerr << "目录 " << folder.string() << " 中没有文件, 未生成数据包\n";
    return kFalse;
  }
  return kOk;
}

int Unpack(const std::vector<std::string>& a) {
  const fs::path package = Absolute(a[0]), folder = Absolute(a[1]);
  TMyZip zip;
  if (!zip.UnpackPackage(package, folder, ReadPackagePassword())) {
    std::cerr << "数据包 " << package.string() << " 不完整或密码错误 (见 TranErrLog.Log)\n";
    return kFalse;
  }
  return kOk;
}

int Show(const std::vector<std::string>& a) {
  const fs::path package = Absolute(a[0]);
  const fs::path folder = TagwrightFolder() / "printLabel";
  bool unpacked = false;
  try {
    if (!ResetFolder(folder)) throw EZipError("创建目录 " + folder.string() + " 失败");
    TMyZip zip;
    unpacked = zip.UnpackPackage(package, folder, ReadPackagePassword());
  } catch (const std::exception& e) {
    std::cerr << "标签模版错误\n" << e.what() << '\n';
    return kFalse;
  }
  if (!unpacked) {
    std::cerr << "标签模版错误\n";
    return kFalse;
  }
  std::cout << TemplateJson(ReadLabelFile(folder / "Label")) << '\n';
  return kOk;
}

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"pack", "pack FOLDER PACKAGE",
       "Packs every file directly inside FOLDER into the .Lab package PACKAGE, replacing it.\n"
       "Exit status: 0 package written, 1 FOLDER holds no file (PACKAGE is removed), 2 error.",
       2, Pack},
      {"unpack", "unpack PACKAGE FOLDER",
       "Writes every member of PACKAGE into FOLDER (created if missing).\n"
       "Exit status: 0 unpacked, 1 package too short or wrong password (logged in TranErrLog.Log), 2 error.",
       2, Unpack},
      {"show", "show PACKAGE",
       "Unpacks PACKAGE into printLabel/ of the program folder and prints its template record as JSON.\n"
       "Exit status: 0 shown, 1 the package cannot be unpacked (标签模版错误), 2 error.",
       1, Show},
  };
  return commands;
}

void Usage(std::ostream& out) {
  out << "Usage: tagwright-cli COMMAND ARGUMENTS...\n\nCommands:\n";
  for (const Command& c : Commands()) out << "  tagwright-cli " << c.usage << '\n';
  out << "\nEach command takes --help. Working files go to the program folder: $TAGWRIGHT_HOME,\n"
         "or the folder of the executable.\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage(std::cerr);
    return kError;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    Usage(std::cout);
    return kOk;
  }
  for (const Command& c : Commands()) {
    if (name != c.name) continue;
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const std::string& arg : args)
      if (arg == "--help" || arg == "-h") {
        std::cout << "Usage: tagwright-cli " << c.usage << "\n\n" << c.help << '\n';
        return kOk;
      }
    if (args.size() != c.arguments) {
      std::cerr << "Usage: tagwright-cli " << c.usage << '\n';
      return kError;
    }
    try {
      return c.run(args);
    } catch (const std::exception& e) {
      std::cerr << "tagwright-cli " << name << ": " << e.what() << '\n';
      return kError;
    }
  }
  std::cerr << "tagwright-cli: unknown command " << name << "\n";
  Usage(std::cerr);
  return kError;
}
