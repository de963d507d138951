// The database settings dialog driven as the staff drive it, on Qt's offscreen
// platform, against DataSet.ini in a test's program folder and real SQLite files.
#include "ModalScript.h"
#include "SampleLibrary.h"
#include "ShelfsyncHome.h"
#include "TFmBookDataSet.h"
#include "ini/TIniFile.h"
#include "obscura/Obscura.h"
#include "WidgetTest.h"

#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class BookDataSetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }

  // Writes raw bytes, so a test can later compare the file byte for byte, CRLF line endings
  // included, and see whether an action changed it at all.
  void WriteIni(const std::string& text) { WriteBytes(home_ / "DataSet.ini", text); }
  std::string Ini() { return ReadBytes(home_ / "DataSet.ini"); }
  // A parsed view of the saved file, for checks by section and key where byte equality would be
  // too strict.
  TIniFile Saved() { return TIniFile(home_ / "DataSet.ini"); }
  // Showing alone is not enough: the focus checks and key clicks need the dialog to be the active
  // window, so the test waits for activation and fails here if it never comes.
  static void Show(QDialog& d) {
    d.show();
    QApplication::setActiveWindow(&d);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
  }
  // Masks with 07777 to keep only the permission bits, so the result compares directly with 0600;
  // if stat fails, st stays zeroed and the mode reads as 0.
  mode_t Mode() {
    struct stat st {};
    stat((home_ / "DataSet.ini").c_str(), &st);
    return st.st_mode & 07777;
  }

  ShelfsyncHome home_;
};

// Typed as an input method commits it: Chinese characters and emoji have no key
// of their own.
void Commit(QLineEdit* edit, const QString& text) {
  // Click, select all and Backspace empty the field through the widget's own input handling before
  // the committed string replaces it.
  QTest::mouseClick(edit, Qt::LeftButton);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  // An event carrying only a commit string inserts the text at once, as an input method does when
  // a composition ends.
  QInputMethodEvent event;
  event.setCommitString(text);
  QApplication::sendEvent(edit, &event);
}

// Has no Password or Provider key, so any dialog that writes on opening, on Enter or on cancel
// would change these exact bytes.
const std::string kSqlServer = "[Connection]\r\nServer Name=DBHOST\r\nDataBase Name=Library\r\nUser Name=sa\r\n";

}  // namespace

TEST_F(BookDataSetTest, ConfirmingWritesBackTheSameMaskedPassword) {
  // Each password tests the ini format: a semicolon, spaces at both ends, double quotes, and
  // characters beyond ASCII.
  for (const std::string password : {"p@ss;word", " blank at both ends ", "\"quoted\"", "口令1"}) {
    SCOPED_TRACE(password);
    const std::string stored = obscura::GetPassword(password);
    TIniFile ini;
    ini.WriteString("Connection", "Server Name", "DBHOST");
    ini.WriteString("Connection", "DataBase Name", "Library");
    ini.WriteString("Connection", "User Name", "sa");
    // Quoted so that the ini reader returns the masked value intact, spaces and quotes included.
    ini.WriteString("Connection", "Password", TIniFile::QuoteForReading(stored));
    // Starts at 0644, so the final 0600 check shows that confirming rewrites the file with tighter
    // permissions.
    ini.SaveAs(home_ / "DataSet.ini", 0644);
    TFmBookDataSet d;
    Show(d);
    EXPECT_EQ(QApplication::focusWidget(), d.EServerName);
    EXPECT_EQ(d.EServerName->text(), "DBHOST");
    EXPECT_EQ(d.EPassword->text().toStdString(), password);  // in clear, behind "*"
    EXPECT_EQ(d.EPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.CbProvider->currentText(), "SQL Server");
    // BitBtn1 confirms: it saves, sets FConfirmed and hides the dialog.
    QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
    EXPECT_TRUE(d.FConfirmed);
    EXPECT_FALSE(d.isVisible());
    const TIniFile saved = Saved();
    EXPECT_EQ(saved.ReadString("Connection", "Password", "?"), stored);
    EXPECT_EQ(obscura::GetPassword(saved.ReadString("Connection", "Password", "?")), password);
    EXPECT_EQ(saved.ReadString("Connection", "Server Name", "?"), "DBHOST");
    EXPECT_FALSE(saved.ValueExists("Connection", "Provider"));  // SQL Server stays the default
    EXPECT_EQ(Mode(), 0600u);
  }
}

