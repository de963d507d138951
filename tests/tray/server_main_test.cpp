// The tray window on Qt's offscreen platform: its menu, its initialisation, the
// local request that initialises it for a service, its dialogs and its close.
// The tray itself, under Xvfb with a real tray, is tray_test.
#include "ModalScript.h"
#include "SampleLibrary.h"
#include "ShelfsyncHome.h"
#include "SqliteFile.h"
#include "TDs.h"
#include "TFmBookDataSet.h"
#include "TFmGroupSet.h"
#include "TFmServerMain.h"
#include "TClusterCenter.h"
#include "TGroupThread.h"
#include "TLocalRequest.h"
#include "TSyncScheduler.h"
#include "TSyncState.h"
#include "forms/MessageBox.h"
#include "WidgetTest.h"

#include <QLineEdit>
#include <QPushButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using ::testing::ElementsAre;

namespace {

class ServerMainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  void TearDown() override { SetHeadless(false); }

  void Library(bool withDataChange = true) {
    CreateSampleLibrary(home_ / "library.db", {1, 0, 0, 0, 0, 0});
    WriteSqliteDataSetIni(home_.path(), "library.db");
    if (!withDataChange) SqliteFile(home_ / "library.db").Exec("drop table DataChange");
  }

  // The captions of the menu's visible items, "-" for a separator.
  static std::vector<std::string> Menu(const TFmServerMain& form) {
    std::vector<std::string> items;
    for (QAction* a : form.PopupMenu.actions())
      if (a->isVisible()) items.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return items;
  }

  // Sends one request line to the window's socket from another thread, while this
  // one runs the event loop; returns what came back.
  static std::string Request(const std::string& line, bool halfClose = false) {
    std::string answer;
    std::atomic<bool> done{false};
    std::thread client([&] {
      answer = Exchange(line, halfClose);
      done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
    client.join();
    return answer;
  }
  // `halfClose`: the asker shuts its side for writing once its line is sent, as a
  // script's tool does at the end of its input, and still reads the answer.
  static std::string Exchange(const std::string& line, bool halfClose = false) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, TLocalRequest::SocketPath().c_str(), sizeof addr.sun_path - 1);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
        (!halfClose || shutdown(fd, SHUT_WR) == 0)) {
      char buf[64];
      for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) answer.append(buf, n);
    } else {
      answer = "connect: " + std::string(strerror(errno));
    }
    close(fd);
    return answer;
  }

  ShelfsyncHome home_;
};

}  // namespace

TEST_F(ServerMainTest, MenuFollowsHaveGroupAndFromService) {
  struct Case {
    bool dataChange, fromService;
    std::vector<std::string> menu;
  } cases[] = {
      {true, false, {"集群中心设置", "-", "数据库配置", "-", "退出(&Q)"}},
      {false, false, {"-", "数据库配置", "-", "退出(&Q)"}},  // it starts with the separator
      {true, true, {"集群中心设置", "-", "数据库配置"}},
      {false, true, {"-", "数据库配置"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dataChange) + std::to_string(c.fromService));
    std::filesystem::remove(home_ / "library.db");
    Library(c.dataChange);
    TDs ds;
    TFmServerMain form;
    EXPECT_EQ(form.windowTitle(), "FmServerMain");
    EXPECT_FALSE(form.isVisible());
    form.InitWindow(c.fromService);
    EXPECT_EQ(Menu(form), c.menu);
    EXPECT_EQ(form.TrayIcon.toolTip(), "Tessaly图书馆系统服务");
    EXPECT_FALSE(form.TrayIcon.icon().isNull());
    ASSERT_NE(UploadThread, nullptr);  // there before the first tick
    EXPECT_TRUE(UploadThread->Suspended());
    ASSERT_NE(form.Scheduler, nullptr);
    EXPECT_TRUE(form.Scheduler->Running());
  }
  EXPECT_TRUE(std::filesystem::is_directory(home_ / "root/etc/Norvane/TessalySer"));  // the settings folder
}

