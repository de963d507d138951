// The main window: its controls and view mode, the printer and resolution lists,
// the palette's drags, the commands Create, Open, Save, Test print (with its
// progress and cancel), the print preview and Exit, and the whole path from a new
// page to labels printed through a private cupsd.
#include "MainWindowFixture.h"
#include "ModalScript.h"
#include "DesignerUtils.h"
#include "LabelFile.h"
#include "SocketSink.h"
#include "TFmAmountAdjust.h"
#include "TFmBatchPrint.h"
#include "TFmPageSet.h"
#include "TFmPrintPreview.h"
#include "TForm1.h"
#include "TMyZip.h"
#include "TPicView.h"
#include "TTextView.h"
#include "TsplRenderer.h"
#include "Zbar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDrag>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressDialog>
#include <QRadioButton>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <regex>

namespace fs = std::filesystem;

// ---- The window as it opens ----

TEST_F(MainWindowTest, TheWindowAsItOpens) {
  TForm1& w = Window();
  EXPECT_EQ(w.windowTitle().toStdString(), "标签模板编制工具");
  EXPECT_EQ(w.font().pixelSize(), 13);
  EXPECT_EQ(QFontInfo(w.font()).family().toStdString(), "Noto Serif CJK SC");

  std::vector<std::string> menu;
  for (QAction* a : w.menuBar()->actions()) menu.push_back(a->objectName().toStdString() + " " + a->text().toStdString());
  EXPECT_EQ(menu, (std::vector<std::string>{"N1 创建", "N2 打开", "N3 保存", "N8 另存为", "miEdit 编辑", "miView 视图", "N5 测试打印", "N6 打印预览",
                                                  "N7 批量打印", "N4 退出"}));
  std::vector<std::string> edit;
  for (QAction* a : w.miEdit->actions()) edit.push_back(a->text().toStdString() + (a->isEnabled() ? "" : " (off)"));
  EXPECT_EQ(edit, (std::vector<std::string>{"撤销 (off)", "重做 (off)", "", "剪切", "复制", "粘贴", "创建副本", "删除",
                                            "全选", "对齐"}));

  // The scroll box left of the right panel, 166 pixels wide; the printer panel on
  // top, 153 high; then "条码", "文本", "图片" and "画线".
  EXPECT_EQ(w.Panel1->width(), 166);
  EXPECT_EQ(w.Panel1->geometry().right(), w.centralWidget()->width() - 1);
  EXPECT_EQ(w.ScrollBox1->geometry().right() + 1, w.Panel1->x());
  EXPECT_EQ(w.Panel2->height(), 153);
  EXPECT_EQ(w.Panel2->y(), 0);
  std::vector<int> tops;
  for (QWidget* c : {static_cast<QWidget*>(w.Panel2), static_cast<QWidget*>(w.Panel4),
                     static_cast<QWidget*>(w.ImgText), static_cast<QWidget*>(w.Panel3),
                     static_cast<QWidget*>(w.CheckBox1)})
    tops.push_back(c->y());
  EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()) && std::adjacent_find(tops.begin(), tops.end()) == tops.end());
  EXPECT_EQ(w.Label1->text().toStdString(), "打印机");
  EXPECT_EQ(w.LSc->text().toStdString(), "打印机分辨率");
  EXPECT_EQ(w.ImgText->text().toStdString(), "文本");
  EXPECT_EQ(w.CheckBox1->text().toStdString(), "画线");
  EXPECT_EQ(w.ImgCode->parentWidget(), w.Panel4);
  EXPECT_EQ(w.ImgPic->parentWidget(), w.Panel3);
  EXPECT_FALSE(w.CbPrintChose->isEditable());
  EXPECT_FALSE(w.CbDip->isEditable());
  ASSERT_EQ(w.CbDip->count(), 2);
  EXPECT_EQ(w.CbDip->itemText(0).toStdString(), "300 Dpi");
  EXPECT_EQ(w.CbDip->itemText(1).toStdString(), "200 Dpi");
  EXPECT_EQ(w.CbDip->currentIndex(), 0);
  // No CUPS here: no printer, nothing selected; no page.
  EXPECT_EQ(w.CbPrintChose->count(), 0);
  EXPECT_EQ(w.CbPrintChose->currentIndex(), -1);
  EXPECT_EQ(w.FPage, nullptr);
  EXPECT_TRUE(w.FTemplateFile.isEmpty());

  // The palette's pictures are the window's own: painted, not blank.
  for (QWidget* picture : {w.ImgCode, w.ImgPic}) {
    SCOPED_TRACE(picture->objectName().toStdString());
    const QImage shown = picture->grab().toImage();
    EXPECT_GT(BlackIn(shown, shown.rect()).second, 200);
  }
}

