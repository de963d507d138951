// The printer's settings in the designer: 打印机设置 from the printer panel, a new
// page at the printer's resolution, the questions before printing (another
// resolution; a printer not ready) and a printer that stops half-way, against a
// printer of our own on loopback.
#include "MainWindowFixture.h"
#include "TFmPrinterSet.h"
#include "TPrinterSettings.h"
#include "TestPrinter.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStatusBar>

namespace {

// A question box: its text is kept, and the button whose text begins with Press
// is clicked (Esc for none).
ModalWatcher::Step Answer(std::string& Text, const QString& Press) {
  return [&Text, Press](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr) << w->metaObject()->className();
    Text = box->text().toStdString();
    if (Press.isEmpty()) return QTest::keyClick(box, Qt::Key_Escape);
    for (QAbstractButton* b : box->buttons())
      if (b->text().startsWith(Press)) return QTest::mouseClick(b, Qt::LeftButton);
    ADD_FAILURE() << "no button " << Press.toStdString();
    box->close();
  };
}

class PrinterSettingsTest : public MainWindowTest {
 protected:
  TempDir config;
  ScopedEnv configEnv{"XDG_CONFIG_HOME", config.path().string()};
};

}  // namespace

TEST_F(PrinterSettingsTest, TheDialogSetsWhatTheJobSendsAndANewPageTakesTheResolution) {
  TestPrinter printer({std::string(1, '\0')});
  TForm1& w = Window();
  w.SelectPrinter(Q(printer.Uri()));
  std::vector<SeenMessage> seen;
  ModalWatcher watcher;
  watcher.Then([](QWidget* window) {
    auto* dialog = qobject_cast<TFmPrinterSet*>(window);
    ASSERT_NE(dialog, nullptr) << window->metaObject()->className();
    dialog->CbDpi->setFocus();
    QTest::keyClick(dialog->CbDpi, Qt::Key_Down);  // 自动 -> 300 Dpi
    QTest::keyClick(dialog->CbDpi, Qt::Key_Down);  // -> 200 Dpi
    Retype(dialog->EDensity, "16");
    Retype(dialog->ESpeed, "3");
    Retype(dialog->EOffsetX, "0.5");
    Retype(dialog->EOffsetY, "-0.25");
    QTest::mouseClick(dialog->BtOk, Qt::LeftButton);  // refused: the dialog stays
  });
  watcher.Then(AnswerMessage(seen));
  watcher.Then([](QWidget* window) {
    auto* dialog = qobject_cast<TFmPrinterSet*>(window);
    ASSERT_NE(dialog, nullptr) << window->metaObject()->className();
    Retype(dialog->EDensity, "8");
    dialog->CbQuery->setFocus();
    QTest::keyClick(dialog->CbQuery, Qt::Key_Down);  // 自动 -> 开
    QTest::keyClick(dialog->EDensity, Qt::Key_Return);
  });
  QTest::mouseClick(w.BtPrinterSet, Qt::LeftButton);
  EXPECT_EQ(watcher.Pending(), 0u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Text, "浓度应为 0 到 15 的整数：16");

  TPrinterSettings expected;
  expected.Dpi = 200, expected.Density = 8, expected.Speed = 3.0, expected.OffsetXmm = 0.5,
  expected.OffsetYmm = -0.25, expected.StatusQuery = true;
  EXPECT_EQ(TPrinterSettings::Read(printer.Uri()), expected);

  // The dialog opens with what was stored.
  watcher.Then([](QWidget* window) {
    auto* dialog = qobject_cast<TFmPrinterSet*>(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->CbDpi->currentText().toStdString(), "200 Dpi");
    EXPECT_EQ(dialog->EOffsetY->text().toStdString(), "-0.25");
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  QTest::mouseClick(w.BtPrinterSet, Qt::LeftButton);
  EXPECT_EQ(watcher.Pending(), 0u);

  TMyPage* page = Create();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->FLabelRec.PDotMM, 8);
  EXPECT_EQ(w.CbDip->currentText().toStdString(), "200 Dpi");
  EXPECT_EQ(w.LDpi->text().toStdString(), "200 Dpi");
  DragToPage(w.ImgCode, {60, 60});

  PrintLabels(w.N5, "1");  // the printer's resolution: no question
  const std::vector<std::string> jobs = printer.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].find("SPEED 3.0\r\nDENSITY 8\r\n"), std::string::npos) << jobs[0];
  // Placed 0.5 mm right and 0.25 mm up, at 8 dots a millimetre: 4 and 2 dots,
  // against the same page printed where nothing is set.
  ChooseFilePrinter();
  PrintLabels(w.N5, "1");
  const std::string plain = ReadBytes(PrinterFile());
  EXPECT_NE(plain.find("SPEED 2.0\r\nDENSITY 5\r\n"), std::string::npos) << plain;
  int x = 0, y = 0, setX = 0, setY = 0;
  ASSERT_EQ(std::sscanf(plain.c_str() + plain.find("BARCODE "), "BARCODE %d,%d", &x, &y), 2);
  ASSERT_EQ(std::sscanf(jobs[0].c_str() + jobs[0].find("BARCODE "), "BARCODE %d,%d", &setX, &setY), 2);
  EXPECT_EQ(setX, x + 4);
  EXPECT_EQ(setY, y - 2);
}

