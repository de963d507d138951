// tagwright-cli: the template work of the designer from a shell.
#include "DesignerUtils.h"
#include "TMyZip.h"
#include "TPrintLabelTsc.h"
#include "TemplateJson.h"
#include "TsplRenderer.h"
#include "ini/TIniFile.h"

#include <cups/cups.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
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
  std::function<int(std::vector<std::string>)> run;
};

// Wrong arguments: the command's usage goes to standard error, exit 2.
struct UsageError {};

// Takes "--name VALUE" out of `args`; `def` when absent.
std::string TakeOption(std::vector<std::string>& args, const std::string& name, const std::string& def) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != name) continue;
    if (i + 1 >= args.size()) throw UsageError();
    std::string value = args[i + 1];
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    return value;
  }
  return def;
}

void Positional(const std::vector<std::string>& args, size_t count) {
  if (args.size() != count) throw UsageError();
  for (const std::string& a : args)
    if (a.rfind("--", 0) == 0) throw UsageError();
}

// Paths are made absolute before anything runs: emptying a working folder makes
// the program folder the current one.
fs::path Absolute(const std::string& p) { return fs::absolute(p); }

int Pack(std::vector<std::string> a) {
  Positional(a, 2);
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

int Unpack(std::vector<std::string> a) {
  Positional(a, 2);
  const fs::path package = Absolute(a[0]), folder = Absolute(a[1]);
  TMyZip zip;
  if (!zip.UnpackPackage(package, folder, ReadPackagePassword())) {
    std::cerr << "数据包 " << package.string() << " 不完整或密码错误 (见 TranErrLog.Log)\n";
    return kFalse;
  }
  return kOk;
}

int Show(std::vector<std::string> a) {
  Positional(a, 1);
  std::optional<TLabelRec> rec;
  try {
    rec = ReadTemplatePackage(Absolute(a[0]));
  } catch (const std::exception& e) {
    std::cerr << "标签模版错误\n" << e.what() << '\n';
    return kFalse;
  }
  if (!rec) {
    std::cerr << "标签模版错误\n";
    return kFalse;
  }
  std::cout << TemplateJson(*rec) << '\n';
  return kOk;
}

int Print(std::vector<std::string> a) {
  const std::string printer = TakeOption(a, "--printer", "");
  const std::string countText = TakeOption(a, "--count", "1");
  Positional(a, 1);
  int count = 0;
  if (printer.empty() || !TIniFile::TryStrToInt(countText, count) || count < 0) throw UsageError();
  const fs::path package = Absolute(a[0]);

  auto job = TPrintLabelTsc::Create(printer);
  if (!job) {
    std::cerr << "无法连接打印机 " << printer << "\n";
    return kError;
  }
  TLabelRec rec;
  if (!job->LoadTemplate(package, rec)) return kFalse;  // the job has said "标签模版错误"
  job->BeginJob();
  const bool progress = isatty(STDERR_FILENO);
  for (int i = 1; i <= count; ++i) {
    job->PrintNextLabel();
    if (progress && (i % 50 == 0 || i == count)) std::cerr << "\r已处理 " << i << "/" << count << " 张标签" << std::flush;
  }
  if (progress && count > 0) std::cerr << '\n';
  job->EndJob();
  return kOk;
}

int Render(std::vector<std::string> a) {
  const std::string out = TakeOption(a, "--out", "");
  const std::string dpi = TakeOption(a, "--dpi", "300");
  Positional(a, 1);
  if (out.empty() || (dpi != "300" && dpi != "200")) throw UsageError();
  std::ifstream in(Absolute(a[0]), std::ios::binary);
  if (!in) throw std::runtime_error("无法打开文件 " + a[0]);
  const std::string tspl((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TsplRenderer renderer;
  const std::vector<QImage> labels = renderer.Render(tspl, dpi == "300" ? 12 : 8);
  for (const std::string& w : renderer.warnings()) std::cerr << w << '\n';
  for (const fs::path& file : TsplRenderer::SaveLabels(labels, Absolute(out))) std::cout << file.string() << '\n';
  return kOk;
}

int Printers(std::vector<std::string> a) {
  Positional(a, 0);
  cups_dest_t* dests = nullptr;
  const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  for (int i = 0; i < n; ++i) {
    std::cout << dests[i].name;
    if (dests[i].instance) std::cout << '/' << dests[i].instance;
    std::cout << '\n';
  }
  cupsFreeDests(n, dests);
  return kOk;
}

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"pack", "pack FOLDER PACKAGE",
       "Packs every file directly inside FOLDER into the .Lab package PACKAGE, replacing it.\n"
       "Exit status: 0 package written, 1 FOLDER holds no file (PACKAGE is removed), 2 error.",
       Pack},
      {"unpack", "unpack PACKAGE FOLDER",
       "Writes every member of PACKAGE into FOLDER (created if missing).\n"
       "Exit status: 0 unpacked, 1 package too short or wrong password (logged in TranErrLog.Log), 2 error.",
       Unpack},
      {"show", "show PACKAGE",
       "Unpacks PACKAGE into printLabel/ of the program folder and prints its template record as JSON.\n"
       "Exit status: 0 shown, 1 the package cannot be unpacked (标签模版错误), 2 error.",
       Show},
      {"print", "print PACKAGE --printer DEST [--count N]",
       "Prints N labels (default 1) of the template PACKAGE, filled row by row. DEST is a CUPS queue,\n"
       "file:PATH or socket://host[:port] (port 9100 when absent).\n"
       "Exit status: 0 printed, 1 the package cannot be read (标签模版错误), 2 the job cannot be\n"
       "created or delivered.",
       Print},
      {"render", "render TSPLFILE --out DIR [--dpi 300|200]",
       "Draws what a printer would print from the TSPL stream TSPLFILE: DIR/label-0001.png,\n"
       "label-0002.png, ... one per printed label, at 12 (300 dpi, the default) or 8 dots per mm.\n"
       "Commands the preview does not draw are reported on standard error and skipped.\n"
       "Exit status: 0 rendered, 2 a malformed command (the message names its line) or another error.",
       Render},
      {"printers", "printers", "Lists the CUPS printers, one a line.", Printers},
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
    try {
      return c.run(args);
    } catch (const UsageError&) {
      std::cerr << "Usage: tagwright-cli " << c.usage << '\n';
      return kError;
    } catch (const std::exception& e) {
      std::cerr << "tagwright-cli " << name << ": " << e.what() << '\n';
      return kError;
    }
  }
  std::cerr << "tagwright-cli: unknown command " << name << "\n";
  Usage(std::cerr);
  return kError;
}