TEST_F(MainWindowTest, ViewModeFromSysteminiIni) {
  struct Case {
    const char* What;
    const char* Ini;  // nullptr: no file
    bool Full;
  };
  const Case cases[] = {
      {"no Systemini.ini", nullptr, false},
      {"All", "[Temple]\r\nViewMode=All\r\n", true},
      {"all, in lower case", "[Temple]\r\nViewMode=all\r\n", false},
      {"ALL", "[Temple]\r\nViewMode=ALL\r\n", false},
      {"F", "[Temple]\r\nViewMode=F\r\n", false},
      {"no key", "[Zip]\r\nPw=x\r\n", false},
      {"section and key in another case", "[temple]\r\nviewmode=All\r\n", true},
      {"All with blanks", "[Temple]\r\nViewMode= All \r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove(home.path() / "Systemini.ini");
    if (c.Ini) WriteBytes(home.path() / "Systemini.ini", c.Ini);
    TForm1& w = Window();
    EXPECT_EQ(w.LSc->isVisible(), c.Full);
    EXPECT_EQ(w.CbDip->isVisible(), c.Full);
    EXPECT_EQ(w.Panel3->isVisible(), c.Full);
    EXPECT_TRUE(w.ImgText->isVisible());
    EXPECT_TRUE(w.Panel4->isVisible());
  }
}

// ---- Without a printer, without a page ----

TEST_F(MainWindowTest, WithoutAPrinterOnlyPrintingSaysWhy) {
  TForm1& w = Window();
  std::vector<SeenMessage> seen;
  {
    // Without a page: Test print, the preview and the batch miss the printer
    // first; Save misses the page.
    ModalWatcher watcher;
    for (int i = 0; i < 4; ++i) watcher.Then(AnswerMessage(seen));
    for (QAction* command : {w.N5, w.N6, w.N7, w.N3}) Command(command);
    EXPECT_EQ(watcher.Pending(), 0u);
  }
  // Create and Open work: a template opened from the file manager opens before
  // a printer is chosen, its text measured at the template's resolution.
  TMyPage* created = Create();
  ASSERT_NE(created, nullptr);
  TLabelRec rec = Label(32, 25);
  rec.PDotMM = 8;
  TViewRec text;
  text.ViewType = "TTextView", text.Name = "Txt1-", text.Value = "图书馆", text.FontSize = 8;
  text.Leftmm = 2, text.Topmm = 2, text.Rightmm = 3, text.Bottommm = 3;
  rec.Views = {text};
  rec.ControlCount = 1;
  {
    TempDir folder;
    WriteLabelFile(folder / "Label", rec);
    ASSERT_TRUE(TMyZip().PackFolder(folder.path(), work / "t.Lab", ReadPackagePassword()));
  }
  Open(work / "t.Lab", true);
  ASSERT_NE(w.FPage, created);
  ASSERT_NE(w.FPage, nullptr);
  QApplication::processEvents();
  // Three characters of 24 dots (8 points of 3 dots at 200 dpi), 8 dots a mm.
  EXPECT_NEAR(w.FPage->Items().at(0)->width(), 3 * 24 / 8.0 * w.FPage->FScale, 2);
  {
    ModalWatcher watcher;
    for (int i = 0; i < 3; ++i) watcher.Then(AnswerMessage(seen));
    for (QAction* command : {w.N5, w.N6, w.N7}) Command(command);
    EXPECT_EQ(watcher.Pending(), 0u);
  }
  const std::string noPrinter = "系统提示|没有确认使用的打印机", noPage = "系统提示|还没有标签：请先创建或打开一个标签模板";
  std::vector<std::string> said;
  for (const SeenMessage& m : seen) {
    EXPECT_EQ(m.Icon, QMessageBox::Information);
    said.push_back(m.Caption + "|" + m.Text);
  }
  EXPECT_EQ(said, (std::vector<std::string>{noPrinter, noPrinter, noPrinter, noPage, noPrinter, noPrinter, noPrinter}));
  EXPECT_FALSE(fs::exists(home.path() / TForm1::kTestPackage));
}

// ---- Create and Open ----

TEST_F(MainWindowTest, CreateMakesANewPageAndACancelledOneLeavesTheLastOne) {
  TForm1& w = Window();
  ChooseFilePrinter();
  TMyPage* first = Create();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->FLabelRec.LWidthmm, 32);
  EXPECT_EQ(first->FLabelRec.PDotMM, 12);
  EXPECT_EQ(w.CbDip->currentIndex(), 0);
  // Laid out in the scroll box, 100 pixels smaller along the tighter side.
  const QSize area = w.ScrollBox1->viewport()->size();
  EXPECT_EQ(first->height(), area.height() - 100);
  EXPECT_EQ(first->FScale, first->height() / 25.0);

  QPointer<TMyPage> kept = first;
  ModalWatcher watcher;
  watcher.Then(DontSave()).Then(PageSetupButton(false));
  Command(w.N1);
  EXPECT_EQ(watcher.Pending(), 0u);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(w.FPage, first);
  EXPECT_TRUE(first->isVisible());

  TMyPage* second = Create(true);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_NE(second, first);
  EXPECT_TRUE(kept.isNull());  // the page it replaced is gone
  EXPECT_EQ(w.ScrollBox1->widget()->findChildren<TMyPage*>().size(), 1);
}

