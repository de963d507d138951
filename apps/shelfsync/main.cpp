// shelfsync: keeps the library's data in step with its cluster center.
//
//   shelfsync                 the tray program (or the service, or headless without a display)
//   shelfsync -install        enables the systemd unit (written first when not installed from the package)
//   shelfsync --sync-now      one round at once (by the running copy when there is one)
//   shelfsync --status        the connection, the cluster settings, the sync's state
//   shelfsync --set-database, --set-cluster, --auto-upload, --resync
//                             what the two settings dialogs do, from a shell
#include "ClusterExchange.h"
#include "InstanceLock.h"
#include "ProgramEntry.h"
#include "RunMode.h"
#include "TClusterSettings.h"
#include "TConnectionSettings.h"
#include "TDs.h"
#include "TGroupRec.h"
#include "TGroupThread.h"
#include "THeartbeat.h"
#include "TLocalRequest.h"
#include "TSyncScheduler.h"
#include "TSyncState.h"
#include "TTerminal.h"
#include "db/TAdoConnection.h"
#include "folder/ProgramFolder.h"
#include "folder/SharedFolder.h"
#include "http/EAbort.h"
#include "text/AsciiText.h"
#include "text/ControlText.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>

namespace {

// Wrong usage: what is wrong, then where the usage is; the exit status is 2.
struct EUsage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void Usage(std::ostream& out) {
  out << "Usage: shelfsync [--sync-now | --status [--json] | --help | -h]\n"
         "       shelfsync --set-database --provider sqlite --database FILE\n"
         "       shelfsync --set-database --provider sqlserver --server HOST --database NAME --user NAME\n"
         "                 [--password-stdin]\n"
         "       shelfsync --set-cluster URL GROUPID [--password-stdin]\n"
         "       shelfsync --auto-upload on|off\n"
         "       shelfsync --resync [--yes]\n"
         "       shelfsync --set-heartbeat URL|off\n"
         "       shelfsync -install | -uninstall [-silent]\n\n"
         "  (none)          the tray program: every 120 seconds log in to the cluster center and\n"
         "                  upload the rows waiting in DataChange; its tray menu opens the cluster\n"
         "                  and database settings. Without a display the same sync runs headless,\n"
         "                  until SIGTERM or SIGINT. As the account of the TessalyServer unit it\n"
         "                  is that service\n"
         "  -install        enable the systemd unit TessalyServer.service, the package's or, run\n"
         "                  from a build, one written for it (\"/\" also works for \"-\"); -uninstall\n"
         "                  disables it (and removes a written one); -silent says nothing\n"
         "  --sync-now      one round at once, by the running copy when one runs; prints batches\n"
         "                  sent, rows uploaded and rows pending, and on standard error why rows\n"
         "                  are left\n"
         "  --status        the database connection (or why it fails), the cluster settings (never\n"
         "                  the check code), automatic upload, the pending rows and the sync's\n"
         "                  state (running, last round, last upload, last failure, next round);\n"
         "                  --json prints them as one JSON object\n"
         "  --set-database  tests the connection as 测试链接 does and stores it in DataSet.ini as\n"
         "                  the database settings dialog does (the password masked; mode 0600, or\n"
         "                  0660 in a folder a group shares, as the package's /var/lib/shelfsync);\n"
         "                  the password is read from the terminal without echo, or from standard\n"
         "                  input with --password-stdin (one line, at most 4096 bytes). A relative\n"
         "                  FILE is in the program folder. A value with a control character, or\n"
         "                  one DataSet.ini (GBK) cannot hold, is refused, naming the character\n"
         "  --set-cluster   集群测试: checks the three entries, logs in with them and stores them\n"
         "                  (the check code protected); the check code is read as the password is\n"
         "  --auto-upload   自动上传 on or off\n"
         "  --resync        数据同步: rebuilds DataChange from every record for a full upload,\n"
         "                  after the question (--yes answers it); a running copy does it itself\n"
         "  --set-heartbeat a monitor's address, requested with GET after every round that\n"
         "                  succeeded (never after one that failed); off: none (the default)\n"
         "  --help, -h      this text\n\n"
         "Exit status: 0 done (--sync-now: no row pending; --status: the database connects),\n"
         "1 not done or failed (the reason on standard error; nothing is stored), 2 wrong usage.\n"
         "Installed, the set-up commands are run by root or a member of the group shelfsync.\n"
         "Options take their value after a blank or \"=\". The program folder (DataSet.ini,\n"
         "SyncState.json, LS2.xml) is $SHELFSYNC_HOME; installed, /var/lib/shelfsync; else\n"
         "the folder of the executable (libobscura.so too, from a build).\n";
}

// A command line: the command, its arguments, its options with values, its flags.
struct TCommandLine {
  std::string Command;
  std::vector<std::string> Arguments;
  std::map<std::string, std::string> Options;
  std::set<std::string> Flags;

