#include "TServiceApplication.h"

#include "ServiceUnit.h"
#include "folder/AtomicFile.h"
#include "folder/ProgramFolder.h"

#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <systemd/sd-daemon.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kSystemctl = "/usr/bin/systemctl";

std::string UnitName() { return std::string(TServiceApplication::ServiceName) + ".service"; }

std::string Replace(std::string text, std::string_view key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// A value of a unit line: "%" starts a specifier, so it is doubled.
std::string Specifiers(const std::string& value) {
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7f) throw std::runtime_error("路径中有控制字符，无法写入服务单元：" + value);
  return Replace(value, "%", "%%");
}

// One argument of ExecStart or Environment=, in double quotes.
std::string Quoted(const std::string& value) {
  std::string out = "\"";
  for (char c : Specifiers(value)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// Runs systemctl with `args`; true when it succeeds.
bool Systemctl(std::vector<std::string> args) {
  const std::filesystem::path root = TServiceApplication::SystemPath("/");
  if (root != "/") args.insert(args.begin(), "--root=" + root.string());
  args.insert(args.begin(), kSystemctl);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, kSystemctl, nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A running systemd learns of the changed unit files; offline there is nobody to tell.
void ReloadManager() {
  if (TServiceApplication::SystemPath("/") == "/" && sd_booted() > 0) Systemctl({"daemon-reload"});
}

// A status is one assignment of the notify protocol: a line break in it (a
// driver's message, a center's answer) would start an assignment of its own.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return line;
}

}  // namespace

std::filesystem::path TServiceApplication::SystemPath(const std::filesystem::path& absolute) {
  const char* root = std::getenv("SHELFSYNC_SYSTEM_ROOT");
  if (!root || !*root) return absolute;
  return std::filesystem::absolute(root) / absolute.relative_path();
}

std::filesystem::path TServiceApplication::UnitFile() { return SystemPath("/etc/systemd/system") / UnitName(); }

std::string TServiceApplication::UnitText(const std::filesystem::path& program, const std::filesystem::path& folder,
                                          const std::optional<std::filesystem::path>& home) {
  std::string text(ServiceUnitTemplate);
  text = Replace(text, "{PROGRAM}", Quoted(program.string()));
  text = Replace(text, "{FOLDER}", Specifiers(folder.string()));
  return Replace(text, "{ENVIRONMENT}", home ? "Environment=" + Quoted("SHELFSYNC_HOME=" + home->string()) : "");
}

void TServiceApplication::Install() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("找不到程序自身的路径：" + ec.message());
  const char* home = std::getenv("SHELFSYNC_HOME");
  std::optional<std::filesystem::path> homeFolder;
  if (home && *home) homeFolder = ProgramFolder("SHELFSYNC_HOME");
  const std::string text = UnitText(program, ProgramFolder("SHELFSYNC_HOME"), homeFolder);
  try {
    std::filesystem::create_directories(UnitFile().parent_path());
    WriteFileAtomically(UnitFile(), text, 0644);
  } catch (const std::system_error& e) {
    throw std::runtime_error("无法写入服务单元 " + UnitFile().string() + "：" + e.code().message());
  }
  ReloadManager();
  if (!Systemctl({"enable", UnitName()})) throw std::runtime_error("systemctl enable " + UnitName() + " 失败");
}

void TServiceApplication::Uninstall() {
  if (!std::filesystem::exists(UnitFile())) throw std::runtime_error("服务 " + UnitName() + " 未安装");
  if (!Systemctl({"disable", UnitName()})) throw std::runtime_error("systemctl disable " + UnitName() + " 失败");
  std::error_code ec;
  if (!std::filesystem::remove(UnitFile(), ec) && ec)
    throw std::runtime_error("无法删除服务单元 " + UnitFile().string() + "：" + ec.message());
  ReloadManager();
}

std::optional<std::string> TServiceApplication::StartAccount() {
  std::ifstream in(UnitFile());
  if (!in) return std::nullopt;
  std::string line, section, user;
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#' || line[first] == ';') continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
    if (line.front() == '[') {
      section = line;
    } else if (section == "[Service]" && line.rfind("User", 0) == 0) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos && line.find_last_not_of(" \t", eq - 1) == 3) {
        user = line.substr(eq + 1);
        user.erase(0, user.find_first_not_of(" \t"));
      }
    }
  }
  return user;
}

bool TServiceApplication::StartedByServiceManager() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  return socket && *socket;
}

void TServiceApplication::NotifyReady(std::string_view status) {
  sd_notify(0, ("READY=1\nSTATUS=" + OneLine(status)).c_str());
}

void TServiceApplication::NotifyStopping() { sd_notify(0, "STOPPING=1"); }

void TServiceApplication::NotifyStatus(std::string_view status) {
  sd_notify(0, ("STATUS=" + OneLine(status)).c_str());
}

void TServiceApplication::NotifyWatchdog() { sd_notify(0, "WATCHDOG=1"); }

long long TServiceApplication::WatchdogMs() {
  uint64_t usec = 0;
  return sd_watchdog_enabled(0, &usec) > 0 ? static_cast<long long>(usec / 1000) : 0;
}