TEST_F(MainWindowTest, OpenSetsTheResolutionFromTheTemplate) {
  TForm1& w = Window();
  ChooseFilePrinter();
  for (int dpm : {8, 12, 10}) PackTemplate(work / ("dpm" + std::to_string(dpm) + ".Lab"), dpm);
  Open(work / "dpm8.Lab");
  ASSERT_NE(w.FPage, nullptr);
  EXPECT_EQ(w.CbDip->currentIndex(), 1);
  EXPECT_EQ(w.CbDip->currentText().toStdString(), "200 Dpi");
  EXPECT_EQ(w.FTemplateFile, Q(work / "dpm8.Lab"));
  Open(work / "dpm12.Lab");
  EXPECT_EQ(w.CbDip->currentIndex(), 0);
  // Neither 8 nor 12: the list stays as it was, and so does the template's value.
  QTest::keyClick(w.CbDip, Qt::Key_Down);
  TMyPage* before = w.FPage;
  {
    ModalScript script;  // the resolution is a change of the page, not saved
    script.Box("系统提示|标签模板“dpm12.Lab”已修改，是否保存？|warning", QMessageBox::Discard);
    Open(work / "dpm10.Lab");
  }
  EXPECT_NE(w.FPage, before);
  EXPECT_EQ(w.CbDip->currentIndex(), 1);
  EXPECT_EQ(w.FPage->FLabelRec.PDotMM, 10);
  // The open dialog starts in the folder of the template opened last.
  EXPECT_EQ(openFolders, (std::vector<QString>{QString(), Q(work.path()), Q(work.path())}));
}

TEST_F(MainWindowTest, ResolutionChangesThePageOnly) {
  TForm1& w = Window();
  // No page: the list changes, nothing else happens.
  QTest::keyClick(w.CbDip, Qt::Key_Down);
  EXPECT_EQ(w.CbDip->currentIndex(), 1);
  EXPECT_EQ(w.FPage, nullptr);

  ChooseFilePrinter();
  TMyPage* page = Create();
  ASSERT_EQ(w.CbDip->currentIndex(), 0);  // a new page prints at 300 dpi
  DragToPage(w.ImgText, {200, 200});
  QApplication::processEvents();
  TViewBas* text = page->Items().at(0);
  const QSize at300 = text->size();
  QTest::keyClick(w.CbDip, Qt::Key_Down);
  EXPECT_EQ(page->FLabelRec.PDotMM, 8);
  QApplication::processEvents();
  // The same text, measured at the template's resolution (no printer says its
  // own): 3 dots a point of 8 dots a mm against 4 of 12, 1.125 times as wide.
  EXPECT_NEAR(text->width(), at300.width() * 1.125, 2);
  QTest::keyClick(w.CbDip, Qt::Key_Up);
  EXPECT_EQ(page->FLabelRec.PDotMM, 12);
}

TEST_F(MainWindowTest, TheBoxDrawLinesSwitchesLineDrawing) {
  TForm1& w = Window();
  ClickBox(w.CheckBox1);  // no page: only the box changes
  EXPECT_TRUE(w.CheckBox1->isChecked());
  ChooseFilePrinter();
  TMyPage* page = Create();
  EXPECT_TRUE(page->FDrawLines);  // a new page follows the box
  DrawLine({100, 100}, {300, 100});
  EXPECT_EQ(page->FLines.size(), 1u);
  ClickBox(w.CheckBox1);
  EXPECT_FALSE(page->FDrawLines);
  DrawLine({100, 200}, {300, 200});  // presses on the page select nothing and draw nothing
  EXPECT_EQ(page->FLines.size(), 1u);
}

// ---- Save ----