  bool Flag(const std::string& name) const { return Flags.count(name) > 0; }
  std::string Option(const std::string& name) const {
    auto it = Options.find(name);
    return it == Options.end() ? std::string() : it->second;
  }
};

// What each command takes: how many arguments, which options with a value, which flags.
struct TCommandShape {
  size_t Arguments;
  std::set<std::string> Options, Flags;
};

const std::map<std::string, TCommandShape>& Commands() {
  static const std::map<std::string, TCommandShape> commands = {
      {"--sync-now", {0, {}, {}}},
      {"--status", {0, {}, {"--json"}}},
      {"--set-database", {0, {"--provider", "--server", "--database", "--user"}, {"--password-stdin"}}},
      {"--set-cluster", {2, {}, {"--password-stdin"}}},
      {"--auto-upload", {1, {}, {}}},
      {"--resync", {0, {}, {"--yes"}}},
      {"--set-heartbeat", {1, {}, {}}},
  };
  return commands;
}

TCommandLine Parse(int argc, char** argv) {
  TCommandLine line;
  line.Command = argv[1];
  const auto shape = Commands().find(line.Command);
  if (shape == Commands().end()) throw EUsage("未知的选项 " + line.Command);
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    const size_t eq = arg.find('=');
    const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(0, eq) : arg;
    if (shape->second.Options.count(name)) {
      if (eq != std::string::npos) line.Options[name] = arg.substr(eq + 1);
      else if (i + 1 < argc) line.Options[name] = argv[++i];
      else throw EUsage("选项 " + name + " 缺少值");
    } else if (shape->second.Flags.count(arg)) {
      line.Flags.insert(arg);
    } else if (arg.rfind("--", 0) != 0 && line.Arguments.size() < shape->second.Arguments) {
      line.Arguments.push_back(arg);
    } else {
      throw EUsage("多余的参数 " + arg);
    }
  }
  if (line.Arguments.size() < shape->second.Arguments)
    throw EUsage(line.Command + (line.Command == "--set-cluster"     ? " 需要中心地址和本馆ID"
                                 : line.Command == "--set-heartbeat" ? " 需要一个地址，或 off"
                                                                     : " 需要 on 或 off"));
  return line;
}

// The password or check code: from standard input with --password-stdin, else
// typed on the terminal without echo.
std::string Secret(const TCommandLine& line, const std::string& what) {
  if (line.Flag("--password-stdin")) {
    if (auto given = TTerminal::ReadLine()) return *given;
    throw std::runtime_error("标准输入给出的" + what + "超过 " + std::to_string(TTerminal::kMaxSecretBytes) +
                             " 字节，没有使用");
  }
  if (auto typed = TTerminal::ReadSecret(what + "：")) return *typed;
  throw EUsage("没有终端可以输入" + what + "：请用 --password-stdin 从标准输入给出");
}

// Whether a copy runs, as far as this user can see it: the running copy's socket
// needs the folder searched and the socket writable. A user who can do neither
// learns nothing either way, and is told so rather than told a copy runs.
std::optional<bool> RunningCopySeen(std::string& unseen) {
  const std::filesystem::path folder = ProgramFolder(ShelfsyncFolders);
  const std::filesystem::path socket = TLocalRequest::SocketPath();
  std::error_code ec;
  if (!UnreadableFolderReason(folder).empty()) unseen = "当前用户无法读取程序目录";
  else if (std::filesystem::exists(socket, ec) && faccessat(AT_FDCWD, socket.c_str(), W_OK, AT_EACCESS) != 0)
    unseen = "当前用户无权连接 " + socket.string();
  if (!unseen.empty()) return std::nullopt;
  return TLocalRequest::Running();
}

