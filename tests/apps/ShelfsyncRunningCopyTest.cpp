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

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <pwd.h>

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