// 保存 writes a page to its own file at once; a page never saved, and 另存为, ask
// for a name, proposing the page's own file or else the template opened last.
TEST_F(MainWindowTest, SaveWritesThePagesOwnFileAndSaveAsAsks) {
  TForm1& w = Window();
  ChooseFilePrinter();
  Create();
  toSave = Q(work / "first");  // typed without an extension
  Command(w.N3);
  ASSERT_TRUE(fs::exists(work / "first.Lab"));
  EXPECT_TRUE(w.FTemplateFile.isEmpty());  // saving does not change it
  // Once saved, 保存 asks nothing and writes there.
  DragToPage(w.ImgCode, {100, 100});
  toSave = Q(work / "never.Lab");
  Command(w.N3);
  EXPECT_FALSE(fs::exists(work / "never.Lab"));
  EXPECT_NE(Members(work / "first.Lab").at("Label").find("TCodeView"), std::string::npos);
  EXPECT_EQ(proposedNames, (std::vector<QString>{QString()}));
  // 另存为 asks, proposing the page's file, and the new file is the page's own.
  toSave = Q(work / "copy.Lab");
  Command(w.N8);
  EXPECT_TRUE(fs::exists(work / "copy.Lab"));
  EXPECT_EQ(w.FPageFile, Q(work / "copy.Lab"));
  toSave.clear();  // cancelled: nothing written
  Command(w.N8);
  EXPECT_EQ(proposedNames, (std::vector<QString>{QString(), Q(work / "first.Lab"), Q(work / "copy.Lab")}));

  Open(work / "first.Lab");
  Create();
  toSave = Q(work / "second.Lab");
  Command(w.N3);
  EXPECT_TRUE(fs::exists(work / "second.Lab"));
  EXPECT_EQ(w.FTemplateFile, Q(work / "first.Lab"));
  EXPECT_EQ(proposedNames.back(), Q(work / "first.Lab")) << "a new page proposes the template opened last";
  EXPECT_EQ(w.N8->shortcut().toString().toStdString(), "Ctrl+Shift+S");
  EXPECT_FALSE(fs::exists(PrinterFile()));
}

// ---- Errors inside commands ----

TEST_F(MainWindowTest, ErrorsEndTheCommandWithTheirMessageAndTheWindowGoesOn) {
  TForm1& w = Window();
  ChooseFilePrinter();
  TMyPage* page = Create();
  std::vector<SeenMessage> seen;
  {
    // A package that cannot be written.
    ModalWatcher watcher;
    watcher.Then(AnswerMessage(seen));
    toSave = Q(work / "no-such-folder" / "t.Lab");
    Command(w.N3);
    EXPECT_EQ(watcher.Pending(), 0u);
  }
  {
    // A file that is no template: the print job's "标签模版错误"; the page stays.
    WriteBytes(work / "garbage.Lab", std::string(100, 'g'));
    ModalWatcher watcher;
    watcher.Then(DontSave()).Then(AnswerMessage(seen));
    toOpen = Q(work / "garbage.Lab");
    Command(w.N2);
    EXPECT_EQ(watcher.Pending(), 0u);
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Caption, "错误");
  EXPECT_EQ(seen[0].Icon, QMessageBox::Critical);
  EXPECT_NE(seen[0].Text.find((work / "no-such-folder").string()), std::string::npos) << seen[0].Text;
  EXPECT_EQ(seen[1].Text, "标签模版错误");
  EXPECT_EQ(seen[1].Caption, QGuiApplication::applicationDisplayName().toStdString());
  EXPECT_EQ(seen[1].Icon, QMessageBox::NoIcon);
  EXPECT_EQ(w.FPage, page);
  EXPECT_TRUE(w.FTemplateFile.isEmpty());

  // The window goes on: the next Save writes.
  toSave = Q(work / "t.Lab");
  Command(w.N3);
  EXPECT_TRUE(fs::exists(work / "t.Lab"));
}

TEST_F(MainWindowTest, APrinterThatCannotBeReachedEndsTestPrintButNotOpen) {
  TForm1& w = Window();
  w.SelectPrinter(QStringLiteral("TSC_gone"));  // a CUPS queue, and no CUPS answers
  TMyPage* page = Create();  // needs no job
  ASSERT_NE(page, nullptr);
  PackTemplate(work / "t.Lab", 12);
  Open(work / "t.Lab", true);  // reading a template needs no printer
  EXPECT_NE(w.FPage, page);
  EXPECT_EQ(w.FTemplateFile, Q(work / "t.Lab"));
  std::vector<SeenMessage> seen;
  ModalWatcher watcher;
  watcher.Then(TypeCount("1")).Then(AnswerMessage(seen));
  Command(w.N5);
  EXPECT_EQ(watcher.Pending(), 0u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Caption, "错误");
  EXPECT_EQ(seen[0].Text.rfind("无法连接打印机“TSC_gone”", 0), 0u) << seen[0].Text;
}

