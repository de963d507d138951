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
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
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

// A stored value with control characters (an identifier written before they were
// refused, or by other software) is shown by plain --status as escapes: an escape
// sequence sent raw could clear the terminal or forge the lines around it.
TEST_F(ShelfsyncCli, StatusShowsControlCharactersAsEscapes) {
  SqliteFile(home_ / "library.db").Exec("update SystemRul set Content='G1'||char(27)||'[2J'||char(27)||'[H' where SystemCode=15");
  SqliteFile(home_ / "library.db").Exec("update SystemRul set Content='http://x/'||char(10)||'运行中：是' where SystemCode=14");
  ProcessResult r = Shelfsync({"--status"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\n本馆ID：G1\\x1b[2J\\x1b[H\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n中心地址：http://x/\\n运行中：是\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  r = Shelfsync({"--status", "--json"});
  EXPECT_NE(r.out.find("\"group_id\":\"G1\\u001b[2J\\u001b[H\""), std::string::npos) << r.out;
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
      // The reason and where the usage is, not forty lines of usage that scroll it away.
      {"unknown option", {"--bogus"}, [](Setup&) {}, 2, "",
       "shelfsync: 未知的选项 --bogus\nTry 'shelfsync --help' for more information.\n"},
      {"two switches", {"--status", "--sync-now"}, [](Setup&) {}, 2, "",
       "shelfsync: 多余的参数 --sync-now\nTry 'shelfsync --help' for more information.\n"},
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
    if (c.exitCode == 2) {
      EXPECT_EQ(r.err, expand(c.err));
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

// Headless, the start says where the program works and when its first round
// comes. Started without XDG_RUNTIME_DIR (su, sudo, a container), it says nothing
// of it and leaves nothing in the temporary folder: Qt's runtime-USER stayed there,
// owned by an account a purge then removed.
TEST_F(ShelfsyncCli, HeadlessStartSaysWhereAndWhenAndLeavesNoRuntimeFolder) {
  TempDir tmp;
  const std::string err = (home_ / "err.txt").string();
  const std::string program = std::string(TEST_BIN_DIR) + "/shelfsync";
  std::vector<std::string> env = {"SHELFSYNC_HOME=" + home_.path().string(), "TMPDIR=" + tmp.path().string(),
                                  "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen"};
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const char* argv[] = {program.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  const auto before = std::chrono::system_clock::now();
  for (int i = 0; i < 400 && ReadBytes(err).find("第一次在") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string said = ReadBytes(err);
  // The first round, 120 seconds on, as the local clock shows it.
  const std::time_t first = std::chrono::system_clock::to_time_t(before + std::chrono::seconds(120));
  char at[16];
  std::strftime(at, sizeof at, "%H:%M:", std::localtime(&first));
  EXPECT_NE(said.find("shelfsync 在后台运行，程序目录 " + home_.path().string() + "；每 120 秒同步一次，第一次在 " + at),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("XDG_RUNTIME_DIR"), std::string::npos) << said;
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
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
      // Enabled, but where systemd does not run nothing can start it: said, and what instead.
      {{"-install"}, 0, true, "服务 TessalyServer 已安装并设为开机启动",
       "注意：systemd 没有运行（在容器或 chroot 中？），服务在这里无法启动。请不经 systemd 直接运行 shelfsync"},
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

// Where systemd runs, -install says nothing more; -install by anyone but root on
// the machine itself is refused before anything is tried; and the service run
// without systemd says what to do instead of "systemctl start".
TEST_F(ShelfsyncCli, InstallSaysWhatSystemdAndRootAllow) {
  std::filesystem::create_directories(home_ / "root/run/systemd/system");
  ProcessResult r = Shelfsync({"-install", "-silent"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("systemd 没有运行"), std::string::npos) << r.err;
  std::filesystem::remove_all(home_ / "root/run");
  std::string unit = ReadBytes(UnitFile(home_));
  unit.insert(unit.find("[Service]\n") + 10, "User=" + std::string(getpwuid(geteuid())->pw_name) + "\n");
  WriteBytes(UnitFile(home_), unit);
  r = Shelfsync({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("服务进程无法连接到服务管理器：systemd 没有运行（在容器或 chroot 中？）。请不经 systemd 直接运行 shelfsync"),
            std::string::npos)
      << r.err;

  if (geteuid() != 0) return;  // the rest is another user's view
  for (const std::string command : {"-install", "-uninstall"}) {
    ProcessOptions options;
    options.env = {{"SHELFSYNC_HOME", home_.path().string()}, {"SHELFSYNC_SYSTEM_ROOT", ""}};
    r = RunProcess("/usr/bin/setpriv",
                   {"--reuid=65534", "--regid=65534", "--clear-groups", std::string(TEST_BIN_DIR) + "/shelfsync", command},
                   options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("服务需要 root 权限：请用 sudo shelfsync " + command), std::string::npos) << r.err;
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

namespace {

// Runs a program of the build as another user: `uid`, with the supplementary
// groups `groups` (none: none).
ProcessResult RunAs(uid_t uid, const std::string& groups, const std::string& program,
                    const std::vector<std::string>& args, const std::filesystem::path& home,
                    const std::string& input = "") {
  std::vector<std::string> all = {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                                  groups.empty() ? "--clear-groups" : "--groups=" + groups,
                                  std::string(TEST_BIN_DIR) + "/" + program};
  all.insert(all.end(), args.begin(), args.end());
  ProcessOptions options;
  options.env = {{"SHELFSYNC_HOME", home.string()}};
  options.input = input;
  return RunProcess("/usr/bin/setpriv", all, options);
}

std::string ModeAndGroup(const std::filesystem::path& file) {
  struct stat st {};
  if (lstat(file.c_str(), &st) != 0) return "missing";
  char text[32];
  std::snprintf(text, sizeof text, "%04o %u", static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(st.st_gid));
  return text;
}

}  // namespace

// Two members of the group that shares the program folder work in turn, as the
// staff of a library do on one host: every file either makes there (the library
// sample-library makes, the settings, the key, the lock, SQLite's log files) stays
// writable for the other. A library file a member cannot write is named as such
// before anything is tried, and leaves no log files behind; a user outside the
// group is told the folder cannot be read and by whom it can, and is never told
// that a copy runs.
TEST(ShelfsyncCliShared, StaffTakeTurnsInAFolderTheirGroupShares) {
  if (geteuid() != 0) GTEST_SKIP() << "other users are played with setpriv, as root";
  constexpr uid_t kAlice = 60001, kBob = 60002, kOutsider = 60003;
  constexpr gid_t kStaff = 60000;
  const std::string staff = std::to_string(kStaff);
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  const std::filesystem::path shared = dir / "shared";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(chown(shared.c_str(), 0, kStaff), 0);
  ASSERT_EQ(chmod(shared.c_str(), 02770), 0);
  TClusterCenter center;
  center.SetCredentials("G1", "secret");

  ProcessResult r = RunAs(kAlice, staff, "sample-library", {"--rows", "2", (shared / "library.db").string()}, shared);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ModeAndGroup(shared / "library.db"), "0660 " + staff);
  r = RunAs(kAlice, staff, "shelfsync", {"--set-database", "--provider", "sqlite", "--database", "library.db"}, shared);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = RunAs(kBob, staff, "shelfsync", {"--set-cluster", center.Url(), "G1", "--password-stdin"}, shared, "secret\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = RunAs(kBob, staff, "shelfsync", {"--sync-now"}, shared);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("，待上传 0 行\n"), std::string::npos) << r.out;
  r = RunAs(kAlice, staff, "shelfsync", {"--auto-upload", "off"}, shared);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = RunAs(kAlice, staff, "shelfsync", {"--status"}, shared);
  EXPECT_EQ(r.out.rfind("数据库：已连接\n", 0), 0u) << r.out;
  for (const auto& entry : std::filesystem::directory_iterator(shared)) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::string mode = ModeAndGroup(entry.path());
    EXPECT_TRUE((std::stoi(mode.substr(0, 4), nullptr, 8) & 0060) == 0060) << mode;
    EXPECT_EQ(mode.substr(5), staff);
  }

  // A library one member left readable only to the others: named, nothing tried,
  // and no log file is left that only this member could write.
  ASSERT_EQ(chown((shared / "library.db").c_str(), kAlice, kStaff), 0);
  ASSERT_EQ(chmod((shared / "library.db").c_str(), 0644), 0);
  const auto files = [&] {
    std::string listing;
    for (const auto& entry : std::filesystem::directory_iterator(shared)) {
      struct stat st {};
      lstat(entry.path().c_str(), &st);
      listing += entry.path().filename().string() + " " + ModeAndGroup(entry.path()) + " " + std::to_string(st.st_uid) + "\n";
    }
    return listing;
  };
  const std::string before = files();
  r = RunAs(kBob, staff, "shelfsync", {"--sync-now"}, shared);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("数据库文件 " + (shared / "library.db").string() + " 对当前用户 60002 只读（属于用户 60001、组 " +
                       staff + "，权限 0644）"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(files(), before);

  r = RunAs(kOutsider, "", "shelfsync", {"--status"}, shared);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.rfind("数据库：未连接（程序目录 " + shared.string() + " 当前用户 60003 无法读取：只有用户 root 和组 " + staff +
                            " 的成员可以（权限 2770）",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("\n运行中：无法得知（当前用户无法读取程序目录）\n"), std::string::npos) << r.out;
  r = RunAs(kOutsider, "", "shelfsync", {"--status", "--json"}, shared);
  EXPECT_NE(r.out.find("\"pid\":null"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"running\":null"), std::string::npos) << r.out;
}

// A library that another program holds locked, or that cannot be opened in a
// folder this user may not write, is said to be that, with the driver's own reason
// and, for a lock, the process the system names: it is no "不是 SQLite 数据库".
TEST(ShelfsyncCliShared, ALockedOrUnreadableLibraryIsSaidToBeThat) {
  ShelfsyncHome home;
  CreateSampleLibrary(home / "library.db", {2, 0, 0, 0, 0, 0});
  WriteSqliteDataSetIni(home.path(), "library.db");
  // Another program's write in progress, in the rollback journal mode the library
  // software keeps, holds the file against every reader.
  const std::string held = (home / "held").string();
  const std::string script =
      "import sqlite3, sys, time\n"
      "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
      "c.execute('pragma journal_mode=delete')\n"
      "c.execute('begin exclusive')\n"
      "c.execute('delete from DataChange')\n"
      "open(sys.argv[2], 'w').close()\n"
      "time.sleep(60)\n";
  const std::string library = (home / "library.db").string();
  const char* argv[] = {"/usr/bin/python3", "-c", script.c_str(), library.c_str(), held.c_str(), nullptr};
  pid_t holder = 0;
  ASSERT_EQ(posix_spawn(&holder, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  for (int i = 0; i < 200 && !std::filesystem::exists(held); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(std::filesystem::exists(held));
  const std::string locked = "数据库文件 " + library + " 被进程 " + std::to_string(holder) + "（python3）锁住，等了 5 秒仍未放开：";
  // Side by side: each waits out the driver's bound on a lock.
  auto setDatabase = std::async(std::launch::async, [] {
    return RunProcess(std::string(TEST_BIN_DIR) + "/shelfsync", {"--set-database", "--provider", "sqlite", "--database",
                                                                 "library.db"},
                      {{"SHELFSYNC_HOME", std::getenv("SHELFSYNC_HOME")}});
  });
  const ProcessResult status =
      RunProcess(std::string(TEST_BIN_DIR) + "/shelfsync", {"--status"}, {{"SHELFSYNC_HOME", home.path().string()}});
  const ProcessResult set = setDatabase.get();
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  // Back to the write-ahead log the program's own connections keep, its delete rolled back.
  SqliteFile(home / "library.db").Exec("pragma journal_mode=WAL");
  EXPECT_EQ(status.exitCode, 1);
  EXPECT_EQ(status.out.rfind("数据库：未连接（" + locked, 0), 0u) << status.out;
  EXPECT_NE(status.out.find("database is locked"), std::string::npos) << status.out;
  EXPECT_EQ(set.exitCode, 1);
  EXPECT_EQ(set.err.rfind("无法链接到目标数据库！\n" + locked, 0), 0u) << set.err;

  if (geteuid() != 0) return;  // the rest is another user's view
  // A library with a write-ahead log, in a folder that user may read but not write:
  // even reading it makes a file there.
  ASSERT_EQ(chmod(home.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(library.c_str(), 0644), 0);
  ASSERT_EQ(chmod((home / "DataSet.ini").c_str(), 0644), 0);
  const ProcessResult r = RunAs(65534, "", "shelfsync", {"--status"}, home.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.rfind("数据库：未连接（无法读取数据库文件 " + library + "：", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("而目录 " + home.path().string() + " 对当前用户 nobody 不可写：属于用户 root、组 root，权限 0755"),
            std::string::npos)
      << r.out;
  chmod(home.path().c_str(), 0700);
}