TEST_F(BookDataSetTest, EnterStepsThroughTheFieldsAndConfirmsNothing) {
  WriteIni(kSqlServer);
  TFmBookDataSet d;
  Show(d);
  // Each Return moves focus one field on and finally lands on BitBtn2, the connection-test button,
  // without pressing it.
  for (QWidget* next : std::initializer_list<QWidget*>{d.EDataBaseName, d.EUser, d.EPassword, d.BitBtn2}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), next);
  }
  // Enter on that button neither tests nor confirms: the dialog stays open and the file keeps its
  // bytes.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
  EXPECT_TRUE(d.isVisible());
  EXPECT_FALSE(d.FConfirmed);
  EXPECT_EQ(Ini(), kSqlServer);
}

TEST_F(BookDataSetTest, TestConnectsOnAConnectionOfItsOwn) {
  CreateSampleLibrary(home_ / "library.db", {});
  WriteIni(kSqlServer);
  TFmBookDataSet d;
  Show(d);
  // Down moves the provider one entry, from SQL Server to the SQLite file, which disables the
  // server name field.
  QTest::keyClick(d.CbProvider, Qt::Key_Down);
  ASSERT_EQ(d.CbProvider->currentText(), "SQLite 文件");
  EXPECT_FALSE(d.EServerName->isEnabled());
  Type(d.EDataBaseName, "missing.db");
  {
    // The script answers only the box expected from this click; it is scoped so that each click
    // meets its own box.
    ModalScript script;
    script.Box("信息|无法链接到目标数据库！|information");
    QTest::mouseClick(d.BitBtn2, Qt::LeftButton);
  }
  EXPECT_FALSE(d.Test.Connected());
  // A failed test must not leave an empty database file behind under the name that was typed.
  EXPECT_FALSE(std::filesystem::exists(home_ / "missing.db"));
  Type(d.EDataBaseName, "library.db");
  {
    ModalScript script;
    script.Box("信息|成功链接到目标数据库！|information");
    QTest::mouseClick(d.BitBtn2, Qt::LeftButton);
  }
  // d.Test is the dialog's own connection. It stays open after the test passes, yet cancelling
  // still writes nothing.
  EXPECT_TRUE(d.Test.Connected());
  // Cancelled after a test that passed: the file is as it was.
  QTest::mouseClick(d.BitBtn3, Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
  EXPECT_FALSE(d.FConfirmed);
  EXPECT_EQ(Ini(), kSqlServer);
}

TEST_F(BookDataSetTest, WithoutTheSectionConfirmingWritesAllKeys) {
  // With only an unrelated section present, confirming must add [Connection] with all five keys
  // and keep [Other] as it was.
  WriteIni("[Other]\r\nA=1\r\n");
  CreateSampleLibrary(home_ / "library.db", {});
  TFmBookDataSet d;
  Show(d);
  for (QLineEdit* e : {d.EServerName, d.EDataBaseName, d.EUser, d.EPassword}) EXPECT_EQ(e->text(), "");
  QTest::keyClick(d.CbProvider, Qt::Key_Down);
  Type(d.EDataBaseName, "library.db");
  QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
  const TIniFile saved = Saved();
  for (const char* key : {"Server Name", "DataBase Name", "User Name", "Password", "Provider"})
    EXPECT_TRUE(saved.ValueExists("Connection", key)) << key;
  EXPECT_EQ(saved.ReadString("Connection", "DataBase Name", "?"), "library.db");
  EXPECT_EQ(saved.ReadString("Connection", "Provider", "?"), "SQLite");
  EXPECT_EQ(saved.ReadString("Other", "A", "?"), "1");
  EXPECT_EQ(Mode(), 0600u);
}

TEST_F(BookDataSetTest, EscapeAndTheCloseButtonSaveNothing) {
  WriteIni(kSqlServer);
  TFmBookDataSet d;
  Show(d);
  Type(d.EServerName, "OTHER");
  // Escape inside a field closes the dialog as cancel does; close() on the reshown dialog is the
  // second route, and neither writes.
  QTest::keyClick(d.EServerName, Qt::Key_Escape);
  EXPECT_FALSE(d.isVisible());
  Show(d);
  d.close();
  EXPECT_FALSE(d.FConfirmed);
  EXPECT_EQ(Ini(), kSqlServer);
}

// What DataSet.ini cannot hold as it is is named, on 测试链接 and on 确定, and
// nothing is stored: a name GBK has no character for (stored as "?", it named
// another library), a line break, a password character (only where it is). A
// DataSet.ini that is a symbolic link is not written through, nor replaced.
TEST_F(BookDataSetTest, WhatTheFileCannotHoldIsNamedAndNothingIsStored) {
  // The file really exists, so only the encoding check can be what refuses the emoji name.
  CreateSampleLibrary(home_ / "lib📚.db", {});
  struct Case {
    const char* name;
    bool sqlite;
    QString database, password;
    std::string refusal;  // the box on 测试链接 and on 确定
  } cases[] = {
      {"an emoji in a file name", true, "lib📚.db", "",
       "错误|数据库名“lib📚.db”中的字符“📚”无法保存：DataSet.ini 以 GBK 编码保存，没有这个字符，保存后会变成“?”|error"},
      {"a password character GBK does not have", false, "Library", "口令😀x",
       "错误|密码的第 3 个字符无法保存：DataSet.ini 以 GBK 编码保存，没有这个字符，保存后会变成“?”|error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteIni(kSqlServer);
    TFmBookDataSet d;
    Show(d);
    if (c.sqlite) QTest::keyClick(d.CbProvider, Qt::Key_Down);
    // Committed rather than typed, because these characters have no key of their own.
    Commit(d.EDataBaseName, c.database);
    if (!c.sqlite) Commit(d.EPassword, c.password);
    // 测试链接 and 确定 must each raise the same refusal box; each click gets its own script.
    for (QPushButton* button : {d.BitBtn2, d.BitBtn1}) {
      ModalScript script;
      script.Box(c.refusal);
      QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_FALSE(d.Test.Connected());
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.FConfirmed);
    EXPECT_EQ(Ini(), kSqlServer);
  }

  CreateSampleLibrary(home_ / "library.db", {});
  // Turns DataSet.ini into a symbolic link to shared.ini, which holds the same content.
  std::filesystem::rename(home_ / "DataSet.ini", home_ / "shared.ini");
  std::filesystem::create_symlink(home_ / "shared.ini", home_ / "DataSet.ini");
  TFmBookDataSet d;
  Show(d);
  QTest::keyClick(d.CbProvider, Qt::Key_Down);
  Type(d.EDataBaseName, "library.db");
  {
    ModalScript script;
    // Matched with find, so the box may carry more text after the expected sentence; the handler
    // closes it.
    script.On("QMessageBox", [&](QWidget* w) {
      EXPECT_NE(ModalScript::Describe(w).find("错误|无法保存数据库配置 " + (home_ / "DataSet.ini").string() + "：它是指向 " +
                                              (home_ / "shared.ini").string() + " 的符号链接，没有写入"),
                std::string::npos)
          << ModalScript::Describe(w);
      w->close();
    });
    QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
  }
  EXPECT_FALSE(d.FConfirmed);
  EXPECT_TRUE(std::filesystem::is_symlink(home_ / "DataSet.ini"));
  // The link's target keeps its bytes: the save neither wrote through the link nor replaced it.
  EXPECT_EQ(ReadBytes(home_ / "shared.ini"), kSqlServer);
}