// ---- Test print and the preview ----

TEST_F(MainWindowTest, TestPrintOfNoLabelsSetsUpThePrinterAndPrintsNothing) {
  TForm1& w = Window();
  ChooseFilePrinter();
  Create();
  DragToPage(w.ImgCode, {100, 100});
  PrintLabels(w.N5, "0");
  // The page was saved as TestPrnTable.Dat, and read back.
  const std::optional<TLabelRec> saved = ReadTemplatePackage(home.path() / TForm1::kTestPackage);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->Views.size(), 1u);
  const std::string job = ReadBytes(PrinterFile());
  EXPECT_NE(job.find("SIZE 110 mm,25 mm\r\n"), std::string::npos) << job;
  EXPECT_NE(job.find("DIRECTION 0\r\n"), std::string::npos);
  EXPECT_EQ(Count(job, "PRINT"), 0);
  EXPECT_EQ(Count(job, "BARCODE"), 0);
}

TEST_F(MainWindowTest, TestPrintIsCancelledBetweenRows) {
  TForm1& w = Window();
  ChooseFilePrinter();
  Create();
  DragToPage(w.ImgCode, {100, 100});
  // Enough labels (3 a row) that the progress window shows long before the end.
  std::vector<SeenMessage> seen;
  QString progressCaption;
  PrintLabels(w.N5, "300000",
              {[&](QWidget* window) {
                 auto* progress = qobject_cast<QProgressDialog*>(window);
                 ASSERT_NE(progress, nullptr) << window->metaObject()->className();
                 progressCaption = progress->windowTitle();
                 auto* cancel = progress->findChild<QPushButton*>();
                 ASSERT_NE(cancel, nullptr);
                 EXPECT_EQ(cancel->text().toStdString(), "取消");
                 QTest::mouseClick(cancel, Qt::LeftButton);
               },
               AnswerMessage(seen)});
  EXPECT_EQ(progressCaption.toStdString(), "测试打印");
  // What was printed is whole rows, and the job was closed: delivered.
  const std::string job = ReadBytes(PrinterFile());
  const int rows = Count(job, "PRINT 1,1");
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, 100000);
  EXPECT_EQ(Count(job, "BARCODE"), 3 * rows);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Caption, "系统提示");
  EXPECT_EQ(seen[0].Text, "已取消打印：已打印 " + std::to_string(3 * rows) + " 张标签，共 300000 张");
  EXPECT_EQ(w.statusBar()->currentMessage().toStdString(),
            "已发送 " + std::to_string(3 * rows) + " 张标签到 file:" + PrinterFile().string());
}

TEST_F(MainWindowTest, ThePreviewShowsTheRowsTestPrintSendsAndSendsNothing) {
  TForm1& w = Window();
  ChooseFilePrinter();
  Create();
  OfferPicture();
  DragToPage(w.ImgCode, {60, 60});
  DragToPage(w.ImgText, {60, 300});
  DragToPage(w.ImgPic, {500, 60});
  ClickBox(w.CheckBox1);
  DrawLine({40, 450}, {600, 450});

  std::vector<QImage> preview;
  QString summary;
  QImage painted;
  PrintLabels(w.N6, "5", {[&](QWidget* window) {
                auto* dialog = qobject_cast<TFmPrintPreview*>(window);
                ASSERT_NE(dialog, nullptr) << window->metaObject()->className();
                EXPECT_EQ(dialog->windowTitle().toStdString(), "打印预览");
                preview = dialog->Rows();
                summary = dialog->LSummary->text();
                painted = dialog->ScRows->widget()->grab().toImage();
                if (!preview.empty()) {
                  // Drawn as printed: the barcode's bars are black where the row's are.
                  const QRect first = dialog->RowRect(0);
                  EXPECT_GT(BlackIn(painted, first).second, 1000);
                  EXPECT_GT(BlackIn(painted, dialog->RowRect(1)).second, 500);
                }
                QTest::mouseClick(dialog->BtClose, Qt::LeftButton);
              }});
  EXPECT_EQ(summary.toStdString(), "共 5 张标签，打印 2 行；纸宽 110 mm，标签高 25 mm，300 Dpi");
  ASSERT_EQ(preview.size(), 2u);
  EXPECT_FALSE(fs::exists(PrinterFile()));  // nothing sent

  // Test print sends exactly those rows, and says so.
  PrintLabels(w.N5, "5");
  EXPECT_EQ(w.statusBar()->currentMessage().toStdString(), "已发送 5 张标签到 file:" + PrinterFile().string());
  const std::string job = ReadBytes(PrinterFile());
  const std::vector<QImage> printed = TsplRenderer().Render(job, 12);
  ASSERT_EQ(printed.size(), 2u);
  for (size_t i = 0; i < printed.size(); ++i) EXPECT_TRUE(printed[i] == preview[i]) << "row " << i + 1;
  EXPECT_GT(BlackIn(printed[1], QRect(0, 0, 32 * 12, 25 * 12)).second, 1000);  // the second row's first label
  EXPECT_EQ(BlackIn(printed[1], QRect(2 * 33 * 12, 0, 32 * 12, 25 * 12)).second, 0);  // its third place is empty
}

