// shelfsync's commands beside a running copy, as an administrator meets them: the
// tray program running headless (or the service, under a notify socket of the
// test's) in a program folder with a sample SQLite library, the local cluster
// center up, down or refusing, and the commands run as programs beside it.
#include "NotifySocket.h"
#include "Process.h"
#include "RunningShelfsync.h"
#include "SampleLibrary.h"
#include "ShelfsyncHome.h"
#include "SqliteFile.h"
#include "TClusterCenter.h"
#include "TLocalRequest.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

namespace {

class RunningCopy : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }

  // A new program folder and center: 12 books and 3 periodicals pending, the
  // cluster rows naming the center.
  void Fresh() {
    center_.reset();
    home_.reset();
    home_ = std::make_unique<ShelfsyncHome>();
    center_ = std::make_unique<TClusterCenter>();
    CreateSampleLibrary(Home() / "library.db", {12, 3, 0, 0, 0, 0});
    WriteSqliteDataSetIni(Home(), "library.db");
    SqliteFile(Home() / "library.db").AddClusterRows(center_->Url(), "G1", "secret");
    center_->SetCredentials("G1", "secret");
  }
  const std::filesystem::path& Home() const { return home_->path(); }

  ProcessResult Shelfsync(const std::vector<std::string>& args, const std::string& input = "") {
    ProcessOptions options;
    options.env = {{"SHELFSYNC_HOME", Home().string()}};
    options.input = input;
    return RunProcess(std::string(TEST_BIN_DIR) + "/shelfsync", args, options);
  }
  QJsonObject StatusJson() {
    const ProcessResult r = Shelfsync({"--status", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;  // one object, one line
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out));
    EXPECT_TRUE(doc.isObject()) << r.out;
    return doc.object();
  }
  // A time as --status --json gives it: ISO 8601 with its offset,
  // "2026-12-17T06:23:39+08:00".
  static bool IsTime(const QJsonValue& v) {
    const QString s = v.toString();
    return s.size() == 25 && s[10] == 'T' && (s[19] == '+' || s[19] == '-') && s[22] == ':' &&
           QDateTime::fromString(s, Qt::ISODate).isValid();
  }
  size_t Posts() const {
    size_t n = 0;
    for (const TCenterRequest& r : center_->Requests()) n += r.Method == "POST";
    return n;
  }

  std::unique_ptr<ShelfsyncHome> home_;
  std::unique_ptr<TClusterCenter> center_;
};

}  // namespace

