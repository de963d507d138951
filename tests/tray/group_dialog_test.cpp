// The cluster settings dialog driven as the staff drive it (typing, clicks, Enter,
// Esc) against a SQLite library and the local cluster center, on Qt's offscreen
// platform. Its message boxes are answered by a ModalScript.
#include "ModalScript.h"
#include "SampleLibrary.h"
#include "ShelfsyncHome.h"
#include "SqliteFile.h"
#include "TClusterCenter.h"
#include "TDs.h"
#include "TFmGroupSet.h"
#include "TGroupRec.h"
#include "TGroupThread.h"
#include "UnusedPort.h"
#include "secrets/Secrets.h"
#include "WidgetTest.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;

namespace {

class GroupDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }

  void SetUp() override {
    center_.SetCredentials("G1", "secret");
    GroupRec.SetGroupUrl("");
    GroupRec.SetGroupId("");
    GroupRec.SetGroupPw("");
    GroupRec.SetDynNum("");
    UploadPending = false;
  }

  // A library with `counts` records and their pending rows; with `configured`, the
  // cluster rows name the local center and automatic upload is on.
  void Library(const TSampleCounts& counts, bool configured) {
    CreateSampleLibrary(home_ / "library.db", counts);
    WriteSqliteDataSetIni(home_.path(), "library.db");
    db_ = std::make_unique<SqliteFile>(home_ / "library.db");
    if (configured) db_->AddClusterRows(center_.Url(), "G1", secrets::Protect("secret"));
    ds_ = std::make_unique<TDs>();
  }

  static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // Types the three settings.
  static void Fill(TFmGroupSet& d, const QString& url, const QString& groupId, const QString& checkCode) {
    Type(d.EGroupUrl, url);
    Type(d.EGroupId, groupId);
    Type(d.ECheckNum, checkCode);
  }

  static bool Tested(const TFmGroupSet& d) {
    const bool locked = d.EGroupUrl->isReadOnly() && d.EGroupId->isReadOnly() && d.ECheckNum->isReadOnly();
    const bool editable = !d.EGroupUrl->isReadOnly() && !d.EGroupId->isReadOnly() && !d.ECheckNum->isReadOnly();
    EXPECT_TRUE(locked || editable);
    EXPECT_EQ(d.BLogion->isEnabled(), editable);
    EXPECT_EQ(d.BSynchro->isEnabled(), locked);
    EXPECT_EQ(d.bAutoUp->isEnabled(), locked);
    return locked;
  }
  std::vector<std::string> ClusterRows() {
    return db_->Rows("select SystemCode||'|'||coalesce(Content,'<null>') from SystemRul where SystemCode in (14,15,16,19)"
                     " order by SystemCode");
  }
  size_t Logins() const {
    size_t n = 0;
    for (const TCenterRequest& r : center_.Requests()) n += r.Method == "GET";
    return n;
  }

  ShelfsyncHome home_;
  TClusterCenter center_;
  std::unique_ptr<SqliteFile> db_;
  std::unique_ptr<TDs> ds_;
};

}  // namespace

TEST_F(GroupDialogTest, LooksAsTheStaffKnowIt) {
  Library({}, false);
  TFmGroupSet d;
  d.show();
  EXPECT_EQ(d.windowTitle(), "数据集群中心设置");
  EXPECT_EQ(d.size(), QSize(477, 126));
  EXPECT_EQ(d.EGroupUrl->geometry(), QRect(96, 16, 353, 21));
  EXPECT_EQ(d.ECheckNum->geometry(), QRect(310, 48, 139, 21));
  EXPECT_EQ(d.BClose->geometry(), QRect(376, 80, 75, 25));
  EXPECT_EQ(d.EGroupUrl->maxLength(), 100);
  EXPECT_EQ(d.EGroupId->maxLength(), 10);
  EXPECT_EQ(d.ECheckNum->maxLength(), 30);
  EXPECT_EQ(d.ECheckNum->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d.font().family(), "宋体");
  EXPECT_EQ(d.font().pixelSize(), 13);
}

TEST_F(GroupDialogTest, OpensEditableWithoutACenter) {
  Library({}, false);
  TFmGroupSet d;
  d.show();
  EXPECT_EQ(d.EGroupUrl->text(), "Http://");  // the row made on first use
  EXPECT_FALSE(Tested(d));
  EXPECT_EQ(Logins(), 0u);
  EXPECT_EQ(d.bAutoUp->text(), "停止上传");  // row 19 is made "1"
}