// ---- 批量打印: a batch of different labels ----

namespace {

// Every label of the rendered rows (3 a row of 32 mm, 1 mm apart), saved in print
// order, for zbarimg to read in one run.
std::vector<fs::path> SaveLabels(const std::vector<QImage>& Rows, size_t Labels, const fs::path& Folder) {
  std::vector<fs::path> files;
  for (size_t i = 0; i < Labels && i / 3 < Rows.size(); ++i) {
    files.push_back(Folder / ("label-" + std::to_string(i) + ".png"));
    Rows[i / 3].copy(static_cast<int>(i % 3) * 33 * 12, 0, 32 * 12, 25 * 12).save(Q(files.back()));
  }
  return files;
}

ModalWatcher::Step Click(QPushButton* TFmBatchPrint::*Button) {
  return [Button](QWidget* w) {
    auto* dialog = qobject_cast<TFmBatchPrint*>(w);
    ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
    QTest::mouseClick(dialog->*Button, Qt::LeftButton);
  };
}

}  // namespace

TEST_F(MainWindowTest, BatchPrintFromADataFileShowsTheFirstLabelsThenPrintsEveryRow) {
  TForm1& w = Window();
  ChooseFilePrinter();
  Create();
  DragToPage(w.ImgCode, {60, 60});
  DragToPage(w.ImgText, {60, 300});
  const QString code = w.FPage->Items().at(0)->FViewName, text = w.FPage->Items().at(1)->FViewName;
  ASSERT_EQ(code.toStdString(), "Cod1-");
  // 40 books: the text column first; binding goes by the names in the header.
  std::string csv = text.toStdString() + "," + code.toStdString() + "\r\n";
  std::string expected;
  for (int i = 1; i <= 40; ++i) {
    csv += "第" + std::to_string(i) + "册,B" + std::to_string(1000 + i) + "\r\n";
    expected += "B" + std::to_string(1000 + i) + "\n";
  }
  WriteBytes(work / "books.csv", csv);
  TFmBatchPrint::ChooseDataFile = [file = Q(work / "books.csv")](QWidget*, const QString&) { return file; };

  std::vector<QImage> preview;
  QString summary, caption;
  ModalWatcher watcher;
  watcher.Then([&](QWidget* window) {
    auto* dialog = qobject_cast<TFmBatchPrint*>(window);
    ASSERT_NE(dialog, nullptr) << window->metaObject()->className();
    caption = dialog->windowTitle();
    EXPECT_TRUE(dialog->RbData->isChecked());
    QTest::mouseClick(dialog->BtBrowse, Qt::LeftButton);
    EXPECT_EQ(dialog->EDataFile->text(), Q(work / "books.csv"));
    QTest::mouseClick(dialog->BtPreview, Qt::LeftButton);  // the preview is answered below
    EXPECT_FALSE(fs::exists(PrinterFile()));                // and sent nothing
    QTest::mouseClick(dialog->BtPrint, Qt::LeftButton);
  });
  // A slow (sanitizer) build shows the job's progress window before the preview.
  // The job goes on only once the step given that window has returned, so the step
  // returns at once and asks for the next window again: waiting inside it for the
  // preview held the job up until the wait ran out, and the test failed.
  const QDeadlineTimer previewDue(60000);
  std::function<void(QWidget*)> answerPreview = [&](QWidget* window) {
    if (qobject_cast<QProgressDialog*>(window) && !previewDue.hasExpired()) {
      watcher.Then(answerPreview);
      return;
    }
    auto* dialog = qobject_cast<TFmPrintPreview*>(window);
    ASSERT_NE(dialog, nullptr) << window->metaObject()->className();
    preview = dialog->Rows();
    summary = dialog->LSummary->text();
    EXPECT_FALSE(dialog->BtPrint->isVisible()) << "a batch prints from its own dialog";
    QTest::keyClick(dialog, Qt::Key_Escape);
  };
  watcher.Then(answerPreview);
  Command(w.N7);
  EXPECT_EQ(watcher.Pending(), 0u);
  EXPECT_EQ(caption.toStdString(), "批量打印");
  EXPECT_EQ(summary.toStdString(), "前 30 张标签，共 40 张，打印 10 行；纸宽 110 mm，标签高 25 mm，300 Dpi");
  EXPECT_EQ(w.statusBar()->currentMessage().toStdString(), "已发送 40 张标签到 file:" + PrinterFile().string());

  const std::vector<QImage> printed = TsplRenderer().Render(ReadBytes(PrinterFile()), 12);
  ASSERT_EQ(printed.size(), 14u);
  ASSERT_EQ(preview.size(), 10u);
  for (size_t i = 0; i < preview.size(); ++i) EXPECT_TRUE(printed[i] == preview[i]) << "row " << i + 1;
  EXPECT_EQ(Zbarimg(SaveLabels(printed, 40, work.path())), expected);
}