TEST_F(PrinterSettingsTest, APageOfAnotherResolutionIsAskedAbout) {
  TPrinterSettings at200;
  at200.Dpi = 200;
  TForm1& w = Window();
  ChooseFilePrinter();
  TPrinterSettings::Write("file:" + PrinterFile().string(), at200);
  const fs::path package = work / "at300.Lab";
  PackTemplate(package, 12);
  Open(package);
  EXPECT_EQ(w.LDpi->text().toStdString(), "300 Dpi");

  std::string asked;
  for (QAction* command : {w.N5, w.N6, w.N7}) {
    ModalWatcher watcher;
    watcher.Then(Answer(asked, {}));
    Command(command);
    EXPECT_EQ(watcher.Pending(), 0u);
    EXPECT_EQ(asked, "模板为 300 Dpi，打印机为 200 Dpi：标签会印成设计大小的 1.5 倍。\n仍要打印吗？");
    EXPECT_FALSE(fs::exists(PrinterFile()));
  }
  ModalWatcher watcher;
  watcher.Then(Answer(asked, QStringLiteral("继续打印")));
  watcher.Then(TypeCount("3"));
  Command(w.N5);
  EXPECT_EQ(watcher.Pending(), 0u);
  EXPECT_NE(Count(ReadBytes(PrinterFile()), "PRINT 1,1"), 0);
}

// What the printer answers before the job, and what the designer asks then.
TEST_F(PrinterSettingsTest, APrinterNotReadyIsSaidWithRetryAndCancel) {
  struct Case {
    std::vector<std::string> answers;
    std::vector<QString> presses;  // one per question asked; empty: Esc
    std::string asked;
    bool printed;
  } cases[] = {
      {{std::string(1, '\0')}, {}, "", true},
      {{"\x04"}, {QString()}, "打印机未就绪：缺纸。\n请处理后重试。", false},
      {{"\x05"}, {QStringLiteral("取消")}, "打印机未就绪：打印头打开、缺纸。\n请处理后重试。", false},
      {{"\x08", std::string(1, '\0')}, {QStringLiteral("重试")}, "打印机未就绪：碳带用完。\n请处理后重试。", true},
      {{""}, {}, "", true},        // no answer: printed as usual
      {{"garbage"}, {}, "", true},  // no status byte: the same
  };
  TForm1& w = Window();
  ChooseFilePrinter();
  Create();
  DragToPage(w.ImgCode, {60, 60});
  for (const Case& c : cases) {
    TestPrinter printer(c.answers);
    TPrinterSettings query;
    query.StatusQuery = true;
    TPrinterSettings::Write(printer.Uri(), query);
    w.SelectPrinter(Q(printer.Uri()));
    std::string asked;
    ModalWatcher watcher;
    watcher.Then(TypeCount("2"));
    for (const QString& press : c.presses) watcher.Then(Answer(asked, press));
    Command(w.N5);
    EXPECT_EQ(watcher.Pending(), 0u) << c.asked;
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(printer.Jobs().size(), c.printed ? 1u : 0u) << c.asked;
  }
}

TEST_F(PrinterSettingsTest, PaperRunningOutAfterTheSecondRowStopsTheJob) {
  // Ready before the job and after the first row, out of paper after the second.
  TestPrinter printer({std::string(1, '\0'), std::string(1, '\0'), "\x04"});
  TPrinterSettings query;
  query.StatusQuery = true;
  TPrinterSettings::Write(printer.Uri(), query);
  TForm1& w = Window();
  w.SelectPrinter(Q(printer.Uri()));
  Create();
  DragToPage(w.ImgCode, {60, 60});
  std::vector<SeenMessage> seen;
  PrintLabels(w.N5, "12", {AnswerMessage(seen)});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Text, "打印机未就绪：缺纸，打印已停止：已打印 6 张标签，共 12 张");
  const std::vector<std::string> jobs = printer.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(Count(jobs[0], "PRINT 1,1"), 2);
  EXPECT_EQ(w.statusBar()->currentMessage().toStdString(), "已发送 6 张标签到 " + printer.Uri());
}
