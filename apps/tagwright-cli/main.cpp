// tagwright-cli: the template work of the designer from a shell.
//
// Every command follows one rule: exit status 0 when it did what was asked, 1 when
// it failed (one line on standard error, "tagwright-cli COMMAND: " and why), 2 for
// wrong usage (what is wrong, then how to see the usage).
#include "DesignerUtils.h"
#include "LabelFile.h"
#include "TLabelData.h"
#include "TMyZip.h"
#include "TPrintLabelTsc.h"
#include "TPrinterSettings.h"
#include "TPrinterState.h"
#include "TPrinterWatch.h"
#include "TemplateJson.h"
#include "TsplRenderer.h"
#include "folder/WholeFile.h"
#include "ini/TIniFile.h"

#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// A print stream larger than the largest job libtsclib sends is no print stream.
constexpr size_t kMaxTsplBytes = size_t{256} << 20;

struct Command {
  const char* name;
  const char* usage;
  const char* help;
  std::function<void(std::vector<std::string>)> run;
};

// Wrong arguments: what is wrong, then how to see the usage; exit 2.
struct UsageError {
  std::string why;
};

// A command whose answer is its exit status (status: 1 not ready, 3 unknown).
struct ExitWith {
  int code;
};

// Takes "--name VALUE" or "--name=VALUE" out of `args`; `def` when absent.
std::string TakeOption(std::vector<std::string>& args, const std::string& name, const std::string& def) {
  for (size_t i = 0; i < args.size(); ++i) {
    const auto at = args.begin() + static_cast<long>(i);
    if (args[i].rfind(name + "=", 0) == 0) {
      std::string value = args[i].substr(name.size() + 1);
      args.erase(at);
      return value;
    }
    if (args[i] != name) continue;
    if (i + 1 >= args.size()) throw UsageError{"选项 " + name + " 缺少值"};
    std::string value = args[i + 1];
    args.erase(at, at + 2);
    return value;
  }
  return def;
}

// Every "--name VALUE" or "--name=VALUE" taken out of `args`, in order.
std::vector<std::string> TakeOptions(std::vector<std::string>& args, const std::string& name) {
  std::vector<std::string> values;
  const std::string absent(1, '\0');  // no argument of a command line holds a NUL
  for (std::string v; (v = TakeOption(args, name, absent)) != absent;) values.push_back(v);
  return values;
}

// Takes the switch "--name" out of `args`; whether it was there.
bool TakeFlag(std::vector<std::string>& args, const std::string& name) {
  const auto it = std::find(args.begin(), args.end(), name);
  if (it == args.end()) return false;
  args.erase(it);
  return true;
}

// What is left must be exactly the named arguments, and no option.
void Positional(const std::vector<std::string>& args, const std::vector<const char*>& names) {
  for (const std::string& a : args)
    if (a.rfind("--", 0) == 0) throw UsageError{"未知的选项 " + a};
  if (args.size() < names.size()) throw UsageError{std::string("缺少参数 ") + names[args.size()]};
  if (args.size() > names.size()) throw UsageError{"多余的参数 " + args[names.size()]};
}

fs::path Absolute(const std::string& p) { return fs::absolute(p); }

// Why the CUPS scheduler cannot be asked, and what to do instead; empty when it
// answers. On a fresh machine CUPS is often installed but not started, and a
// label printer on the network or a file needs no scheduler at all.
std::string CupsUnreachable() {
  if (http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr)) {
    httpClose(http);
    return {};
  }
  // A local socket is named as it is, a host with the port asked.
  const std::string server = cupsServer();
  const std::string where = server.rfind('/', 0) == 0 ? server : server + ":" + std::to_string(ippPort());
  return "CUPS 调度程序 " + where + " 没有应答（" + cupsLastErrorString() +
         "）：不经 CUPS 可用 --printer file:PATH（写入文件）或 --printer socket://HOST:PORT（网络打印机）；"
         "要用 CUPS 的打印机，请先启动 CUPS（service cups start 或 systemctl start cups）";
}

