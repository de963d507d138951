// The headless switches of shelfsync, run as a program against a SQLite library
// and the local cluster center.
#include "Process.h"
#include "SampleLibrary.h"
#include "ShelfsyncHome.h"
#include "SqliteFile.h"
#include "TClusterCenter.h"
#include "obscura/Obscura.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

namespace {

class ShelfsyncCli : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateSampleLibrary(home_ / "library.db", {12, 3, 0, 0, 0, 0});
    WriteSqliteDataSetIni(home_.path(), "library.db");
    SqliteFile(home_ / "library.db").AddClusterRows(center_.Url(), "G1", "s3cr3t-code");
  }
  ProcessResult Shelfsync(const std::vector<std::string>& args) {
    return RunProcess(std::string(TEST_BIN_DIR) + "/shelfsync", args, {{"SHELFSYNC_HOME", home_.path().string()}});
  }

  ShelfsyncHome home_;
  TClusterCenter center_;
};

}  // namespace

TEST_F(ShelfsyncCli, SyncNowUploadsEverythingAndSaysSo) {
  ProcessResult r = Shelfsync({"--sync-now"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "已发送 3 批，已上传 15 行，待上传 0 行\n");
  EXPECT_EQ(r.err, "");
  r = Shelfsync({"--sync-now"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "已发送 0 批，已上传 0 行，待上传 0 行\n");
}

TEST_F(ShelfsyncCli, SyncNowThatLeavesRowsExitsWithOne) {
  center_.SetUploadAnswers({TCenterAnswer::Token(""), TCenterAnswer::Refusal()});
  ProcessResult r = Shelfsync({"--sync-now"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "已发送 1 批，已上传 10 行，待上传 5 行\n");
  EXPECT_EQ(r.err, "集群中心没有接受这批数据（ChangeId 至 12），回答：\"校验失败\"\n");
}

TEST_F(ShelfsyncCli, StatusShowsSettingsButNeverTheCheckCode) {
  ProcessResult r = Shelfsync({"--status"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Nothing runs and nothing has: the state's lines say so.
  EXPECT_EQ(r.out, "数据库：已连接\nDataChange 表：有\n中心地址：" + center_.Url() +
                       "\n本馆ID：G1\n自动上传：开\n待上传：15 行\n最早待上传：未知\n运行中：否\n上次同步：无\n"
                       "上次结果：无\n上次成功：无\n上次上传：无\n上次失败：无\n连续失败：0 次\n下次同步：无\n");
  EXPECT_EQ((r.out + r.err).find("s3cr3t"), std::string::npos);
  EXPECT_TRUE(center_.Requests().empty());
}

// --status only looks: the library is opened read-only, and what is no SQLite
// file is refused with the reason, changed in nothing. SQLite itself took a device
// for an empty database ("数据库：已连接") and made an empty file one of 4 KB; a
// pipe held it for good.
TEST_F(ShelfsyncCli, StatusLooksAndWritesNothing) {
  const std::string library = ReadBytes(home_ / "library.db");
  ProcessResult r = Shelfsync({"--status"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReadBytes(home_ / "library.db"), library);

  WriteBytes(home_ / "empty.db", "");
  ASSERT_EQ(mkfifo((home_ / "pipe.db").c_str(), 0600), 0);
  const std::string home = home_.path().string();
  const std::string notAFile = " 不是普通文件（是设备、管道或套接字），不是 SQLite 数据库";
  struct Case {
    std::string file, why;
  } cases[] = {
      {"/dev/zero", "数据库文件 /dev/zero" + notAFile},
      {"/dev/null", "数据库文件 /dev/null" + notAFile},
      {"/dev/urandom", "数据库文件 /dev/urandom" + notAFile},
      {"pipe.db", "数据库文件 " + home + "/pipe.db" + notAFile},
      {"empty.db", "数据库文件 " + home + "/empty.db 是空的，不是 SQLite 数据库"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteBytes(home_ / "DataSet.ini", "[Connection]\r\nProvider=SQLite\r\nDataBase Name=" + c.file + "\r\n");
    r = Shelfsync({"--status"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.rfind("数据库：未连接（" + c.why + "）\n", 0), 0u) << r.out;
  }
  EXPECT_EQ(std::filesystem::file_size(home_ / "empty.db"), 0u);
  EXPECT_FALSE(std::filesystem::exists(home_ / "empty.db-wal"));
}

// The state file as --status finds it: a named pipe put there is refused at once
// (it held --status in open() for good), and a time in it that cannot be read is
// said to be so, not taken for none.
TEST_F(ShelfsyncCli, StatusOfAStateFileThatIsNoFileOrHoldsWhatCannotBeRead) {
  const std::filesystem::path state = home_ / "SyncState.json";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string line;                           // in --status
    std::function<void(const QJsonObject&)> json;  // of --status --json
  } cases[] = {
      {"a named pipe", [&] { ASSERT_EQ(mkfifo(state.c_str(), 0600), 0); },
       "运行状态：" + state.string() + " 不是普通文件，没有读取\n",
       [&](const QJsonObject& o) {
         EXPECT_EQ(o["state_error"].toString().toStdString(), state.string() + " 不是普通文件，没有读取");
         EXPECT_TRUE(o["last_failure"].isNull());
       }},
      {"a failure in the year 10000",
       [&] {
         WriteBytes(state, R"({"last_outcome":"failure","last_failure":{"at":"10000-01-01T00:00:00+08:00","cause":"c"}})");
       },
       "上次失败：时间无法读取（10000-01-01T00:00:00+08:00），c\n",
       [](const QJsonObject& o) {
         EXPECT_EQ(o["last_failure"].toObject()["at"].toString().toStdString(), "unreadable: 10000-01-01T00:00:00+08:00");
         EXPECT_TRUE(o["state_error"].isNull());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(state);
    c.make();
    // Bounded from outside: a --status that waits is ended, and fails here.
    const auto status = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"20", std::string(TEST_BIN_DIR) + "/shelfsync"});
      return RunProcess("/usr/bin/timeout", args, {{"SHELFSYNC_HOME", home_.path().string()}});
    };
    const ProcessResult plain = status({"--status"});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_NE(plain.out.find(c.line), std::string::npos) << plain.out;
    const ProcessResult json = status({"--status", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out));
    ASSERT_TRUE(doc.isObject()) << json.out;
    c.json(doc.object());
  }
}

// The library file replaced while --sync-now uploads (put in place as the center
// takes the first batch): the round fails and says why, the batch is not deleted
// from a file that is no longer the library, and the new file stays readable, with
// no log of the old one left beside it to read as its own. The next round
// connects to the new file.
TEST_F(ShelfsyncCli, SyncNowWhoseLibraryIsReplacedMeanwhileFailsAndLeavesTheNewFileWhole) {
  CreateSampleLibrary(home_ / "new.db", {0, 2, 0, 0, 0, 0});
  SqliteFile(home_ / "new.db").AddClusterRows(center_.Url(), "G1", "s3cr3t-code");
  std::atomic<bool> replaced{false};
  center_.OnRequest([&](const TCenterRequest& request) {
    if (request.Method == "POST" && !replaced.exchange(true))
      std::filesystem::rename(home_ / "new.db", home_ / "library.db");
  });
  ProcessResult r = Shelfsync({"--sync-now"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("数据库文件 " + (home_ / "library.db").string() +
                       " 已不是连接时打开的那个文件（被替换、移走或删除），连接已断开"),
            std::string::npos)
      << r.err;
  size_t posts = 0;
  for (const TCenterRequest& request : center_.Requests()) posts += request.Method == "POST";
  EXPECT_EQ(posts, 1u);
  {
    SqliteFile now(home_ / "library.db");
    EXPECT_EQ(now.Rows("pragma integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(now.Value("select count(*) from DataChange"), "2");
  }
  r = Shelfsync({"--sync-now"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "已发送 1 批，已上传 2 行，待上传 0 行\n");
}

TEST_F(ShelfsyncCli, OneCopyAtATime) {
  const int fd = open((home_ / "SCKTSRVR.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  ProcessResult r = Shelfsync({"--sync-now"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("数据服务程序不可重复开启"), std::string::npos);
  EXPECT_TRUE(center_.Requests().empty());
  EXPECT_EQ(Shelfsync({"--status"}).exitCode, 0);  // looking is allowed
  close(fd);
}

// Every way --sync-now and --status end, as an operator meets them: the exit
// status (0 done, 1 not done with the reason on standard error, 2 wrong usage)
// and what is said. Each case has a library of 15 pending rows and a center of
// its own.
TEST(ShelfsyncCliStatuses, ExitStatuses) {
  struct Setup {
    ShelfsyncHome& home;
    TClusterCenter& center;
    void Rul(int code, const std::string& content) {
      SqliteFile(home / "library.db").Exec("update SystemRul set Content=? where SystemCode=?", {content, code});
    }
    void DataSet(const std::string& text) { WriteBytes(home / "DataSet.ini", text); }
    std::map<std::string, std::string> Env;  // of the program, besides SHELFSYNC_HOME
  };
  const auto sqlite = [](const std::string& file) {
    return "[Connection]\r\nProvider=SQLite\r\nDataBase Name=" + file + "\r\n";
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(Setup&)> arrange;
    int exitCode;
    std::string out, err;  // pieces of standard output and error; %URL% is the center's address
  } cases[] = {
      {"sync-now, everything uploaded", {"--sync-now"}, [](Setup&) {}, 0, "已发送 3 批，已上传 15 行，待上传 0 行\n", ""},
      {"sync-now, center unreachable", {"--sync-now"}, [](Setup& s) { s.center.Stop(); }, 1,
       "已发送 0 批，已上传 0 行，待上传 15 行\n", "无法连接集群中心 %URL%：连接被拒绝\n"},
      {"sync-now, center takes the connection and never answers", {"--sync-now"},
       [](Setup& s) {
         s.center.SetLoginAnswer(TCenterAnswer::Token("late").Delayed(60000));
         s.Env["SHELFSYNC_HTTP_TIMEOUT_MS"] = "1000";
       },
       1, "已发送 0 批，已上传 0 行，待上传 15 行\n", "集群中心 %URL%：服务器接受了连接，但在 1 秒内没有回答\n"},
      {"sync-now, check code and group that a query must encode", {"--sync-now"},
       [](Setup& s) {
         s.Rul(15, "G&Pw=1");
         s.Rul(16, "a+b&Pw=c %2B");
         s.center.SetCredentials("G&Pw=1", "a+b&Pw=c %2B");
       },
       0, "已发送 3 批，已上传 15 行，待上传 0 行\n", ""},
      {"sync-now, check code refused", {"--sync-now"}, [](Setup& s) { s.center.SetLoginAnswer(TCenterAnswer::Refusal()); },
       1, "待上传 15 行", "集群中心 %URL% 拒绝登录：校验失败\n"},
      {"sync-now, login answered with an error status", {"--sync-now"},
       [](Setup& s) { s.center.SetLoginAnswer(TCenterAnswer::ErrorStatus(503)); }, 1, "待上传 15 行",
       "集群中心 %URL% 拒绝登录：HTTP 状态 503\n"},
      {"sync-now, automatic upload off", {"--sync-now"}, [](Setup& s) { s.Rul(19, "0"); }, 1, "待上传 15 行",
       "自动上传已关闭（SystemRul 第 19 行不是 1）\n"},
      {"sync-now, no center address", {"--sync-now"}, [](Setup& s) { s.Rul(14, "Http://"); }, 1, "待上传 15 行",
       "没有设置中心地址（SystemRul 第 14 行）\n"},
      {"sync-now, no token", {"--sync-now"}, [](Setup& s) { s.center.SetLoginAnswer(TCenterAnswer::Token("")); }, 1,
       "待上传 15 行", "没有登录令牌"},
      {"sync-now, a batch refused", {"--sync-now"},
       [](Setup& s) { s.center.SetUploadAnswer(TCenterAnswer::QuotedError("数据格式错误")); }, 1,
       "已发送 0 批，已上传 0 行，待上传 15 行\n", "集群中心没有接受这批数据（ChangeId 至 10），回答：\"数据格式错误\"\n"},
      {"sync-now, a batch failed", {"--sync-now"},
       [](Setup& s) { s.center.SetUploadAnswer(TCenterAnswer::ErrorStatus(500)); }, 1, "待上传 15 行",
       "上传失败（ChangeId 至 10）：HTTP 状态 500；这批数据的文档在 LS2.xml\n"},
      {"sync-now, no DataChange table", {"--sync-now"},
       [](Setup& s) { SqliteFile(s.home / "library.db").Exec("drop table DataChange"); }, 1, "待上传 行数未知\n",
       "数据库中没有 DataChange 表，无法同步\n"},
      {"sync-now, no DataSet.ini", {"--sync-now"}, [](Setup& s) { std::filesystem::remove(s.home / "DataSet.ini"); }, 1,
       "待上传 行数未知\n", "连接数据库失败，请检查数据库配置！\n数据库没有连接：没有数据库配置文件 %HOME%/DataSet.ini\n"},
      {"status", {"--status"}, [](Setup&) {}, 0, "数据库：已连接\nDataChange 表：有\n", ""},
      {"status, no DataSet.ini", {"--status"}, [](Setup& s) { std::filesystem::remove(s.home / "DataSet.ini"); }, 1,
       "数据库：未连接（没有数据库配置文件 %HOME%/DataSet.ini）\n", ""},
      {"status, no database file", {"--status"}, [&](Setup& s) { s.DataSet(sqlite("none.db")); }, 1,
       "数据库：未连接（数据库文件 %HOME%/none.db 不存在）\n", ""},
      {"status, a file that is no database", {"--status"},
       [&](Setup& s) {
         WriteBytes(s.home / "junk.db", std::string(4096, 'Z'));
         s.DataSet(sqlite("junk.db"));
       },
       1, "数据库：未连接（文件 %HOME%/junk.db 不是 SQLite 数据库）\n", ""},
      {"status, a folder for the database", {"--status"},
       [&](Setup& s) {
         std::filesystem::create_directory(s.home / "folder.db");
         s.DataSet(sqlite("folder.db"));
       },
       1, "数据库：未连接（数据库文件 %HOME%/folder.db 是一个目录）\n", ""},
      {"status, a SQL Server that does not answer", {"--status"},
       [](Setup& s) {
         s.DataSet("[Connection]\r\nServer Name=127.0.0.1,1\r\nUser Name=sa\r\nPassword=" +
                   obscura::GetPassword("Geheim-42") + "\r\n");
       },
       1, "数据库：未连接（无法连接数据库：", ""},
      {"status, a missing program folder", {"--status"},
       [](Setup& s) { setenv("SHELFSYNC_HOME", (s.home / "gone").c_str(), 1); }, 1,
       "数据库：未连接（程序目录 %HOME%/gone 不存在）\n", ""},
      {"help", {"--help"}, [](Setup&) {}, 0, "Usage: shelfsync [--sync-now | --status [--json] | --help | -h]\n", ""},
      {"-h", {"-h"}, [](Setup&) {}, 0, "Usage: shelfsync", ""},
      {"unknown option", {"--bogus"}, [](Setup&) {}, 2, "", "shelfsync: 未知的选项 --bogus\nUsage: shelfsync"},
      {"two switches", {"--status", "--sync-now"}, [](Setup&) {}, 2, "", "shelfsync: 多余的参数 --sync-now\nUsage:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShelfsyncHome home;
    TClusterCenter center;
    const std::string url = center.Url();
    CreateSampleLibrary(home / "library.db", {12, 3, 0, 0, 0, 0});
    WriteSqliteDataSetIni(home.path(), "library.db");
    SqliteFile(home / "library.db").AddClusterRows(url, "G1", "s3cr3t-code");
    Setup setup{home, center, {}};
    c.arrange(setup);
    setup.Env["SHELFSYNC_HOME"] = std::getenv("SHELFSYNC_HOME");
    const ProcessResult r = RunProcess(std::string(TEST_BIN_DIR) + "/shelfsync", c.args, {setup.Env});
    const auto expand = [&](std::string text) {
      for (const auto& [key, value] : {std::pair<std::string, std::string>{"%URL%", url}, {"%HOME%", home.path().string()}})
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key)) text.replace(at, key.size(), value);
      return text;
    };
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_NE(r.out.find(expand(c.out)), std::string::npos) << r.out;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(expand(c.err)), std::string::npos) << r.err;
    }
    for (const char* secret : {"s3cr3t", "Geheim"}) EXPECT_EQ((r.out + r.err).find(secret), std::string::npos);
  }
}

TEST_F(ShelfsyncCli, RunsUntilTerminated) {
  setenv("SHELFSYNC_HOME", home_.path().c_str(), 1);
  const std::string program = std::string(TEST_BIN_DIR) + "/shelfsync";
  const char* argv[] = {program.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // Once it holds the instance lock, a second copy is refused.
  const int fd = open((home_ / "SCKTSRVR.lock").c_str(), O_RDWR | O_CREAT, 0600);
  for (int i = 0; i < 200 && flock(fd, LOCK_EX | LOCK_NB) == 0; ++i) {
    flock(fd, LOCK_UN);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  close(fd);
  const ProcessResult second = Shelfsync({});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_NE(second.err.find("数据服务程序不可重复开启"), std::string::npos);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(center_.Requests().empty());  // the first tick is 120 seconds away
}

namespace {

std::filesystem::path UnitFile(const ShelfsyncHome& home) {
  return home / "root/etc/systemd/system/TessalyServer.service";
}
std::filesystem::path WantsLink(const ShelfsyncHome& home) {
  return home / "root/etc/systemd/system/multi-user.target.wants/TessalyServer.service";
}

// Holds the instance lock as a running copy does.
class HeldLock {
 public:
  explicit HeldLock(const std::filesystem::path& home) : fd_(open((home / "SCKTSRVR.lock").c_str(), O_RDWR | O_CREAT, 0600)) {
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { close(fd_); }

 private:
  int fd_;
};

}  // namespace

TEST_F(ShelfsyncCli, SecondCopyOfTheProgramSaysSoAndEnds) {
  HeldLock lock(home_.path());
  const ProcessResult r = Shelfsync({});
  EXPECT_EQ(r.exitCode, 1);
  // No display here: the box goes to standard error instead of waiting.
  EXPECT_NE(r.err.find("TessalyServer: 数据服务程序不可重复开启"), std::string::npos) << r.err;
}

TEST_F(ShelfsyncCli, InstallAndUninstallTheUnitBesideARunningCopy) {
  HeldLock lock(home_.path());  // an install run does not need the lock
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    bool installed;
    std::string out, err;
  } cases[] = {
      {{"-install"}, 0, true, "服务 TessalyServer 已安装并设为开机启动", ""},
      {{"/UNINSTALL"}, 0, false, "服务 TessalyServer 已卸载", ""},
      {{"/uninstall"}, 1, false, "", "服务 TessalyServer.service 未安装"},
      {{"/INSTALL", "-silent"}, 0, true, "", ""},
      {{"-UnInstall", "/SILENT"}, 0, false, "", ""},
      {{"-InStAlL", "\\silent"}, 0, true, "已安装", ""},  // SILENT after a backslash is not SILENT
      {{"-uninstall", "-silent"}, 0, false, "", ""},
      // After a backslash INSTALL picks service mode and skips the lock, but installs
      // nothing: the service run then finds no service manager.
      {{"\\INSTALL"}, 1, false, "", "服务进程无法连接到服务管理器"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const ProcessResult r = Shelfsync(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(std::filesystem::exists(UnitFile(home_)), c.installed);
    EXPECT_EQ(std::filesystem::is_symlink(WantsLink(home_)), c.installed);  // enabled
    EXPECT_EQ(r.out.empty(), c.out.empty()) << r.out;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("不可重复开启"), std::string::npos) << r.err;
  }
}

TEST_F(ShelfsyncCli, InstalledUnitPassesSystemdVerification) {
  ASSERT_EQ(Shelfsync({"-install", "-silent"}).exitCode, 0);
  const std::string unit = ReadBytes(UnitFile(home_));
  EXPECT_NE(unit.find("Type=notify\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("ExecStart=\"" + std::string(TEST_BIN_DIR) + "/shelfsync\"\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("WorkingDirectory=" + home_.path().string() + "\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("Environment=\"SHELFSYNC_HOME=" + home_.path().string() + "\"\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("After=network-online.target\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("WatchdogSec=300\n"), std::string::npos) << unit;
  const ProcessResult r = RunProcess("/usr/bin/systemd-analyze", {"verify", UnitFile(home_).string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "");
}

// As the unit's account, under a service manager: ready once the upload thread
// exists, stopping at SIGTERM.
TEST_F(ShelfsyncCli, ServiceRunReportsReadinessToTheServiceManager) {
  ASSERT_EQ(Shelfsync({"-install", "-silent"}).exitCode, 0);
  // Started as the account the tests run as.
  std::string unit = ReadBytes(UnitFile(home_));
  unit.insert(unit.find("[Service]\n") + 10, "User=" + std::string(getpwuid(geteuid())->pw_name) + "\n");
  WriteBytes(UnitFile(home_), unit);
  EXPECT_EQ(Shelfsync({}).exitCode, 1);  // the service run itself needs a service manager

  const std::string socketPath = (home_ / "notify.sock").string();
  const int manager = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(manager, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  timeval wait{20, 0};
  setsockopt(manager, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  auto notice = [&] {
    char buf[512];
    const ssize_t n = recv(manager, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, n) : std::string("<nothing>");
  };

  ScopedEnv home("SHELFSYNC_HOME", home_.path().string());
  ScopedEnv notify("NOTIFY_SOCKET", socketPath);
  const std::string program = std::string(TEST_BIN_DIR) + "/shelfsync";
  const char* argv[] = {program.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  EXPECT_EQ(notice().substr(0, 8), "READY=1\n");
  // The upload thread names itself as it starts: it is there long before the
  // scheduler's first tick.
  bool uploadThread = false;
  for (int i = 0; i < 200 && !uploadThread; ++i) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
      uploadThread |= ReadBytes(task.path() / "comm") == "ThreadGroup\n";
    if (!uploadThread) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(uploadThread);
  EXPECT_TRUE(std::filesystem::exists(home_ / "TessalyServer.sock"));
  kill(pid, SIGTERM);
  EXPECT_EQ(notice(), "STOPPING=1");
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(manager);
  EXPECT_TRUE(center_.Requests().empty());
}

// A program folder the user may not write is said to be one, and which; it is no
// sign of another copy.
TEST(ShelfsyncCliFolder, UnwritableProgramFolderIsNamed) {
  ShelfsyncHome home;
  ASSERT_EQ(chmod(home.path().c_str(), 0555), 0);
  // Root writes anywhere: the program then runs as nobody, who may enter the folder
  // but not write it.
  const bool root = geteuid() == 0;
  const std::string said = "程序目录 " + home.path().string() + " 无法写入，不能创建锁文件 SCKTSRVR.lock：Permission denied\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {{{}, "TessalyServer: " + said}, {{"--sync-now"}, "shelfsync: " + said}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "program" : c.args.front());
    std::vector<std::string> args = c.args;
    if (root) args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", std::string(TEST_BIN_DIR) + "/shelfsync"});
    const ProcessResult r = RunProcess(root ? "/usr/bin/setpriv" : std::string(TEST_BIN_DIR) + "/shelfsync", args,
                                       {{"SHELFSYNC_HOME", home.path().string()}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("不可重复开启"), std::string::npos) << r.err;
  }
  chmod(home.path().c_str(), 0700);
}