TEST_F(GroupDialogTest, MissingEntriesAreNamedInOrder) {
  struct Case {
    const char *url, *id, *code, *message;
  } cases[] = {
      {"", "G1", "secret", "没有输入中心地址！"},
      {"   ", "G1", "secret", "没有输入中心地址！"},
      {"  Http://  ", "G1", "secret", "没有输入中心地址！"},
      {"http://h/", "", "", "没有输入本馆ID!"},
      {"http://h/", "  ", "secret", "没有输入本馆ID!"},
      {"http://h/", "G1", " ", "没有输入校验码！"},
  };
  Library({}, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + "|" + c.id + "|" + c.code);
    TFmGroupSet d;
    d.show();
    Fill(d, c.url, c.id, c.code);
    ModalScript script;
    script.Box(std::string("错误|") + c.message + "|error");
    Click(d.BLogion);
    EXPECT_TRUE(script.Done());
    EXPECT_FALSE(Tested(d));
  }
  EXPECT_EQ(Logins(), 0u);
  EXPECT_THAT(ClusterRows(), ElementsAre("14|Http://", "15|<null>", "16|<null>", "19|1"));
}

TEST_F(GroupDialogTest, PassedTestStoresTheSettingsWithTheCodeProtected) {
  Library({}, false);
  const std::string typed = center_.Url().substr(0, center_.Url().size() - 1);  // without the final "/"
  {
    TFmGroupSet d;
    d.show();
    Fill(d, QString::fromStdString("  " + typed), "G1", "secret ");
    ModalScript script;
    script.Box("系统提示|集群测试已通过，现在可开始数据同步！|information");
    Click(d.BLogion);
    EXPECT_TRUE(Tested(d));
    EXPECT_EQ(center_.Requests().at(0).Target, "/Api/GroupLogin?GroupId=G1&Pw=secret");
  }
  const auto rows = ClusterRows();
  EXPECT_EQ(rows.at(0), "14|" + typed);  // as typed, trimmed, no "/" added
  EXPECT_EQ(rows.at(1), "15|G1");
  const std::string stored = rows.at(2).substr(3);
  EXPECT_TRUE(secrets::IsProtected(stored)) << stored;
  EXPECT_EQ(secrets::Unprotect(stored).value_or(""), "secret");
  EXPECT_EQ(GroupRec.GroupUrl(), typed);
  EXPECT_EQ(GroupRec.GroupPw(), "secret");
  EXPECT_EQ(GroupRec.DynNum(), "T1");

  // Opened again, the stored settings are tested at once.
  TFmGroupSet again;
  again.show();
  EXPECT_TRUE(Tested(again));
  EXPECT_EQ(again.EGroupUrl->text().toStdString(), typed + "/");
  EXPECT_EQ(Logins(), 2u);
}

TEST_F(GroupDialogTest, FailedTestStoresNothing) {
  Library({}, false);
  TFmGroupSet d;
  d.show();
  Fill(d, QString::fromStdString(center_.Url()), "G1", "wrong");
  ModalScript script;
  script.Box("系统提示|集群测试未通过,请确认输入的机群效验信息和网络连接！|error");
  Click(d.BLogion);
  EXPECT_FALSE(Tested(d));
  EXPECT_THAT(ClusterRows(), ElementsAre("14|Http://", "15|<null>", "16|<null>", "19|1"));
}

TEST_F(GroupDialogTest, UnreachableCenterSaysNothingAndStaysEditable) {
  Library({}, true);
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/";
  db_->Exec("update SystemRul set Content=? where SystemCode=14", {nowhere});
  TFmGroupSet d;  // the test at opening ends silently
  d.show();
  EXPECT_FALSE(Tested(d));
  Click(d.BLogion);  // and so does the button: no box comes
  EXPECT_FALSE(Tested(d));
  EXPECT_EQ(db_->Value("select Content from SystemRul where SystemCode=14"), nowhere);
}

TEST_F(GroupDialogTest, AutoUploadCaptionFollowsTheStoredValue) {
  Library({}, true);
  UploadPending = true;
  {
    TFmGroupSet d;
    d.show();
    ASSERT_TRUE(Tested(d));
    EXPECT_EQ(d.bAutoUp->text(), "停止上传");
    Click(d.bAutoUp);
    EXPECT_EQ(d.bAutoUp->text(), "开始上传");
    EXPECT_EQ(db_->Value("select Content from SystemRul where SystemCode=19"), "0");
    EXPECT_FALSE(UploadPending);
    Click(d.bAutoUp);
    EXPECT_EQ(d.bAutoUp->text(), "停止上传");
    EXPECT_EQ(db_->Value("select Content from SystemRul where SystemCode=19"), "1");
  }
  // Another program switched it off: the caption says what the row holds.
  db_->Exec("update SystemRul set Content='yes' where SystemCode=19");
  TFmGroupSet d;
  d.show();
  EXPECT_EQ(d.bAutoUp->text(), "开始上传");
}