void Pack(std::vector<std::string> a) {
  Positional(a, {"FOLDER", "PACKAGE"});
  const fs::path folder = Absolute(a[0]), package = Absolute(a[1]);
  TMyZip zip;
  if (!zip.PackFolder(folder, package, ReadPackagePassword())) {
    // As saving a template has always done: the old package goes, nothing replaces it.
    std::error_code ec;
    fs::remove(package, ec);
    throw std::runtime_error("目录 " + folder.string() + " 中没有文件，未生成数据包");
  }
}

void Unpack(std::vector<std::string> a) {
  Positional(a, {"PACKAGE", "FOLDER"});
  const fs::path package = Absolute(a[0]), folder = Absolute(a[1]);
  TMyZip zip;
  if (!zip.UnpackPackage(package, folder, ReadPackagePassword()))
    throw std::runtime_error(zip.LastFailure() + "（已记入 TranErrLog.Log）");
}

void Show(std::vector<std::string> a) {
  Positional(a, {"PACKAGE"});
  std::cout << TemplateJson(ReadTemplatePackage(Absolute(a[0]))) << '\n';
}

void Print(std::vector<std::string> a) {
  const std::string printer = TakeOption(a, "--printer", "");
  const std::string countText = TakeOption(a, "--count", "1");
  const std::vector<std::string> serialSpecs = TakeOptions(a, "--serial");
  const std::string dataFile = TakeOption(a, "--data", "");
  const bool anyResolution = TakeFlag(a, "--yes");
  Positional(a, {"PACKAGE"});
  if (printer.empty()) throw UsageError{"缺少选项 --printer DEST"};
  int count = 0;
  if (!TIniFile::TryStrToInt(countText, count) || count < 0)
    throw UsageError{"--count 应为 0 或更大的整数：" + countText};
  if (!serialSpecs.empty() && !dataFile.empty()) throw UsageError{"--serial 和 --data 不能同时使用"};
  std::vector<TSerialNumber> serials;
  for (const std::string& spec : serialSpecs) try {
      serials.emplace_back(spec);
    } catch (const TSerialNumber::ESyntax& e) {
      throw UsageError{std::string("--serial ") + e.what()};
    }
  const fs::path package = Absolute(a[0]);

  auto job = TPrintLabelTsc::Create(printer);
  if (!job) {
    const std::string why = CupsUnreachable();
    throw std::runtime_error("无法连接打印机 " + printer + "：" +
                             (why.empty() ? "CUPS 中没有这个打印机（tagwright-cli printers 列出所有打印机）" : why));
  }
  job->ShowMessage = [](const std::string&) {};  // the cause is said below, in full
  job->ShowNotice = [](const std::string& text) { std::cerr << "tagwright-cli print: " << text << '\n'; };
  TLabelRec rec;
  if (!job->LoadTemplate(package, rec)) throw std::runtime_error(job->LoadFailure());
  // The whole batch is checked before the port opens: a bad row anywhere prints nothing.
  std::optional<TLabelData> batch;
  const auto fits = [&job](size_t item, const std::string& value) { return job->ValueRefused(item, value); };
  if (!dataFile.empty()) batch = TLabelData::FromCsv(rec, TCsvTable::Read(Absolute(dataFile)), count, fits);
  else if (!serials.empty()) batch = TLabelData::FromSerials(rec, serials, count, fits);
  const int64_t labels = batch ? batch->Count() : count;
  // A page made for another resolution prints at another size: said, and only
  // printed when the caller says it means it.
  const std::string mismatch =
      TPrinterSettings::ResolutionMismatch(rec.PDotMM, job->PrinterSettings().KnownDotMM(printer));
  if (!mismatch.empty() && !anyResolution) throw std::runtime_error(mismatch + "；确认仍要打印请加 --yes");
  TPrinterWatch watch(printer, job->PrinterSettings());
  const TPrinterState before = watch.Before();
  if (before.Kind == TPrinterState::EKind::NotReady) throw std::runtime_error("打印机" + before.Text + "，没有打印");
  if (job->PrinterSettings().QueriesState(printer) && before.Kind == TPrinterState::EKind::Unknown)
    std::cerr << "tagwright-cli print: 打印机" << before.Text << "，照常打印\n";
  job->BeginJob();
  const bool progress = isatty(STDERR_FILENO);
  const int64_t perRow = std::max(1, rec.LCount);
  std::string stopped;
  int64_t done = 0;
  while (done < labels) {
    if (batch)
      for (const auto& [item, value] : batch->Values(done)) job->SetItemValue(item, value);
    job->PrintNextLabel();
    ++done;
    if (progress && (done % 50 == 0 || done == labels))
      std::cerr << "\r已处理 " << done << "/" << labels << " 张标签" << std::flush;
    if (done % perRow != 0 || done == labels) continue;
    // A printer that stopped (out of paper) ends the job at this row, as a
    // cancel would: the rows made are sent, the rest is not.
    if (const TPrinterState now = watch.BetweenRows(); now.Kind == TPrinterState::EKind::NotReady) {
      stopped = now.Text;
      break;
    }
  }
  if (progress && labels > 0) std::cerr << '\n';
  // A printer that pauses while it prints is waited for; the wait is said, so a
  // silent minute does not look like a hang.
  job->ShowProgress = [](const std::string& text) { std::cerr << text << '\n'; };
  job->EndJob();
  if (!stopped.empty())
    throw std::runtime_error("打印机" + stopped + "，打印已停止：已发送 " + std::to_string(done / perRow) + " 行（" +
                             std::to_string(done) + " 张标签），其余 " + std::to_string(labels - done) +
                             " 张没有打印");
}