int Status(bool json) {
  // Looking changes nothing: not the database, nor a file that is none.
  TDs ds(TDs::TAccess::ReadOnly);
  const bool connected = ds.AcData.Connected();
  std::string url, group, open;
  // Read as stored, without creating the rows; the check code is never shown.
  if (HaveGroup && OpenSql("Select SystemCode,Content from SystemRul where SystemCode in (14,15,19)")) {
    for (ds.AqLs.First(); !ds.AqLs.Eof(); ds.AqLs.Next()) {
      const long long code = ds.AqLs.FieldByName("SystemCode").AsInteger();
      const std::string content = ds.AqLs.FieldByName("Content").AsString();
      (code == 14 ? url : code == 15 ? group : open) = content;
    }
  }
  std::string unseen;
  const std::optional<bool> seen = RunningCopySeen(unseen);
  const bool running = seen.value_or(false);
  std::string stateProblem;
  const TSyncState state = TSyncState::Load(&stateProblem).value_or(TSyncState());
  // Counted now, or said to be unknown: a count made earlier (the running copy's
  // last) may no longer hold, its library file moved away since.
  const TPendingRows pending = CountPendingRows();
  // When the oldest row now waiting was first seen waiting, by the running copy's
  // counts.
  const TSyncState::TTime oldest = pending.Rows > 0 ? state.SeenSince(pending.Smallest) : QDateTime();
  const std::string_view kind = state.LastFailure ? FailureKindName(state.LastFailure->Kind) : std::string_view();

  if (json) {
    QJsonObject o = state.ToJson();
    o.remove("pending_since");
    o["running"] = seen ? QJsonValue(*seen) : QJsonValue(QJsonValue::Null);
    o["pending"] = pending.Rows < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(static_cast<qint64>(pending.Rows));
    o["oldest_pending_at"] = TSyncState::IsoTime(oldest);
    // A next round only a running copy will keep.
    if (!running) o["next_attempt"] = QJsonValue::Null;
    if (!running || state.Pid == 0) o["pid"] = QJsonValue::Null;
    o["database"] = QJsonObject{{"connected", connected},
                                {"cause", connected ? QJsonValue(QJsonValue::Null) : QString::fromStdString(ds.ConnectError)}};
    o["data_change_table"] = HaveGroup;
    const auto text = [&](const std::string& s) { return HaveGroup ? QJsonValue(QString::fromStdString(s)) : QJsonValue(); };
    o["center"] = text(url);
    o["group_id"] = text(group);
    o["auto_upload"] = HaveGroup ? QJsonValue(open == "1") : QJsonValue(QJsonValue::Null);
    o["state_error"] = stateProblem.empty() ? QJsonValue(QJsonValue::Null) : QString::fromStdString(stateProblem);
    std::cout << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << '\n';
    return connected ? 0 : 1;
  }

  // Stored values and causes come from outside: a control character in one is
  // shown as an escape, never sent to the terminal, where it could clear it.
  const auto shown = [](const std::string& text) { return controltext::Escaped(text); };
  if (connected) {
    std::cout << "数据库：已连接\n"
              << "DataChange 表：" << (HaveGroup ? "有" : "没有") << '\n'
              << "中心地址：" << shown(url) << '\n'
              << "本馆ID：" << shown(group) << '\n'
              << "自动上传：" << (open == "1" ? "开" : "关") << '\n'
              << "待上传：" << RowsText(pending.Rows) << '\n'
              << "最早待上传："
              << (oldest.isValid() ? TSyncState::LocalTime(oldest) + " 起等待" : pending.Rows == 0 ? "无" : "未知") << '\n';
  } else {
    std::cout << "数据库：未连接（" << shown(ds.ConnectError) << "）\n";
  }
  if (!stateProblem.empty()) std::cout << "运行状态：" << stateProblem << '\n';
  std::cout << "运行中：" << (!seen ? "无法得知（" + unseen + "）" : *seen ? "是" : "否") << '\n'
            << "上次同步：" << TSyncState::LocalTime(state.LastAttempt) << '\n'
            << "上次结果：" << (state.LastResult.empty() ? "无" : shown(state.LastResult)) << '\n'
            << "上次成功：" << TSyncState::LocalTime(state.LastSuccess) << '\n'
            << "上次上传："
            << (state.LastUpload ? TSyncState::LocalTime(state.LastUpload->At) + "，" +
                                       std::to_string(state.LastUpload->Batches) + " 批，" +
                                       std::to_string(state.LastUpload->Rows) + " 行"
                                 : std::string("无"))
            << '\n'
            << "上次失败："
            << (state.LastFailure ? TSyncState::LocalTime(state.LastFailure->At) + "，" + shown(state.LastFailure->Cause)
                                  : std::string("无"))
            << '\n';
  if (!kind.empty()) std::cout << "失败类型：" << FailureKindText(state.LastFailure->Kind) << '\n';
  std::cout << "连续失败：" << state.ConsecutiveFailures << " 次\n"
            << "下次同步：" << (running ? TSyncState::LocalTime(state.NextAttempt) : std::string("无")) << '\n';
  return connected ? 0 : 1;
}

