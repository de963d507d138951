#include "TServiceApplication.h"

#include "InstallLayout.h"
#include "ServiceUnit.h"
#include "folder/AtomicFile.h"
#include "folder/ProgramFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kSystemctl = "/usr/bin/systemctl";

std::string UnitName() { return std::string(TServiceApplication::ServiceName) + ".service"; }

std::string Replace(std::string text, std::string_view key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

bool IsComment(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && (line[first] == '#' || line[first] == ';');
}

// The template with its placeholders filled in, on the lines that are no comments:
// a comment may name a placeholder, and a value with a line break must not make
// a comment line into an assignment.
std::string Fill(std::string_view text, const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string line(text.substr(at, end - at));
    if (!IsComment(line))
      for (const auto& [key, value] : values) line = Replace(line, key, value);
    out += line;
    if (end < text.size()) out += '\n';
    at = end + 1;
  }
  return out;
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
    i += n;
  }
  return true;
}

// systemd takes a unit file line by line, in UTF-8.
void CheckWritable(const std::string& value) {
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7f) throw std::runtime_error("路径中有控制字符，无法写入服务单元：" + value);
  if (!IsUtf8(value)) throw std::runtime_error("路径不是 UTF-8 文本，无法写入服务单元");
}

// A value systemd takes as it stands, with specifiers: "%" starts one, so it is
// doubled.
std::string Specifiers(const std::string& value) {
  CheckWritable(value);
  return Replace(value, "%", "%%");
}

// WorkingDirectory= cannot be quoted: systemd trims the line's end and joins a
// line ending in a backslash to the next, and refuses a path that is not plain.
std::string FolderValue(const fs::path& folder) {
  const std::string text = folder.string();
  const auto refuse = [&](const std::string& why) {
    return std::runtime_error("程序目录" + why + "，无法写入服务单元（WorkingDirectory=）：" + text);
  };
  CheckWritable(text);
  if (!folder.is_absolute()) throw refuse("不是绝对路径");
  if (text.back() == '\\' || text.back() == ' ' || text.back() == '\t') throw refuse("以反斜杠或空白结尾");
  for (const fs::path& part : folder)
    if (part == "." || part == "..") throw refuse("中有 . 或 ..");
  return Specifiers(text);
}

// A value of Environment=, in double quotes, where systemd undoes C escapes.
std::string Quoted(const std::string& value) {
  std::string out = "\"";
  for (char c : Specifiers(value)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// The program of ExecStart=, in double quotes for blanks. systemd takes no quote
// or backslash in an executable's name, escaped or not, and expands no variable
// in it.
std::string ProgramValue(const fs::path& program) {
  const std::string text = program.string();
  CheckWritable(text);
  if (text.find_first_of("\"'\\") != std::string::npos)
    throw std::runtime_error("程序路径中有引号或反斜杠，systemd 无法启动它：" + text);
  std::string quoted(1, '"');
  quoted += Specifiers(text);
  quoted += '"';
  return quoted;
}

// Runs systemctl with `args`; true when it succeeds. With `out`, its standard
// output is collected there and its standard error is dropped.
bool Systemctl(std::vector<std::string> args, std::string* out = nullptr) {
  const fs::path root = TServiceApplication::SystemPath("/");
  if (root != "/") args.insert(args.begin(), "--root=" + root.string());
  args.insert(args.begin(), kSystemctl);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  if (out && pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const bool spawned = posix_spawn(&pid, kSystemctl, &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (out) {
    ::close(pipeFds[1]);
    char buf[4096];
    for (ssize_t n; spawned && ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR));)
      if (n > 0) out->append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
  }
  if (!spawned) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A systemd that runs here, and not a test's root: the one to ask and to tell.
bool ManagerRuns() { return TServiceApplication::SystemPath("/") == "/" && sd_booted() > 0; }

// A running systemd learns of the changed unit files; offline there is nobody to tell.
void ReloadManager() {
  if (ManagerRuns()) Systemctl({"daemon-reload"});
}

// A status is one assignment of the notify protocol: a line break in it (a
// driver's message, a center's answer) would start an assignment of its own.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return line;
}

// The folders systemd loads system units from, the first the strongest.
std::vector<fs::path> UnitFolders() {
  std::vector<fs::path> folders;
  for (const fs::path& f : {fs::path("/etc/systemd/system"), fs::path("/run/systemd/system"),
                            fs::path("/usr/local/lib/systemd/system"), fs::path(InstalledUnitDir),
                            fs::path("/lib/systemd/system"), fs::path("/usr/lib/systemd/system")})
    if (std::find(folders.begin(), folders.end(), TServiceApplication::SystemPath(f)) == folders.end())
      folders.push_back(TServiceApplication::SystemPath(f));
  return folders;
}

// A unit or drop-in linked to /dev/null is masked.
bool Masked(const fs::path& file) {
  std::error_code ec;
  return fs::is_symlink(file, ec) && fs::read_symlink(file, ec) == "/dev/null";
}

// The User= assignments of [Service] in `file`, in order, onto `user`.
void ReadUser(const fs::path& file, std::string& user) {
  std::ifstream in(file);
  std::string line, section;
  while (std::getline(in, line)) {
    if (IsComment(line)) continue;
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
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
}

// The account as the running systemd has it loaded. False when it cannot be asked.
bool AskManager(std::optional<std::string>& account) {
  std::string out;
  if (!Systemctl({"show", "--property=LoadState", "--property=User", UnitName()}, &out)) return false;
  std::string state, user;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("LoadState=", 0) == 0) state = line.substr(10);
    if (line.rfind("User=", 0) == 0) user = line.substr(5);
  }
  if (state.empty()) return false;
  if (state == "loaded") account = user;
  else account.reset();  // not-found, masked, or broken: no unit to start
  return true;
}

}  // namespace