// --sync-now is run by the running copy, whose state --status --json then shows,
// with the center up, down and refusing the login.
TEST_F(RunningCopy, SyncNowAndStatusBesideIt) {
  struct Case {
    const char* name;
    std::function<void(TClusterCenter&)> arrange;
    int exitCode;
    std::string out, err;  // %URL% is the center's address
  } cases[] = {
      {"center up", [](TClusterCenter&) {}, 0, "已发送 3 批，已上传 15 行，待上传 0 行\n", ""},
      {"center down", [](TClusterCenter& c) { c.Stop(); }, 1, "已发送 0 批，已上传 0 行，待上传 15 行\n",
       "无法连接集群中心 %URL%：连接被拒绝\n"},
      {"login refused", [](TClusterCenter& c) { c.SetCredentials("G1", "other"); }, 1,
       "已发送 0 批，已上传 0 行，待上传 15 行\n", "集群中心 %URL% 拒绝登录：校验失败\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    const std::string url = center_->Url();
    c.arrange(*center_);
    RunningShelfsync copy(Home());
    ASSERT_TRUE(copy.WaitUntilListening());
    const QJsonObject before = StatusJson();
    EXPECT_TRUE(before["running"].toBool());
    EXPECT_TRUE(before["last_attempt"].isNull());  // the first tick is 120 seconds away
    EXPECT_TRUE(IsTime(before["next_attempt"]));
    EXPECT_EQ(before["pending"].toInteger(), 15);

    const ProcessResult r = Shelfsync({"--sync-now"});
    const auto expand = [&](std::string text) {
      for (size_t at; (at = text.find("%URL%")) != std::string::npos;) text.replace(at, 5, url);
      return text;
    };
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, expand(c.out));
    EXPECT_EQ(r.err, expand(c.err));
    EXPECT_EQ((r.out + r.err).find("secret"), std::string::npos);

    const QJsonObject after = StatusJson();
    EXPECT_TRUE(after["running"].toBool());
    EXPECT_EQ(after["pending"].toInteger(), c.exitCode == 0 ? 0 : 15);
    EXPECT_TRUE(IsTime(after["last_attempt"]));
    EXPECT_TRUE(IsTime(after["next_attempt"]));
    EXPECT_GT(after["next_attempt"].toString(), after["last_attempt"].toString());
    if (c.exitCode == 0) {
      EXPECT_TRUE(IsTime(after["last_success"]));
      EXPECT_TRUE(after["last_failure"].isNull());
      EXPECT_EQ(after["last_upload"].toObject()["batches"].toInteger(), 3);
      EXPECT_EQ(after["last_upload"].toObject()["rows"].toInteger(), 15);
      EXPECT_EQ(after["last_result"].toString().toStdString(), "已上传 15 行，待上传 0 行");
    } else {
      EXPECT_TRUE(after["last_success"].isNull());
      const QJsonObject failure = after["last_failure"].toObject();
      EXPECT_TRUE(IsTime(failure["at"]));
      EXPECT_EQ(failure["cause"].toString().toStdString() + "\n", expand(c.err));
    }
    // The same in Chinese lines.
    const ProcessResult lines = Shelfsync({"--status"});
    EXPECT_NE(lines.out.find("运行中：是\n"), std::string::npos) << lines.out;
    EXPECT_NE(lines.out.find(c.exitCode == 0 ? "上次上传：" : "上次失败："), std::string::npos) << lines.out;
    EXPECT_NE(lines.out.find(c.exitCode == 0 ? "，3 批，15 行\n" : "，" + expand(c.err)), std::string::npos) << lines.out;

    // Ended, it runs no more, and no next round is promised; the last ones stay.
    EXPECT_EQ(copy.Stop(), 0);
    const QJsonObject ended = StatusJson();
    EXPECT_FALSE(ended["running"].toBool());
    EXPECT_TRUE(ended["next_attempt"].isNull());
    EXPECT_EQ(ended["last_attempt"], after["last_attempt"]);
  }
}

namespace {

// A connection to the running copy's socket; -1 when it cannot be made.
int ConnectTo(const std::filesystem::path& home) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, (home / "TessalyServer.sock").c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  close(fd);
  return -1;
}

// What the copy sends on `fd` until it closes the connection; nothing more when it
// keeps it open and silent for `ms` milliseconds.
std::string Answer(int fd, int ms) {
  std::string answer;
  char buf[512];
  for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, ms) == 1;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  return answer;
}

// Has the copy closed (or answered on) this connection already?
bool Closed(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

}  // namespace