// Turns the event loop until `done`: the tick's login waits on a thread of its own.
void TurnUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int SyncNow() {
  // Beside a running copy, that copy runs the round: two would work one list.
  if (const auto answer = TLocalRequest::Send("SyncNow")) return TLocalRequest::Relay(*answer);
  if (!TakeInstanceLock()) {
    std::cerr << "数据服务程序不可重复开启\n";
    return 1;
  }
  TDs ds;
  TGroupThread thread;
  UploadThread = &thread;
  // Without a database the scheduler has said so, and why, as it started.
  TSyncScheduler scheduler(nullptr, &thread);
  const bool connected = ds.AcData.Connected();
  if (connected) {
    scheduler.TSerTimer();
    TurnUntil([&] { return !scheduler.Ticking(); });
    thread.WaitUntilIdle();
    // The round ends as the running copy ends one, its heartbeat included.
    scheduler.Poll();
    TurnUntil([&] { return !scheduler.Busy(); });
  }
  TSyncScheduler::TRoundResult result{thread.BatchesSent(), thread.RowsUploaded(), PendingRows(), ""};
  std::cout << TSyncScheduler::Summary(result) << '\n';
  // Rows left behind are explained: the thread's failure if it ran, else the tick's.
  const std::string why = thread.LastFailure().empty() ? scheduler.LastFailure() : thread.LastFailure();
  // A connection lost during the round (its file replaced) is said here too.
  if (result.Pending != 0 && connected && !why.empty()) std::cerr << why << '\n';
  thread.Terminate();
  UploadThread = nullptr;
  return result.Pending == 0 ? 0 : 1;
}

int SetHeartbeat(const TCommandLine& line) {
  const std::string value = line.Arguments[0];
  const std::string url = value == "off" ? std::string() : value;
  try {
    THeartbeat::SetUrl(url);
  } catch (const std::invalid_argument& e) {
    throw EUsage(e.what());
  }
  if (url.empty()) std::cout << "心跳已关闭\n";
  else std::cout << "已保存心跳地址（" << THeartbeat::Origin(url) << "）：每轮同步成功后请求一次\n";
  return 0;
}

int SetDatabase(const TCommandLine& line) {
  const std::string provider = line.Option("--provider");
  const bool sqlite = asciitext::SameText(provider, "sqlite");
  if (!sqlite && !asciitext::SameText(provider, "sqlserver"))
    throw EUsage("--set-database 需要 --provider sqlite 或 --provider sqlserver");
  const std::vector<std::string> needed = sqlite ? std::vector<std::string>{"--database"}
                                                 : std::vector<std::string>{"--server", "--database", "--user"};
  for (const std::string& name : needed) {
    if (!line.Options.count(name)) throw EUsage("--provider " + provider + " 需要 " + name);
    // Said as what it is: an empty --database would otherwise be "DataSet.ini
    // names no database file".
    if (line.Option(name).empty()) throw EUsage(name + " 的值是空的");
  }
  if (sqlite)
    for (const std::string name : {"--server", "--user", "--password-stdin"})
      if (line.Options.count(name) || line.Flag(name)) throw EUsage("SQLite 数据库文件不用 " + name);
  // What the dialog opens with, so that all it would keep is kept: another
  // section, a server and login left from before a SQLite file.
  TConnectionSettings settings = TConnectionSettings::Load();
  settings.Provider = sqlite ? "SQLite" : "SQLOLEDB.1";
  settings.DataBaseName = line.Option("--database");
  if (!sqlite) {
    settings.ServerName = line.Option("--server");
    settings.UserName = line.Option("--user");
    settings.Password = Secret(line, "数据库密码");
  }
  // What DataSet.ini cannot hold is refused before it is tested: what is tested is
  // what is stored.
  settings.Check();
  TAdoConnection test;
  try {
    settings.Test(test);
  } catch (const std::exception& e) {
    std::cerr << "无法链接到目标数据库！\n" << e.what() << '\n';
    return 1;
  }
  test.Close();
  settings.Save();
  std::cout << "成功链接到目标数据库！\n已保存数据库配置 " << TConnectionSettings::File().string() << '\n';
  return 0;
}

