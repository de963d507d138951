// The running copy (the tray window, on Qt's offscreen platform, with its upload
// thread and scheduler) against a center that holds every request for a while:
// a local request sent every 100 ms is answered at once throughout an upload, the
// logins of a tick, of 集群中心设置 and of a resynchronisation, 停止上传, and the
// commands --sync-now and --resync run beside it as programs.
#include "ModalScript.h"
#include "Process.h"
#include "SampleLibrary.h"
#include "ShelfsyncHome.h"
#include "SqliteFile.h"
#include "TClusterCenter.h"
#include "TDs.h"
#include "TFmGroupSet.h"
#include "TFmServerMain.h"
#include "TGroupThread.h"
#include "TLocalRequest.h"
#include "WidgetTest.h"
#include "forms/MessageBox.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the center holds each request, login and upload alike: five times the
// bound on an answer, so that any wait on the center shows.
constexpr int kCenterMs = 500;
// The slowest answer allowed, less the time it waited for a processor (other
// work on the machine). ThreadSanitizer runs the program several times slower; it
// still may not wait on the center.
constexpr milliseconds kSlowest(process_detail::kThreadSanitizer ? 400 : 100);

// Time a thread has spent waiting for a processor, runnable but not running
// (/proc's schedstat): on a machine busy with other work, an answer late for want
// of a processor says nothing about what the running copy waits on.
milliseconds QueuedFor(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/schedstat");
  unsigned long long running = 0, queued = 0;
  stat >> running >> queued;
  return std::chrono::duration_cast<milliseconds>(std::chrono::nanoseconds(queued));
}

// Sends "InitWindow 0" to the running copy every 100 ms from a thread of its own
// and keeps the slowest answer, until stopped: as it came, and less the time the
// event loop's thread (`loop`) and this one waited for a processor meanwhile.
class TProbe {
 public:
  explicit TProbe(pid_t loop) : FLoop(loop), FThread([this] { Run(); }) {}
  ~TProbe() { Stop(); }

  // The event loop turns until the last request is answered.
  void Stop() {
    FStop = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return FEnded.load(); }, 20000));
    if (FThread.joinable()) FThread.join();
  }
  // The slowest answer less the waits for a processor.
  milliseconds Slowest() const {
    std::lock_guard guard(FLock);
    return FSlowest;
  }
  std::string Report() const {
    std::lock_guard guard(FLock);
    std::ostringstream out;
    out << FAnswered << " answers, the slowest " << FSlowestRaw.count() << " ms as it came, " << FSlowest.count()
        << " ms less waits for a processor at " << FWhen.count() << " ms into the test"
        << (FFailures.empty() ? "" : "; ") << FFailures;
    return out.str();
  }
  int Answered() const {
    std::lock_guard guard(FLock);
    return FAnswered;
  }

 private:
  void Run() {
    const pid_t self = static_cast<pid_t>(gettid());
    const Clock::time_point start = Clock::now();
    while (!FStop) {
      const milliseconds queuedBefore = QueuedFor(FLoop) + QueuedFor(self);
      const Clock::time_point sent = Clock::now();
      const std::string answer = Ask();
      const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - sent);
      const milliseconds queued = QueuedFor(FLoop) + QueuedFor(self) - queuedBefore;
      const milliseconds waited = took > queued ? took - queued : milliseconds(0);
      {
        std::lock_guard guard(FLock);
        if (answer == "OK\n") ++FAnswered;
        else FFailures += "answer \"" + answer + "\"; ";
        FSlowestRaw = std::max(FSlowestRaw, took);
        if (waited > FSlowest) {
          FSlowest = waited;
          FWhen = std::chrono::duration_cast<milliseconds>(sent - start);
        }
      }
      std::this_thread::sleep_until(sent + milliseconds(100));
    }
    FEnded = true;
  }
  // One request on a connection of its own; what came back within ten seconds.
  static std::string Ask() {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, TLocalRequest::SocketPath().c_str(), sizeof addr.sun_path - 1);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && write(fd, "InitWindow 0\n", 13) == 13) {
      char buf[64];
      for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, 10000) == 1;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
      }
    }
    close(fd);
    return answer;
  }

  const pid_t FLoop;
  mutable std::mutex FLock;
  milliseconds FSlowest{0}, FSlowestRaw{0}, FWhen{0};
  int FAnswered = 0;
  std::string FFailures;
  std::atomic<bool> FStop{false}, FEnded{false};
  std::thread FThread;
};

// A shelfsync command run as a program beside the running copy, on a thread of
// its own while the test turns the event loop. Started with posix_spawn: a fork of
// this process would hold up its other threads (the running copy's event loop
// among them) while the page tables of its memory are copied.
class TCommand {
 public:
  TCommand(const std::filesystem::path& folder, std::vector<std::string> args)
      : FOut(folder / ("command-" + std::to_string(++FCount) + ".out")), FErr(FOut.string() + ".err") {
    std::vector<std::string> all{std::string(TEST_BIN_DIR) + "/shelfsync"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, FOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, FErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    FThread = std::thread([this, pid] {
      int status = 0;
      while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      FResult.exitCode = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      FDone = true;
    });
  }
  ~TCommand() {
    if (FThread.joinable()) FThread.join();
  }
  // Its outcome, the event loop turning meanwhile; a command that has not ended
  // within a minute fails the test.
  const ProcessResult& Result() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return FDone.load(); }, 60000));
    if (FThread.joinable()) FThread.join();
    FResult.out = SlurpFile(FOut.string());
    FResult.err = SlurpFile(FErr.string());
    return FResult;
  }

 private:
  static inline int FCount = 0;
  std::filesystem::path FOut, FErr;
  ProcessResult FResult;
  std::atomic<bool> FDone{false};
  std::thread FThread;
};