// The settings kept for one printer, shown, or changed by the options given.
void Printer(std::vector<std::string> a) {
  bool any = false;
  std::vector<std::pair<std::string, std::string>> asked;
  for (const char* name : {"dpi", "density", "speed", "offset-x", "offset-y", "status-query"}) {
    const std::string absent(1, '\0');
    const std::string value = TakeOption(a, std::string("--") + name, absent);
    if (value != absent) asked.emplace_back(name, value);
  }
  Positional(a, {"DEST"});
  TPrinterSettings settings = TPrinterSettings::Read(a[0]);
  // Every value is checked before one is stored: a bad one stores nothing.
  for (const auto& [name, value] : asked) try {
      settings.Set(name, value);
      any = true;
    } catch (const std::invalid_argument& e) {
      throw UsageError{"--" + name + "：" + e.what()};
    }
  if (any) TPrinterSettings::Write(a[0], settings);
  std::cout << "printer: " << TPrinterSettings::Key(a[0]) << '\n' << settings.Describe();
  if (!settings.Dpi && TPrinterSettings::IsCupsQueue(a[0]))
    if (const int32_t dpi = TPrinterSettings::CupsDpi(a[0])) std::cout << "dpi reported by CUPS: " << dpi << '\n';
}

void Status(std::vector<std::string> a) {
  const bool json = TakeFlag(a, "--json");
  Positional(a, {"DEST"});
  const TPrinterState state = TPrinterState::Ask(a[0]);
  if (json) std::cout << state.Json(a[0]) << '\n';
  else std::cout << a[0] << "：" << state.Text << '\n';
  throw ExitWith{state.ExitStatus()};
}