int SetCluster(const TCommandLine& line) {
  const std::string checkCode = Secret(line, "校验码");
  TDs ds;
  using TTest = TClusterSettings::TTest;
  std::string failure;
  TTest outcome = TTest::Refused;
  try {
    outcome = TClusterSettings::Test(line.Arguments[0], line.Arguments[1], checkCode, failure);
  } catch (const EAbort&) {
    // The dialog says nothing of a center it cannot reach; a command must.
  }
  if (outcome == TTest::Passed) {
    std::cout << TClusterSettings::Message(outcome) << '\n';
    return 0;
  }
  std::cerr << TClusterSettings::Message(outcome) << '\n';
  if (outcome == TTest::Refused) std::cerr << failure << '\n';
  return 1;
}

int AutoUpload(const TCommandLine& line) {
  const std::string value = line.Arguments[0];
  if (value != "on" && value != "off") throw EUsage("--auto-upload 只能是 on 或 off，不是 " + value);
  TDs ds;
  TClusterSettings::SetAutoUpload(value == "on");
  std::cout << "自动上传：" << (value == "on" ? "开" : "关") << '\n';
  return 0;
}

int Resync(const TCommandLine& line) {
  if (!line.Flag("--yes")) {
    const auto yes = TTerminal::Ask("是否与集群中心同步所有数据");
    if (!yes) throw EUsage("没有终端可以回答“是否与集群中心同步所有数据”：请加 --yes");
    if (!*yes) {
      std::cerr << "没有同步\n";
      return 1;
    }
  }
  // Beside a running copy, that copy stops its upload between two batches, rebuilds
  // and uploads, as 数据同步 in its dialog does.
  if (const auto answer = TLocalRequest::Send("Resync")) return TLocalRequest::Relay(*answer);
  if (!TakeInstanceLock()) {
    std::cerr << "数据服务程序不可重复开启\n";
    return 1;
  }
  TDs ds;
  const TClusterSettings::TResync r = TClusterSettings::ResyncCommand(nullptr);
  (r.Done ? std::cout : std::cerr) << r.Message << '\n';
  return r.Done ? 0 : 1;
}

// The switches of the program itself: INSTALL, UNINSTALL and SILENT after "-", "/"
// or a backslash; what each character does is the run-mode decision's to say.
bool ProgramSwitches(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!FindCmdLineSwitch({argv[i]}, "INSTALL", "-/\\") && !FindCmdLineSwitch({argv[i]}, "UNINSTALL", "-/\\") &&
        !FindCmdLineSwitch({argv[i]}, "SILENT", "-/\\"))
      return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Staff take turns in a folder their group shares: what one makes, the next
  // must be able to write.
  KeepGroupWritable(ProgramFolder(ShelfsyncFolders));
  if (ProgramSwitches(argc, argv)) return ProgramEntry(argc, argv);
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    Usage(std::cout);
    return 0;
  }
  QCoreApplication app(argc, argv);
  try {
    const TCommandLine line = Parse(argc, argv);
    if (command == "--status") return Status(line.Flag("--json"));
    if (command == "--sync-now") return SyncNow();
    if (command == "--set-database") return SetDatabase(line);
    if (command == "--set-cluster") return SetCluster(line);
    if (command == "--auto-upload") return AutoUpload(line);
    if (command == "--set-heartbeat") return SetHeartbeat(line);
    return Resync(line);
  } catch (const EUsage& e) {
    // The reason alone: under forty lines of usage it would scroll away.
    std::cerr << "shelfsync: " << e.what() << "\nTry 'shelfsync --help' for more information.\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "shelfsync: " << e.what() << '\n';
    return 1;
  }
}