class RunningCopyResponds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }

  void SetUp() override {
    // 200 books pending: twenty batches.
    CreateSampleLibrary(home_ / "library.db", {200, 0, 0, 0, 0, 0});
    WriteSqliteDataSetIni(home_.path(), "library.db");
    db_ = std::make_unique<SqliteFile>(home_ / "library.db");
    db_->AddClusterRows(center_.Url(), "G1", "secret");
    center_.SetCredentials("G1", "secret");
    center_.SetLoginAnswer(TCenterAnswer::Token("T1").Delayed(kCenterMs));
    center_.SetUploadAnswer(TCenterAnswer::Token("").Delayed(kCenterMs));
  }

  size_t Posts() const {
    size_t n = 0;
    for (const TCenterRequest& r : center_.Requests()) n += r.Method == "POST";
    return n;
  }
  std::string Switch() { return db_->Value("select Content from SystemRul where SystemCode=19"); }

  ShelfsyncHome home_;
  TClusterCenter center_;
  std::unique_ptr<SqliteFile> db_;
};

}  // namespace

TEST_F(RunningCopyResponds, ThroughAnUploadTheDialogStopUploadAndTheCommands) {
  TDs ds;
  TFmServerMain form;
  form.InitWindow(false);
  // The first dialog of a process loads its font and style, work of the processor
  // that the widgets do once: done before anything is measured.
  {
    QDialog warm;
    warm.setFont(FormFont(13));
    new QLineEdit(&warm);
    new QPushButton("集群测试", &warm);
    warm.show();
    QTest::qWait(50);
  }
  TProbe probe(static_cast<pid_t>(gettid()));

  // A round asked for from a shell: its tick's login waits for the center, then
  // the batches do.
  TCommand first(home_.path(), {"--sync-now"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return Posts() >= 1; }, 30000));

  // 集群中心设置, opened during batch 1 (its own test login waits too); 停止上传
  // pressed during batch 2: stored at once, and batch 2 is the last one sent.
  bool stepped = false;
  ModalScript script;
  script.On("TFmGroupSet", [&](QWidget* w) {
    auto* d = static_cast<TFmGroupSet*>(w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Posts() >= 2; }, 30000));
    EXPECT_EQ(d->bAutoUp->text(), "停止上传");
    QTest::mouseClick(d->bAutoUp, Qt::LeftButton);
    EXPECT_EQ(Switch(), "0");
    EXPECT_EQ(Posts(), 2u) << "batch 2 is still with the center";
    EXPECT_EQ(d->bAutoUp->text(), "开始上传");
    EXPECT_TRUE(QTest::qWaitFor([&] { return UploadThread->Stopped(); }, 30000));
    QTest::qWait(3 * kCenterMs);
    EXPECT_EQ(Posts(), 2u) << "a batch after 停止上传";
    QTest::mouseClick(d->bAutoUp, Qt::LeftButton);
    EXPECT_EQ(Switch(), "1");
    QTest::mouseClick(d->BClose, Qt::LeftButton);
    stepped = true;
  });
  QTimer::singleShot(0, &form, [&] { form.NGroup->trigger(); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return stepped && !FmGroupSet; }, 60000));
  // The round of the first command ended with the switch.
  const ProcessResult& ended = first.Result();
  EXPECT_EQ(ended.exitCode, 1);
  EXPECT_EQ(ended.out, "已发送 2 批，已上传 20 行，待上传 180 行\n");
  EXPECT_EQ(ended.err, "自动上传已关闭（SystemRul 第 19 行不是 1）\n");

  // 数据同步 from a shell: its login waits, then the list is rebuilt and uploaded.
  TCommand resync(home_.path(), {"--resync", "--yes"});
  const ProcessResult& started = resync.Result();
  EXPECT_EQ(started.exitCode, 0) << started.err;
  EXPECT_EQ(started.out, "数据同步将在后台运行，你可以继续其它操作\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Posts() >= 4; }, 30000));

  // --sync-now while that upload runs waits for its end; the rest goes at once.
  TCommand second(home_.path(), {"--sync-now"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return Posts() >= 6; }, 30000));
  center_.SetUploadAnswer(TCenterAnswer::Token(""));
  const ProcessResult& done = second.Result();
  EXPECT_EQ(done.exitCode, 0) << done.err;
  EXPECT_NE(done.out.find("待上传 0 行\n"), std::string::npos) << done.out;
  EXPECT_EQ(db_->Value("select count(*) from DataChange"), "0");

  probe.Stop();
  EXPECT_GT(probe.Answered(), 0);
  EXPECT_LT(probe.Slowest(), kSlowest) << probe.Report();
  std::cerr << "running copy: " << probe.Report() << '\n';
}