TEST_F(MainWindowTest, BatchPrintRefusesBadInputAndKeepsTheDialogThenNumbersAcrossACarry) {
  TForm1& w = Window();
  ChooseFilePrinter();
  Create();
  DragToPage(w.ImgCode, {60, 60});
  WriteBytes(work / "bad.csv", "Cod1-,书名\nB1,x\n");
  TFmBatchPrint::ChooseDataFile = [file = Q(work / "bad.csv")](QWidget*, const QString&) { return file; };

  // Cancelled: nothing printed.
  {
    ModalWatcher watcher;
    watcher.Then(Click(&TFmBatchPrint::BtCancel));
    Command(w.N7);
    EXPECT_EQ(watcher.Pending(), 0u);
    EXPECT_FALSE(fs::exists(PrinterFile()));
  }

  std::vector<SeenMessage> seen;
  QStringList items;
  ModalWatcher watcher;
  watcher.Then([&](QWidget* window) {
    auto* dialog = qobject_cast<TFmBatchPrint*>(window);
    ASSERT_NE(dialog, nullptr) << window->metaObject()->className();
    QTest::mouseClick(dialog->BtPrint, Qt::LeftButton);  // no file chosen
    QTest::mouseClick(dialog->BtBrowse, Qt::LeftButton);
    QTest::mouseClick(dialog->BtPrint, Qt::LeftButton);  // a header naming no item
    ASSERT_TRUE(dialog->isVisible());
    QTest::mouseClick(dialog->RbSerial, Qt::LeftButton, {}, QPoint(7, dialog->RbSerial->height() / 2));
    ASSERT_TRUE(dialog->RbSerial->isChecked());
    EXPECT_FALSE(dialog->EDataFile->isEnabled());
    for (int i = 0; i < dialog->CbItem->count(); ++i) items << dialog->CbItem->itemText(i);
    Retype(dialog->EStart, QStringLiteral("TX"));
    QTest::mouseClick(dialog->BtPrint, Qt::LeftButton);  // a START without digits
    Retype(dialog->EStart, QStringLiteral("T0999"));
    Retype(dialog->ECount, QStringLiteral("4"));
    QTest::mouseClick(dialog->BtPrint, Qt::LeftButton);
  });
  for (int i = 0; i < 3; ++i) watcher.Then(AnswerMessage(seen));
  Command(w.N7);
  EXPECT_EQ(watcher.Pending(), 0u);
  EXPECT_EQ(items, QStringList{QStringLiteral("Cod1-")});
  ASSERT_EQ(seen.size(), 3u);
  for (const SeenMessage& m : seen) {
    EXPECT_EQ(m.Caption, "错误");
    EXPECT_EQ(m.Icon, QMessageBox::Critical);
  }
  EXPECT_EQ(seen[0].Text, "请选择数据文件");
  EXPECT_NE(seen[1].Text.find("第 1 行第 2 列：模板中没有名为“书名”的组件"), std::string::npos) << seen[1].Text;
  EXPECT_NE(seen[2].Text.find("起始值中没有数字"), std::string::npos) << seen[2].Text;

  const std::vector<QImage> printed = TsplRenderer().Render(ReadBytes(PrinterFile()), 12);
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(Zbarimg(SaveLabels(printed, 4, work.path())), "T0999\nT1000\nT1001\nT1002\n");
}