TEST_F(ServerMainTest, LocalRequestInitialisesForAServiceOnce) {
  Library();
  TDs ds;
  TFmServerMain form;
  struct stat st {};
  ASSERT_EQ(stat(TLocalRequest::SocketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;  // the owner's only
  EXPECT_EQ(UploadThread, nullptr);

  EXPECT_EQ(Request("InitWindow 1\n"), "OK\n");
  EXPECT_TRUE(form.FromService);
  EXPECT_THAT(Menu(form), ElementsAre("集群中心设置", "-", "数据库配置"));
  TGroupThread* const first = UploadThread;
  ASSERT_NE(first, nullptr);
  // Asked again, it changes FromService only: one thread works the list.
  EXPECT_EQ(Request("InitWindow 0\n"), "OK\n");
  EXPECT_FALSE(form.FromService);
  EXPECT_EQ(UploadThread, first);
  EXPECT_THAT(Menu(form), ElementsAre("集群中心设置", "-", "数据库配置", "-", "退出(&Q)"));
  EXPECT_EQ(Request("Shutdown\n"), "ERROR\n");
  EXPECT_EQ(Request("InitWindow 0\n", true), "OK\n");
}

// A request is a line that is exactly one, whatever its length: a line that only
// begins with one (a request cut to the bytes read ran a round) is refused, at the
// longest line read and past it, and nothing is done for it.
TEST_F(ServerMainTest, OnlyALineThatIsExactlyARequestIsServed) {
  Library();
  TDs ds;
  TFmServerMain form;
  form.InitWindow(false);
  const std::string blanks(56, ' ');
  static_assert(TLocalRequest::kMaxLineBytes == 64);
  for (const std::string& line : {"SyncNow" + blanks + "JUNK\n",  // 68 bytes
                                  "SyncNow" + blanks + "\n",      // 64 bytes, the longest read
                                  std::string(63, 'x') + "\n", std::string(64, 'x'), std::string(100, 'x') + "\n",
                                  std::string("SyncNow \n"), std::string(" SyncNow\n"), std::string("syncnow\n"),
                                  std::string("SyncNow\r\n"), std::string("SyncNow\0\n", 9), std::string("Resync JUNK\n"),
                                  std::string("InitWindow 2\n"), std::string("InitWindow 1 \n")}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Request(line), "ERROR\n");
  }
  EXPECT_FALSE(form.FromService);
  EXPECT_FALSE(form.Scheduler->State().LastAttempt.isValid()) << "a round ran";
  // The request itself, at once: a round, whose center is not set here.
  const TLocalRequest::TAnswer answer = TLocalRequest::ReadAnswer(Request("SyncNow\n"));
  EXPECT_EQ(answer.Out, "已发送 0 批，已上传 0 行，待上传 1 行\n");
  EXPECT_EQ(answer.Err, "没有设置中心地址（SystemRul 第 14 行）\n");
  EXPECT_EQ(answer.Status, 1);
  EXPECT_TRUE(form.Scheduler->State().LastAttempt.isValid());
}

TEST_F(ServerMainTest, RequestOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to speak as another user";
  Library();
  TDs ds;
  TFmServerMain form;
  // Even with the socket open to all by mistake, nobody else is heard.
  chmod(TLocalRequest::SocketPath().c_str(), 0777);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    _exit(Exchange("InitWindow 1\n").find("OK") == std::string::npos ? 0 : 1);
  }
  int status = -1;
  EXPECT_TRUE(QTest::qWaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, 5000));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(form.FromService);
  EXPECT_EQ(UploadThread, nullptr);
}