void Render(std::vector<std::string> a) {
  const std::string out = TakeOption(a, "--out", "");
  const std::string dpi = TakeOption(a, "--dpi", "300");
  Positional(a, {"TSPLFILE"});
  if (out.empty()) throw UsageError{"缺少选项 --out DIR"};
  if (dpi != "300" && dpi != "200") throw UsageError{"--dpi 只能是 300 或 200：" + dpi};
  const fs::path file = Absolute(a[0]);
  std::string tspl;
  try {
    if (!ReadWholeFile(file, kMaxTsplBytes, tspl))
      throw std::runtime_error("打印数据 " + file.string() + " 超过 " + std::to_string(kMaxTsplBytes >> 20) +
                               " MB，不是标签打印数据");
  } catch (const std::system_error& e) {
    throw std::runtime_error(std::string("无法读取打印数据 ") + e.what());
  }
  if (tspl.empty()) throw std::runtime_error("打印数据 " + file.string() + " 是空的");
  TsplRenderer renderer;
  const std::vector<QImage> labels = renderer.Render(tspl, dpi == "300" ? 12 : 8);
  for (const std::string& w : renderer.warnings()) std::cerr << "tagwright-cli render: " << w << '\n';
  if (labels.empty()) throw std::runtime_error("打印数据 " + file.string() + " 中没有 PRINT 命令，没有标签可画");
  for (const fs::path& png : TsplRenderer::SaveLabels(labels, Absolute(out))) std::cout << png.string() << '\n';
}

void Printers(std::vector<std::string> a) {
  Positional(a, {});
  cups_dest_t* dests = nullptr;
  const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  for (int i = 0; i < n; ++i) {
    std::cout << dests[i].name;
    if (dests[i].instance) std::cout << '/' << dests[i].instance;
    std::cout << '\n';
  }
  cupsFreeDests(n, dests);
  if (n > 0) return;
  // No printer, or no scheduler to ask: the two must not look alike.
  if (const std::string why = CupsUnreachable(); !why.empty()) throw std::runtime_error("无法列出打印机：" + why);
  std::cerr << "tagwright-cli printers: CUPS 中没有打印机\n";
}

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"pack", "pack FOLDER PACKAGE",
       "Packs every file directly inside FOLDER into the .Lab package PACKAGE, replacing it.\n"
       "A FOLDER without files removes PACKAGE and fails.",
       Pack},
      {"unpack", "unpack PACKAGE FOLDER",
       "Writes every member of PACKAGE into FOLDER (created if missing, one level).\n"
       "A package too short to be one, or of another password, fails with a line in TranErrLog.Log.",
       Unpack},
      {"show", "show PACKAGE",
       "Unpacks PACKAGE into printLabel/ of the program folder and prints its template record as JSON\n"
       "(a barcode of another symbology than Code 128 with its CodeType, WideRatio, CheckDigit, QrLevel).\n"
       "A package that holds no template fails with \"标签模版错误：\" and the cause.",
       Show},
      {"print",
       "print PACKAGE --printer DEST [--count N] [--serial NAME=START[:STEP]]... | [--data FILE.csv] [--yes]",
       "Prints N labels (default 1) of the template PACKAGE, filled row by row. DEST is a CUPS queue,\n"
       "file:PATH or socket://host[:port] (port 9100 when absent). A job that fails sends nothing.\n"
       "The printer's settings (tagwright-cli printer) give its speed, density and offset.\n"
       "A template of another resolution than the printer's known one fails unless --yes is given.\n"
       "With the state query on, a printer that is not ready fails the job before anything is sent;\n"
       "one that stops during the job (out of paper) ends it after the rows already made, which are\n"
       "sent, and fails saying how many. A printer that does not answer is printed to as usual.\n"
       "--serial: the barcode or text named NAME takes START, START+STEP, ... (STEP 1 by default);\n"
       "  the last digits of START count on, its prefix and digit count kept (T0999, T1000);\n"
       "  on an EAN-13 (an ISBN) the digits before its check digit, each label its own check digit.\n"
       "  May be given once per item.\n"
       "--data: one label per row of the CSV file (RFC 4180, UTF-8 or GBK), each N times; the\n"
       "  header row names the items. The whole file is checked before anything is printed.",
       Print},
      {"render", "render TSPLFILE --out DIR [--dpi 300|200]",
       "Draws what a printer would print from the TSPL stream TSPLFILE: DIR/label-0001.png,\n"
       "label-0002.png, ... one per printed row, at 12 (300 dpi, the default) or 8 dots per mm.\n"
       "Commands the preview does not draw, and drawing past the paper, are reported on standard\n"
       "error. A malformed command (the message names its line), a stream that is not TSPL or\n"
       "prints no label fails.",
       Render},
      {"printer",
       "printer DEST [--dpi 200|300] [--density 0-15] [--speed 1-12] [--offset-x MM] [--offset-y MM]\n"
       "               [--status-query on|off]",
       "Shows the settings kept for the printer DEST, or sets the ones given (\"auto\" unsets one).\n"
       "--dpi: the printer's resolution; unset, what a CUPS queue reports. New pages and the check\n"
       "  before printing use it. --density (DENSITY) and --speed (SPEED, inches a second) replace\n"
       "  the job's 5 and 2.0. --offset-x/--offset-y move every item, in mm (-10 to 10; right and\n"
       "  down are positive). --status-query: ask the printer's state before and during a job\n"
       "  (unset: on for CUPS queues, off for socket://). A value out of range stores nothing.\n"
       "Kept in $XDG_CONFIG_HOME/tagwright/printers.json (~/.config without it).",
       Printer},
      {"status", "status DEST [--json]",
       "Asks the printer DEST for its state: a socket:// printer by <ESC>!? (2 s to answer), a CUPS\n"
       "queue through the scheduler. Prints it, or one JSON object with --json.\n"
       "Exit status: 0 ready, 1 not ready (the reasons are printed), 3 unknown (no answer, an answer\n"
       "that is no status, a file:).",
       Status},
      {"printers", "printers",
       "Lists the CUPS printers, one a line. Says so on standard error when there is none; fails\n"
       "when the CUPS scheduler does not answer.",
       Printers},
  };
  return commands;
}