fs::path TServiceApplication::SystemPath(const fs::path& absolute) {
  const char* root = std::getenv("SHELFSYNC_SYSTEM_ROOT");
  if (!root || !*root) return absolute;
  return fs::absolute(root) / absolute.relative_path();
}

fs::path TServiceApplication::UnitFile() { return SystemPath("/etc/systemd/system") / UnitName(); }

fs::path TServiceApplication::PackagedUnitFile() { return SystemPath(InstalledUnitDir) / UnitName(); }

std::string TServiceApplication::UnitText(const fs::path& program, const fs::path& folder,
                                          const std::optional<fs::path>& home) {
  return Fill(ServiceUnitTemplate,
              {{"{PROGRAM}", ProgramValue(program)},
               {"{FOLDER}", FolderValue(folder)},
               {"{ENVIRONMENT}", home ? "Environment=" + Quoted("SHELFSYNC_HOME=" + home->string()) : ""}});
}

namespace {

// systemctl would write the machine's unit folders, and fail half-way for anyone
// but root; a test's root is the test's own.
void RequireRoot(const char* command) {
  if (TServiceApplication::SystemPath("/") == "/" && geteuid() != 0)
    throw std::runtime_error(std::string(command == std::string("-install") ? "安装" : "卸载") +
                             "服务需要 root 权限：请用 sudo shelfsync " + command);
}

}  // namespace

fs::path TServiceApplication::Install() {
  RequireRoot("-install");
  if (RunsInstalled()) {
    // The package's unit, never a second one in /etc that would hide it.
    if (!fs::exists(PackagedUnitFile())) throw std::runtime_error("软件包的服务单元 " + PackagedUnitFile().string() + " 不存在");
    if (!Systemctl({"enable", UnitName()})) throw std::runtime_error("systemctl enable " + UnitName() + " 失败");
    return PackagedUnitFile();
  }
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("找不到程序自身的路径：" + ec.message());
  const char* home = std::getenv("SHELFSYNC_HOME");
  std::optional<fs::path> homeFolder;
  if (home && *home) homeFolder = ProgramFolder(ShelfsyncFolders);
  const std::string text = UnitText(program, ProgramFolder(ShelfsyncFolders), homeFolder);
  try {
    fs::create_directories(UnitFile().parent_path());
    WriteFileAtomically(UnitFile(), text, 0644);
  } catch (const std::system_error& e) {
    throw std::runtime_error("无法写入服务单元 " + UnitFile().string() + "：" + e.code().message());
  }
  ReloadManager();
  if (!Systemctl({"enable", UnitName()})) throw std::runtime_error("systemctl enable " + UnitName() + " 失败");
  return UnitFile();
}

void TServiceApplication::Uninstall() {
  RequireRoot("-uninstall");
  if (RunsInstalled()) {
    if (!Systemctl({"disable", UnitName()})) throw std::runtime_error("systemctl disable " + UnitName() + " 失败");
    return;
  }
  if (!fs::exists(UnitFile())) throw std::runtime_error("服务 " + UnitName() + " 未安装");
  if (!Systemctl({"disable", UnitName()})) throw std::runtime_error("systemctl disable " + UnitName() + " 失败");
  std::error_code ec;
  if (!fs::remove(UnitFile(), ec) && ec)
    throw std::runtime_error("无法删除服务单元 " + UnitFile().string() + "：" + ec.message());
  ReloadManager();
}

std::optional<std::string> TServiceApplication::StartAccount() {
  std::optional<std::string> account;
  if (ManagerRuns() && AskManager(account)) return account;
  return StartAccountFromFiles();
}

std::optional<std::string> TServiceApplication::StartAccountFromFiles() {
  const std::vector<fs::path> folders = UnitFolders();
  std::error_code ec;
  std::optional<fs::path> unit;
  for (const fs::path& folder : folders)
    if (fs::exists(fs::symlink_status(folder / UnitName(), ec))) {
      unit = folder / UnitName();
      break;
    }
  if (!unit || Masked(*unit)) return std::nullopt;
  std::string user;
  ReadUser(*unit, user);
  // Drop-ins by name: the first folder's wins, and they apply in the order of their names.
  std::map<std::string, fs::path> dropIns;
  for (const fs::path& folder : folders)
    for (const std::string& dir : {UnitName() + ".d", std::string("service.d")})
      for (const auto& entry : fs::directory_iterator(folder / dir, ec))
        if (entry.path().extension() == ".conf") dropIns.emplace(entry.path().filename().string(), entry.path());
  for (const auto& [name, file] : dropIns)
    if (!Masked(file)) ReadUser(file, user);
  return user;
}

bool TServiceApplication::SystemdRuns() {
  if (SystemPath("/") == "/") return sd_booted() > 0;
  std::error_code ec;
  return fs::is_directory(SystemPath("/run/systemd/system"), ec);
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