TEST_F(ServerMainTest, DatabaseFailureIsShownOnADesktopAndJournalledHeadless) {
  {
    TDs ds;  // no DataSet.ini
    TFmServerMain form;
    ModalScript script;
    // What to check, then what is wrong.
    script.Box("错误|连接数据库失败，请检查数据库配置！\n数据库没有连接：没有数据库配置文件 " +
               (home_ / "DataSet.ini").string() + "|error");
    form.InitWindow(false);
    EXPECT_TRUE(script.Done());
  }
  SetHeadless(true);
  TDs ds;
  TFmServerMain form;
  ::testing::internal::CaptureStderr();
  form.InitWindow(true);  // nothing waits: a box would fail the test
  // The box's text, then why, for whoever reads the journal.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "错误: 连接数据库失败，请检查数据库配置！\n数据库没有连接：没有数据库配置文件 " +
                                                          (home_ / "DataSet.ini").string() + "\n");
}

TEST_F(ServerMainTest, ClusterDialogOpensOnceAtATime) {
  Library();
  TDs ds;
  TFmServerMain form;
  form.InitWindow(false);
  int opened = 0;
  ModalScript script;
  script.On("TFmGroupSet", [&](QWidget* w) {
    ++opened;
    form.NGroup->trigger();  // a second click while it is open does nothing
    EXPECT_EQ(FmGroupSet, w);
    QTest::mouseClick(static_cast<TFmGroupSet*>(w)->BClose, Qt::LeftButton);
  });
  form.NGroup->trigger();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(FmGroupSet, nullptr);
  // And it opens again once closed.
  ModalScript again;
  again.On("TFmGroupSet", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  form.NGroup->trigger();
}

TEST_F(ServerMainTest, DatabaseDialogOpensFromTheMenu) {
  Library();
  TDs ds;
  TFmServerMain form;
  form.InitWindow(false);
  ModalScript script;
  script.On("TFmBookDataSet", [](QWidget* w) {
    auto* d = static_cast<TFmBookDataSet*>(w);
    EXPECT_EQ(d->EDataBaseName->text(), "library.db");
    QTest::mouseClick(d->BitBtn3, Qt::LeftButton);
  });
  form.miProperties->trigger();
}

TEST_F(ServerMainTest, ExitItemStopsTheSuspendedThreadAndEndsTheLoop) {
  Library();
  TDs ds;
  TFmServerMain form;
  form.InitWindow(false);
  ASSERT_TRUE(UploadThread->Suspended());
  ASSERT_FALSE(form.UploadThreadEnded());
  bool quit = false;
  QTimer::singleShot(0, &form, [&] { form.miClose->trigger(); });
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { quit = true; });
  QApplication::exec();  // ended by the exit item
  EXPECT_TRUE(quit);
  EXPECT_TRUE(form.UploadThreadEnded());
}

// The tooltip says the last round's result and the rows pending; the icon shows
// while the last round failed; and the state is where other processes read it.
TEST_F(ServerMainTest, TooltipAndIconFollowTheLastRound) {
  TClusterCenter center;
  center.SetCredentials("G1", "secret");
  Library();
  SqliteFile(home_ / "library.db").AddClusterRows(center.Url(), "G1", "wrong");
  TDs ds;
  TFmServerMain form;
  form.InitWindow(false);
  const auto round = [&] {
    bool done = false;
    form.Scheduler->SyncNow([&](const TSyncScheduler::TRoundResult&) { done = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
  };
  round();
  const std::string refused = "集群中心 " + center.Url() + " 拒绝登录：校验失败";
  EXPECT_EQ(form.TrayIcon.toolTip().toStdString(), "Tessaly图书馆系统服务\n" + refused + "\n待上传 1 行");
  EXPECT_EQ(form.TrayIcon.icon().cacheKey(), TFmServerMain::FailureIcon().cacheKey());
  const std::optional<TSyncState> failed = TSyncState::Load();
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->LastFailure->Cause, refused);

  SqliteFile(home_ / "library.db").Exec("update SystemRul set Content='secret' where SystemCode=16");
  round();
  EXPECT_EQ(form.TrayIcon.toolTip().toStdString(), "Tessaly图书馆系统服务\n已上传 1 行，待上传 0 行");
  EXPECT_NE(form.TrayIcon.icon().cacheKey(), TFmServerMain::FailureIcon().cacheKey());
  EXPECT_EQ(TSyncState::Load()->LastResult, "已上传 1 行，待上传 0 行");
}