// The running copy holds no idle connection for long, nor many at once: as many
// as it serves stay open while they may still send their line, one more is told
// at once that there are too many, and those that send nothing are closed after
// the wait; then a command is served again. Idle connections once piled up by the
// ten thousand (182 MB and 100 s of processor time).
TEST_F(RunningCopy, IdleConnectionsAreFewAndShortLived) {
  RunningShelfsync copy(Home());
  ASSERT_TRUE(copy.WaitUntilListening());
  // A request sent at once is served; the probes of the wait are gone by its end.
  const int first = ConnectTo(Home());
  ASSERT_GE(first, 0);
  ASSERT_EQ(write(first, "InitWindow 0\n", 13), 13);
  EXPECT_EQ(Answer(first, 30000), "OK\n");
  close(first);

  std::vector<int> idle;
  for (int i = 0; i < TLocalRequest::kMaxConnections; ++i) idle.push_back(ConnectTo(Home()));
  const int extra = ConnectTo(Home());
  ASSERT_GE(extra, 0);
  EXPECT_EQ(Answer(extra, 30000),
            "2 运行中的 shelfsync 正在处理太多本地请求（上限 " + std::to_string(TLocalRequest::kMaxConnections) +
                " 个），请稍后再试\nexit 1\n");
  close(extra);
  for (const int fd : idle) {
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(Closed(fd)) << "cut off before the wait";
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (const int fd : idle) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    EXPECT_EQ(Answer(fd, static_cast<int>(std::max<long long>(left.count(), 0))), "") << "closed without a word";
    EXPECT_TRUE(Closed(fd)) << "still open after a minute";
    close(fd);
  }
  const ProcessResult r = Shelfsync({"--sync-now"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "已发送 3 批，已上传 15 行，待上传 0 行\n");
}

// What the setup commands store, the running copy takes at its next tick, without
// a restart; its journal (standard error, headless) says each new failure once and
// the recovery once.
TEST_F(RunningCopy, TakesTheSettingsOfTheCommandsAtItsNextTick) {
  std::filesystem::remove(Home() / "DataSet.ini");
  SqliteFile(Home() / "library.db").Exec("update SystemRul set Content='wrong' where SystemCode=16");
  RunningShelfsync copy(Home());
  ASSERT_TRUE(copy.WaitUntilListening());
  struct Step {
    std::vector<std::string> command;
    std::string input;
    int exitCode;
    std::string err;  // the start of what --sync-now then says on standard error
  } steps[] = {
      {{}, "", 1, "数据库没有连接：没有数据库配置文件"},
      {{"--set-database", "--provider", "sqlite", "--database", "library.db"}, "", 1, "集群中心 " + center_->Url() + " 拒绝登录"},
      {{"--set-cluster", center_->Url(), "G1", "--password-stdin"}, "secret\n", 0, ""},
      {{"--auto-upload", "off"}, "", 0, ""},  // nothing pending: the switch has nothing to hold back
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command.empty() ? "start" : s.command.front());
    if (!s.command.empty()) {
      const ProcessResult set = Shelfsync(s.command, s.input);
      EXPECT_EQ(set.exitCode, 0) << set.err;
    }
    const ProcessResult r = Shelfsync({"--sync-now"});
    EXPECT_EQ(r.exitCode, s.exitCode) << r.out << r.err;
    EXPECT_EQ(r.err.substr(0, s.err.size()), s.err);
  }
  EXPECT_EQ(Posts(), 3u);

  // Switched off, new rows wait; 数据同步 switches it on again, and the running copy
  // uploads the rebuilt list itself.
  SqliteFile db(Home() / "library.db");
  db.Exec("insert into DataChange(ContSouType,SouId,CmdType) values('B',1,'U')");
  EXPECT_EQ(Shelfsync({"--sync-now"}).err, "自动上传已关闭（SystemRul 第 19 行不是 1）\n");
  const ProcessResult resync = Shelfsync({"--resync", "--yes"});
  EXPECT_EQ(resync.exitCode, 0) << resync.err;
  EXPECT_EQ(resync.out, "数据同步将在后台运行，你可以继续其它操作\n");
  for (int i = 0; i < 500 && db.Value("select count(*) from DataChange") != "0"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(db.Value("select count(*) from DataChange"), "0");
  EXPECT_EQ(db.Value("select Content from SystemRul where SystemCode=19"), "1");
  EXPECT_EQ(Posts(), 6u);
  const ProcessResult last = Shelfsync({"--sync-now"});
  EXPECT_EQ(last.exitCode, 0) << last.err;
  EXPECT_EQ(last.out, "已发送 0 批，已上传 0 行，待上传 0 行\n");

  EXPECT_EQ(copy.Stop(), 0);
  const std::string journal = copy.Err();
  for (const std::string said : {"数据库没有连接：没有数据库配置文件", "拒绝登录：校验失败", "同步已恢复：已上传 15 行，待上传 0 行"}) {
    const size_t at = journal.find(said);
    EXPECT_NE(at, std::string::npos) << journal;
    EXPECT_EQ(journal.find(said, at + 1), std::string::npos) << journal;  // once
  }
  EXPECT_EQ(journal.find("secret"), std::string::npos) << journal;
}

// As the unit's account, under a service manager: the status after each round, a
// failure said once and its end once, and a watchdog fed while the event loop and
// the upload thread are alive.
TEST_F(RunningCopy, ServiceTellsSystemdItsStatusAndFeedsTheWatchdog) {
  ASSERT_EQ(Shelfsync({"-install", "-silent"}).exitCode, 0);
  const std::filesystem::path unitFile = Home() / "root/etc/systemd/system/TessalyServer.service";
  std::string unit = ReadBytes(unitFile);
  unit.insert(unit.find("[Service]\n") + 10, "User=" + std::string(getpwuid(geteuid())->pw_name) + "\n");
  WriteBytes(unitFile, unit);

  NotifySocket manager(Home() / "notify.sock");
  using Clock = NotifySocket::Clock;
  Clock::time_point posted{};
  std::mutex lock;
  center_->OnRequest([&](const TCenterRequest& r) {
    std::lock_guard guard(lock);
    if (r.Method == "POST" && posted == Clock::time_point{}) posted = Clock::now();
  });
  // One batch the center holds for four seconds; the watchdog asks for a sign of
  // life every second.
  center_->SetUploadAnswers({TCenterAnswer::Token("").Delayed(4000), TCenterAnswer::Token("")});
  RunningShelfsync copy(Home(), {{"NOTIFY_SOCKET", manager.Path()}, {"WATCHDOG_USEC", "1000000"}});
  ASSERT_TRUE(copy.WaitUntilListening());
  EXPECT_EQ(manager.WaitFor([](const auto& n) { return n.Text.rfind("READY=1\n", 0) == 0; }, std::chrono::seconds(20)),
            "READY=1\nSTATUS=数据同步服务已启动");
  EXPECT_EQ(manager.WaitFor("WATCHDOG=1", std::chrono::seconds(10)), "WATCHDOG=1");

  const ProcessResult r = Shelfsync({"--sync-now"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(manager.WaitFor("STATUS=已上传 15 行，待上传 0 行", std::chrono::seconds(10)), "STATUS=已上传 15 行，待上传 0 行");
  const Clock::time_point done = Clock::now();
  // While the batch was held, once it had lasted past the interval, nothing fed
  // the watchdog; after it, the feeding went on.
  Clock::time_point post;
  {
    std::lock_guard guard(lock);
    post = posted;
  }
  ASSERT_NE(post, Clock::time_point{});
  for (const NotifySocket::Notice& n : manager.Notices()) {
    if (n.Text != "WATCHDOG=1") continue;
    EXPECT_FALSE(n.At > post + std::chrono::milliseconds(1700) && n.At < post + std::chrono::milliseconds(3800))
        << std::chrono::duration_cast<std::chrono::milliseconds>(n.At - post).count() << " ms after the POST";
  }
  EXPECT_EQ(manager.WaitFor([&](const auto& n) { return n.Text == "WATCHDOG=1" && n.At > done; }, std::chrono::seconds(10)),
            "WATCHDOG=1");

  // A refused login: the status says why, the journal says it once, however many
  // rounds it lasts; then its end, once.
  SqliteFile(Home() / "library.db").Exec("insert into DataChange(ContSouType,SouId,CmdType) values('B',1,'U')");
  center_->SetCredentials("G1", "other");
  const std::string refused = "集群中心 " + center_->Url() + " 拒绝登录：校验失败";
  for (int round = 0; round < 2; ++round) EXPECT_EQ(Shelfsync({"--sync-now"}).exitCode, 1);
  EXPECT_EQ(manager.WaitFor("STATUS=" + refused, std::chrono::seconds(10)), "STATUS=" + refused);
  center_->SetCredentials("G1", "secret");
  EXPECT_EQ(Shelfsync({"--sync-now"}).exitCode, 0);
  EXPECT_EQ(manager.WaitFor("STATUS=已上传 1 行，待上传 0 行", std::chrono::seconds(10)), "STATUS=已上传 1 行，待上传 0 行");
  // A status is sent when it changes: two refused rounds, and the start of the
  // round that succeeded, do not send the refusal again.
  size_t refusedSent = 0;
  for (const NotifySocket::Notice& n : manager.Notices()) refusedSent += n.Text == "STATUS=" + refused;
  EXPECT_EQ(refusedSent, 1u);

  EXPECT_EQ(copy.Stop(), 0);
  const std::string journal = copy.Err();
  for (const std::string& said : {refused, std::string("同步已恢复：已上传 1 行，待上传 0 行"),
                                 std::string("上传线程处理一批数据已超过 1 秒，不再通知看门狗")}) {
    const size_t at = journal.find(said);
    EXPECT_NE(at, std::string::npos) << journal;
    EXPECT_EQ(journal.find(said, at + 1), std::string::npos) << journal;
  }
  EXPECT_EQ(manager.Notices().back().Text, "STOPPING=1");
}

// What a monitor reads of a running copy that fails: the kind of the failure (a
// center that is down, a check code that is wrong, a library file moved away),
// how many rounds failed in a row, since when the oldest row has waited; and the
// rows counted at the time of the question, or null.
TEST_F(RunningCopy, StatusTellsWhatKindOfFailureForHowLongAndSinceWhenRowsWait) {
  const auto restartCenter = [&] {
    const int port = center_->Port();
    center_.reset();
    center_ = std::make_unique<TClusterCenter>(port);
    center_->SetCredentials("G1", "secret");
  };
  struct Case {
    const char* name;
    std::function<void()> arrange, repair;
    const char* kind;
    const char* kindText;
    bool counted;  // the rows can be counted while it lasts
  } cases[] = {
      {"a stopped center", [&] { center_->Stop(); }, restartCenter, "network", "网络（集群中心连不上或没有回答）", true},
      {"a wrong check code", [&] { center_->SetCredentials("G1", "other"); },
       [&] { center_->SetCredentials("G1", "secret"); }, "login", "登录（集群中心拒绝了本馆ID或校验码）", true},
      {"a moved database", [&] { std::filesystem::rename(Home() / "library.db", Home() / "moved.db"); },
       [&] { std::filesystem::rename(Home() / "moved.db", Home() / "library.db"); }, "database", "数据库", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    RunningShelfsync copy(Home());
    ASSERT_TRUE(copy.WaitUntilListening());
    // The rows waiting at the start are dated from it, before any round.
    const QJsonObject first = StatusJson();
    EXPECT_EQ(first["pending"].toInteger(), 15);
    EXPECT_TRUE(IsTime(first["oldest_pending_at"])) << first["oldest_pending_at"].toString().toStdString();
    const QDateTime since = QDateTime::fromString(first["oldest_pending_at"].toString(), Qt::ISODate);
    EXPECT_GE(since, started.addSecs(-1));
    EXPECT_LE(since, QDateTime::currentDateTime());
    EXPECT_EQ(first["consecutive_failures"].toInteger(), 0);

    c.arrange();
    if (!c.counted) {
      // Within one question: the rows cannot be counted now, whatever was counted before.
      const ProcessResult r = Shelfsync({"--status", "--json"});
      const QJsonObject now = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
      EXPECT_TRUE(now["pending"].isNull()) << r.out;
      EXPECT_TRUE(now["oldest_pending_at"].isNull()) << r.out;
      EXPECT_FALSE(now["database"].toObject()["connected"].toBool());
    }
    for (int round = 1; round <= 2; ++round) EXPECT_EQ(Shelfsync({"--sync-now"}).exitCode, 1);
    const ProcessResult r = Shelfsync({"--status", "--json"});
    const QJsonObject failing = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    EXPECT_EQ(failing["last_outcome"].toString(), "failure");
    EXPECT_EQ(failing["last_failure"].toObject()["kind"].toString().toStdString(), c.kind) << r.out;
    EXPECT_EQ(failing["consecutive_failures"].toInteger(), 2);
    if (c.counted) {
      EXPECT_EQ(failing["pending"].toInteger(), 15);
      EXPECT_EQ(failing["oldest_pending_at"], first["oldest_pending_at"]);
    } else {
      EXPECT_TRUE(failing["pending"].isNull());
      EXPECT_TRUE(failing["oldest_pending_at"].isNull());
    }
    // The same in Chinese lines.
    const std::string lines = Shelfsync({"--status"}).out;
    EXPECT_NE(lines.find("失败类型：" + std::string(c.kindText) + "\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("连续失败：2 次\n"), std::string::npos) << lines;
    if (c.counted) {
      const std::string oldest = "最早待上传：" + since.toString("yyyy-MM-dd HH:mm:ss").toStdString() + " 起等待\n";
      EXPECT_NE(lines.find(oldest), std::string::npos) << lines;
    }

    c.repair();
    const ProcessResult synced = Shelfsync({"--sync-now"});
    EXPECT_EQ(synced.exitCode, 0) << synced.err;
    const QJsonObject recovered = StatusJson();
    EXPECT_EQ(recovered["last_outcome"].toString(), "success");
    EXPECT_EQ(recovered["consecutive_failures"].toInteger(), 0);
    EXPECT_EQ(recovered["pending"].toInteger(), 0);
    EXPECT_TRUE(recovered["oldest_pending_at"].isNull());
    EXPECT_EQ(recovered["last_failure"].toObject()["kind"].toString().toStdString(), c.kind);
    EXPECT_EQ(copy.Stop(), 0);
  }
}

// A monitor's address, requested after each round that succeeded and never after
// one that failed; its own failures are said once and do not touch the sync.
TEST_F(RunningCopy, HeartbeatAfterEachRoundThatSucceeded) {
  for (const char* wrong : {"ftp://127.0.0.1/", "http://", "http:///path", "http://host/a b", "127.0.0.1"}) {
    const ProcessResult r = Shelfsync({"--set-heartbeat", wrong});
    EXPECT_EQ(r.exitCode, 2) << wrong;
    EXPECT_FALSE(std::filesystem::exists(Home() / "Heartbeat.ini")) << wrong;
  }
  TClusterCenter monitor;
  monitor.SetOtherAnswer(TCenterAnswer::Raw("OK"));
  const std::string address = monitor.Url() + "ping/8f2e?token=x";
  const ProcessResult set = Shelfsync({"--set-heartbeat", address});
  EXPECT_EQ(set.exitCode, 0) << set.err;
  EXPECT_EQ(set.out, "已保存心跳地址（http://127.0.0.1:" + std::to_string(monitor.Port()) + "）：每轮同步成功后请求一次\n");

  RunningShelfsync copy(Home());
  ASSERT_TRUE(copy.WaitUntilListening());
  const auto beats = [&] { return monitor.Requests().size(); };
  const auto waitFor = [&](size_t n) {
    for (int i = 0; i < 500 && beats() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return beats();
  };
  struct Round {
    const char* name;
    std::function<void()> arrange;
    int exitCode;
    size_t beats;  // the monitor's requests after it
  } rounds[] = {
      {"a round that uploads", [] {}, 0, 1},
      {"a refused login", [&] {
         SqliteFile(Home() / "library.db").Exec("insert into DataChange(ContSouType,SouId,CmdType) values('B',1,'U')");
         center_->SetCredentials("G1", "other");
       }, 1, 1},
      {"a round that uploads again", [&] { center_->SetCredentials("G1", "secret"); }, 0, 2},
      {"nothing to upload", [] {}, 0, 3},
      {"the monitor answers with an error", [&] { monitor.SetOtherAnswer(TCenterAnswer::ErrorStatus(500)); }, 0, 4},
      {"and again", [] {}, 0, 5},
      {"switched off", [&] { EXPECT_EQ(Shelfsync({"--set-heartbeat", "off"}).out, "心跳已关闭\n"); }, 0, 5},
  };
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.name);
    r.arrange();
    const ProcessResult synced = Shelfsync({"--sync-now"});
    EXPECT_EQ(synced.exitCode, r.exitCode) << synced.err;
    EXPECT_EQ(waitFor(r.beats), r.beats);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // and no more than that
    EXPECT_EQ(beats(), r.beats);
  }
  for (const TCenterRequest& beat : monitor.Requests()) {
    EXPECT_EQ(beat.Method, "GET");
    EXPECT_EQ(beat.Target, "/ping/8f2e?token=x");
  }
  EXPECT_EQ(copy.Stop(), 0);
  // Said once, without the address's token.
  const std::string journal = copy.Err();
  const std::string said = "心跳请求失败（http://127.0.0.1:" + std::to_string(monitor.Port()) + "）：HTTP 状态 500";
  const size_t at = journal.find(said);
  EXPECT_NE(at, std::string::npos) << journal;
  EXPECT_EQ(journal.find(said, at + 1), std::string::npos) << journal;
  EXPECT_EQ(journal.find("8f2e"), std::string::npos) << journal;
}

// A running copy that does not answer (stopped with SIGSTOP, or hung) is waited for
// as long as a copy at work may be silent, then said not to answer: silent just
// under the bound it is still heard; past it the command ends with status 1.
TEST_F(RunningCopy, ACopyThatDoesNotAnswerIsWaitedForNoLongerThanTheBound) {
  constexpr int kWaitMs = 4000;
  RunningShelfsync copy(Home());
  ASSERT_TRUE(copy.WaitUntilListening());
  const auto command = [&](const std::vector<std::string>& args) {
    ProcessOptions options;
    options.env = {{"SHELFSYNC_HOME", Home().string()}, {"SHELFSYNC_ANSWER_WAIT_MS", std::to_string(kWaitMs)}};
    return RunProcess(std::string(TEST_BIN_DIR) + "/shelfsync", args, options);
  };
  using Clock = std::chrono::steady_clock;

  ASSERT_EQ(kill(copy.Pid(), SIGSTOP), 0);
  std::thread resume([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs - 1500));
    kill(copy.Pid(), SIGCONT);
  });
  const ProcessResult heard = command({"--sync-now"});
  resume.join();
  EXPECT_EQ(heard.exitCode, 0) << heard.err;
  EXPECT_EQ(heard.out, "已发送 3 批，已上传 15 行，待上传 0 行\n");

  const size_t requests = center_->Requests().size();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--sync-now"}, {"--resync", "--yes"}}) {
    SCOPED_TRACE(args.front());
    ASSERT_EQ(kill(copy.Pid(), SIGSTOP), 0);
    const Clock::time_point start = Clock::now();
    const ProcessResult r = command(args);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    kill(copy.Pid(), SIGCONT);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "shelfsync: 运行中的 shelfsync 在 4 秒内没有回答（它可能已停止或挂起）：" +
                         (Home() / "TessalyServer.sock").string() + "\n");
    EXPECT_GE(waited, kWaitMs);
    EXPECT_LT(waited, kWaitMs + 4000);
  }
  // What the commands that gave up asked for is not done once the copy goes on:
  // no round, no resynchronisation.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(center_->Requests().size(), requests);
  EXPECT_EQ(copy.Stop(), 0);
}

// --auto-upload off beside a running copy that uploads: stored at once, and the
// batch in flight is the last one sent; the round ends as switched off.
TEST_F(RunningCopy, AutoUploadOffEndsTheUploadAfterTheBatchInFlight) {
  center_->SetUploadAnswer(TCenterAnswer::Token("").Delayed(1500));
  RunningShelfsync copy(Home());
  ASSERT_TRUE(copy.WaitUntilListening());
  ProcessResult round;
  std::thread sync([&] { round = Shelfsync({"--sync-now"}); });
  for (int i = 0; i < 1000 && Posts() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(Posts(), 1u);
  const ProcessResult off = Shelfsync({"--auto-upload", "off"});
  EXPECT_EQ(off.exitCode, 0) << off.err;
  EXPECT_EQ(SqliteFile(Home() / "library.db").Value("select Content from SystemRul where SystemCode=19"), "0");
  EXPECT_EQ(Posts(), 1u) << "stored while the first batch is with the center";
  sync.join();
  EXPECT_EQ(round.exitCode, 1);
  EXPECT_EQ(round.out, "已发送 1 批，已上传 10 行，待上传 5 行\n");
  EXPECT_EQ(round.err, "自动上传已关闭（SystemRul 第 19 行不是 1）\n");
  EXPECT_EQ(Posts(), 1u);
  EXPECT_EQ(StatusJson()["last_outcome"].toString(), "off");
  EXPECT_EQ(copy.Stop(), 0);
}