TEST_F(GroupDialogTest, SynchronisingAnEmptyLibraryKeepsTheDialogOpen) {
  Library({}, true);
  db_->Exec("update SystemRul set Content='0' where SystemCode=19");
  TGroupThread thread;
  UploadThread = &thread;
  UploadPending = true;  // a run the rebuild has overtaken
  TFmGroupSet d;
  d.show();
  ModalScript script;
  script.Box("询问|是否与集群中心同步所有数据|question", QMessageBox::Yes);
  Click(d.BSynchro);
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.bAutoUp->text(), "停止上传");
  EXPECT_EQ(db_->Value("select Content from SystemRul where SystemCode=19"), "1");
  EXPECT_FALSE(UploadPending);  // else no tick would ever log in again
  EXPECT_TRUE(thread.Suspended());
  UploadThread = nullptr;
}

TEST_F(GroupDialogTest, SynchronisationRebuildsAndUploadsInTheBackground) {
  Library({2, 1, 0, 1, 0, 0}, true);
  db_->Exec("delete from DataChange");
  TGroupThread thread;
  UploadThread = &thread;
  TFmGroupSet d;
  d.show();
  ASSERT_TRUE(Tested(d));
  {
    ModalScript no;
    no.Box("询问|是否与集群中心同步所有数据|question", QMessageBox::No);
    Click(d.BSynchro);
  }
  EXPECT_EQ(db_->Value("select count(*) from DataChange"), "0");
  ModalScript script;
  script.Box("询问|是否与集群中心同步所有数据|question", QMessageBox::Yes)
      .Box("系统提示|数据同步将在后台运行，你可以继续其它操作|information");
  Click(d.BSynchro);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Accepted);
  thread.WaitUntilIdle();
  EXPECT_EQ(db_->Value("select count(*) from DataChange"), "0");
  EXPECT_EQ(thread.RowsUploaded(), 4);  // two books, a periodical, a class
  UploadThread = nullptr;
}

TEST_F(GroupDialogTest, EscapeAndBackClose) {
  Library({}, false);
  TFmGroupSet d;
  d.show();
  QTest::keyClick(d.EGroupId, Qt::Key_Escape);
  EXPECT_FALSE(d.isVisible());
  d.show();
  Click(d.BClose);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Rejected);
}

// A center that takes the connection and never answers: while the login waits, for
// as long as the request's bound, the event loop goes on (the tray's menu, its
// timers) under the wait cursor, and the dialog takes no input and does not close.
// Then the outcome is an unreachable center's: no word, the dialog editable.
TEST_F(GroupDialogTest, LoginThatNeverAnswersLeavesTheTrayAndDialogResponsive) {
  ScopedEnv bound("SHELFSYNC_HTTP_TIMEOUT_MS", "1500");
  Library({}, true);
  center_.SetLoginAnswer(TCenterAnswer::Token("T1").Delayed(60000));
  int turns = 0;
  bool waitCursor = false, input = false, closed = false;
  QTimer loop;
  QObject::connect(&loop, &QTimer::timeout, [&] {
    ++turns;
    const QCursor* cursor = QGuiApplication::overrideCursor();
    waitCursor = waitCursor || (cursor && cursor->shape() == Qt::WaitCursor);
    if (FmGroupSet && FmGroupSet->isVisible()) {
      input = input || FmGroupSet->isEnabled();
      FmGroupSet->close();
      closed = closed || !FmGroupSet->isVisible();
    }
  });
  loop.start(50);
  TFmGroupSet d;  // its test at opening
  EXPECT_GE(turns, 10);
  EXPECT_TRUE(waitCursor);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(Tested(d));
  turns = 0;
  waitCursor = false;
  d.show();
  Click(d.BLogion);  // the stored settings, tested again: no box comes
  EXPECT_GE(turns, 10);
  EXPECT_TRUE(waitCursor);
  EXPECT_FALSE(input);
  EXPECT_FALSE(closed);
  loop.stop();
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(d.isEnabled());
  EXPECT_FALSE(Tested(d));
  EXPECT_EQ(Logins(), 2u);
}