const char* kExitStatus =
    "Exit status: 0 done, 1 failed (the reason on standard error), 2 wrong usage.";

void Usage(std::ostream& out) {
  out << "Usage: tagwright-cli COMMAND ARGUMENTS...\n"
         "       tagwright-cli [COMMAND] --help | -h\n\nCommands:\n";
  for (const Command& c : Commands()) out << "  tagwright-cli " << c.usage << '\n';
  out << "\nOptions take their value after a blank or \"=\" (--printer=file:out.prn).\n"
      << kExitStatus << "\nWorking files go to the program folder: $TAGWRIGHT_HOME; installed, ~/.local/share/tagwright;\n"
                       "else the folder of the executable.\n";
}

}  // namespace

// Wrong usage: the reason, and where the usage is, rather than the usage itself,
// under which the one line that matters would scroll away.
int WrongUsage(const std::string& who, const std::string& why, const std::string& help) {
  std::cerr << who << ": " << why << "\nTry '" << help << "' for more information.\n";
  return kUsage;
}

int main(int argc, char** argv) {
  const std::string name = argc > 1 ? argv[1] : "";
  if (argc < 2) return WrongUsage("tagwright-cli", "缺少命令", "tagwright-cli --help");
  if (name == "--help" || name == "-h" || name == "help") {
    Usage(std::cout);
    return kOk;
  }
  for (const Command& c : Commands()) {
    if (name != c.name) continue;
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const std::string& arg : args)
      if (arg == "--help" || arg == "-h") {
        // A command whose answer is its exit status says its own.
        const bool own = std::string(c.help).find("Exit status:") != std::string::npos;
        std::cout << "Usage: tagwright-cli " << c.usage << "\n\n" << c.help << "\n" << (own ? "" : kExitStatus)
                  << (own ? "" : "\n");
        return kOk;
      }
    try {
      c.run(args);
      return kOk;
    } catch (const ExitWith& e) {
      return e.code;
    } catch (const UsageError& e) {
      return WrongUsage("tagwright-cli " + name, e.why, "tagwright-cli " + name + " --help");
    } catch (const std::exception& e) {
      std::cerr << "tagwright-cli " << name << ": " << e.what() << '\n';
      return kFailed;
    }
  }
  return WrongUsage("tagwright-cli", "未知的命令 " + name, "tagwright-cli --help");
}