// An ISBN made in the barcode dialog, numbered on in 批量打印: each label its own
// check digit.
TEST_F(MainWindowTest, BatchPrintNumbersAnIsbnWithACheckDigitOnEveryLabel) {
  TForm1& w = Window();
  ChooseFilePrinter();
  Create();
  DragToPage(w.ImgCode, {60, 60});
  EditSymbology(w.FPage->Items().at(0), "EAN-13", QStringLiteral("978-7-302-44729-0"));
  ModalWatcher watcher;
  watcher.Then([&](QWidget* window) {
    auto* dialog = qobject_cast<TFmBatchPrint*>(window);
    ASSERT_NE(dialog, nullptr) << window->metaObject()->className();
    QTest::mouseClick(dialog->RbSerial, Qt::LeftButton, {}, QPoint(7, dialog->RbSerial->height() / 2));
    Retype(dialog->EStart, QStringLiteral("978-7-302-44729-0"));
    Retype(dialog->ECount, QStringLiteral("4"));
    QTest::mouseClick(dialog->BtPrint, Qt::LeftButton);
  });
  Command(w.N7);
  EXPECT_EQ(watcher.Pending(), 0u);
  const std::vector<QImage> printed = TsplRenderer().Render(ReadBytes(PrinterFile()), 12);
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(Zbarimg(SaveLabels(printed, 4, work.path())),
            "9787302447290\n9787302447306\n9787302447313\n9787302447320\n");
}

TEST_F(MainWindowTest, ExitClosesTheWindow) {
  TForm1& w = Window();
  Command(w.N4);
  EXPECT_FALSE(w.isVisible());
}

// ---- The whole path ----

TEST_F(MainWindowTest, FromANewPageToLabelsOnThePrinter) {
  if (geteuid() != 0) GTEST_SKIP() << "cupsd needs root to start its helpers as lp";
  TempDir cupsDir;
  CupsServer cups(cupsDir.path());
  SocketSink printer;
  cups.AddRawQueue("TSC_TTP_244", "socket://127.0.0.1:" + std::to_string(printer.port()));
  TForm1& w = Window();
  ASSERT_EQ(w.CbPrintChose->count(), 1);
  EXPECT_EQ(w.CbPrintChose->currentIndex(), -1);
  QTest::keyClick(w.CbPrintChose, Qt::Key_Down);  // the user picks the printer
  ASSERT_EQ(w.CbPrintChose->currentText().toStdString(), "TSC_TTP_244");

  // A new 32 x 25 mm page: a barcode, a text and a picture from the palette, two lines.
  TMyPage* page = Create();
  ASSERT_NE(page, nullptr);
  OfferPicture();
  const double mm = page->FScale;
  DragToPage(w.ImgCode, QPointF(3 * mm, 3 * mm).toPoint());
  // The barcode is as wide as its 180 dots print.
  ASSERT_NEAR(page->Items().at(0)->width(), 15 * mm, 2);
  DragToPage(w.ImgText, QPointF(3 * mm, 13 * mm).toPoint());
  DragToPage(w.ImgPic, QPointF(22 * mm, 3 * mm).toPoint());
  ASSERT_EQ(page->Items().size(), 3);
  ClickBox(w.CheckBox1);
  DrawLine(QPointF(2 * mm, 20 * mm).toPoint(), QPointF(28 * mm, 20 * mm).toPoint());
  DrawLine(QPointF(30 * mm, 2 * mm).toPoint(), QPointF(30 * mm, 23 * mm).toPoint());
  ClickBox(w.CheckBox1);
  ASSERT_EQ(page->FLines.size(), 2u);

  // Saved, then opened into a new page.
  toSave = Q(work / "label.Lab");
  Command(w.N3);
  Open(work / "label.Lab");
  TMyPage* opened = w.FPage;
  ASSERT_NE(opened, page);
  ASSERT_EQ(opened->Items().size(), 3);
  ASSERT_EQ(opened->FLines.size(), 2u);
  QApplication::processEvents();
  const QImage shown = opened->grab().toImage().convertToFormat(QImage::Format_RGB32);

  // Three labels: one row of the 110 mm paper, as the printer received it.
  PrintLabels(w.N5, "3");
  const std::vector<std::string> jobs = printer.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u) << cups.ErrorLog();
  const std::vector<QImage> rows = TsplRenderer().Render(jobs[0], 12);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), QSize(110 * 12, 25 * 12));
  for (int column = 0; column < 3; ++column) {
    SCOPED_TRACE(testing::Message() << "label " << column + 1);
    // Labels stand 32 mm wide with 1 mm between them.
    const QImage label = rows[0].copy(column * 33 * 12, 0, 32 * 12, 25 * 12);
    ExpectPrintedWhereShown(*opened, shown, label);
    const fs::path png = work / ("label" + std::to_string(column) + ".png");
    ASSERT_TRUE(label.save(Q(png)));
    EXPECT_EQ(Zbarimg(png), "1234567890\n");
  }
}
