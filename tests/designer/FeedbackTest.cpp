// What the designer shows the user while they work: the item just dropped is the
// selection, the grid is drawn while it is snapped to, the print preview prints
// what it shows, and a paste onto a page of another resolution keeps real sizes
// and says what changed.
#include "MainWindowFixture.h"
#include "TFmPrintPreview.h"
#include "TTextView.h"
#include "TsplRenderer.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

TEST_F(MainWindowTest, AnItemJustDroppedIsTheSelection) {
  TForm1& w = Window();
  ChooseFilePrinter();
  TMyPage* page = Create();
  OfferPicture();
  for (QWidget* source : {w.ImgCode, static_cast<QWidget*>(w.ImgText), w.ImgPic}) {
    SCOPED_TRACE(source->objectName().toStdString());
    DragToPage(source, {200, 200});
    ASSERT_EQ(page->SelectedItems(), QList<TViewBas*>{page->Items().last()});
    EXPECT_TRUE(w.GbPlace->isEnabled());
    EXPECT_NE(w.LSelection->text().toStdString().find("已选 1 项"), std::string::npos);
  }
}

TEST_F(MainWindowTest, TheGridIsDrawnWhileItIsSnappedTo) {
  TForm1& w = Window();
  ChooseFilePrinter();
  TMyPage* page = Create();
  const auto gridDots = [&] {
    const QImage shown = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int dots = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) dots += shown.pixel(x, y) == qRgb(0xB8, 0xB8, 0xB8);
    return dots;
  };
  EXPECT_EQ(gridDots(), 0);
  w.miSnapGrid->trigger();
  // A dot every half millimetre where the grid lines cross.
  const double half = 0.5 * page->FScale;
  const QImage shown = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
  for (int k : {1, 7, 20})
    EXPECT_EQ(shown.pixel(Round(k * half), Round(k * half)), qRgb(0xB8, 0xB8, 0xB8)) << k;
  EXPECT_EQ(shown.pixel(Round(1.5 * half), Round(1.5 * half)), qRgb(255, 255, 255));
  EXPECT_NEAR(gridDots(), (32 / 0.5) * (25 / 0.5), 130) << "every point of the grid on the label";
  w.miSnapGrid->trigger();
  EXPECT_EQ(gridDots(), 0);
}

TEST_F(MainWindowTest, ThePreviewPrintsWhatItShows) {
  TForm1& w = Window();
  ChooseFilePrinter();
  Create();
  DragToPage(w.ImgCode, {60, 60});
  DragToPage(w.ImgText, {60, 300});
  std::vector<QImage> shown;
  bool offered = false;
  PrintLabels(w.N6, "4", {[&](QWidget* window) {
                auto* dialog = qobject_cast<TFmPrintPreview*>(window);
                ASSERT_NE(dialog, nullptr) << window->metaObject()->className();
                shown = dialog->Rows();
                offered = dialog->BtPrint->isVisible();
                QTest::mouseClick(dialog->BtPrint, Qt::LeftButton);
              }});
  EXPECT_TRUE(offered);
  const std::vector<QImage> printed = TsplRenderer().Render(ReadBytes(PrinterFile()), 12);
  ASSERT_EQ(printed.size(), 2u);
  ASSERT_EQ(shown.size(), printed.size());
  for (size_t i = 0; i < printed.size(); ++i) EXPECT_TRUE(printed[i] == shown[i]) << "row " << i + 1;
  EXPECT_EQ(w.statusBar()->currentMessage().toStdString(), "已发送 4 张标签到 file:" + PrinterFile().string());
}

// Copied from a 200 dpi page onto a 300 dpi one: a barcode's bars are made 3 dots
// of 300 dpi for 2 of 200, so it prints as wide as before, and the status bar says
// so; a text keeps its points.
TEST_F(MainWindowTest, APasteOntoAnotherResolutionKeepsRealSizesAndSaysWhatChanged) {
  TForm1& w = Window();
  ChooseFilePrinter();
  TMyPage* from = Create();
  QTest::keyClick(w.CbDip, Qt::Key_Down);  // 200 Dpi
  ASSERT_EQ(from->FLabelRec.PDotMM, 8);
  DragToPage(w.ImgCode, {60, 60});
  DragToPage(w.ImgText, {60, 300});
  Key(&w, Qt::Key_A, Qt::ControlModifier);
  Key(&w, Qt::Key_C, Qt::ControlModifier);
  auto* code = qobject_cast<TCodeView*>(from->Items().at(0));
  const double wide = code->ContentRect().width() / from->FScale;  // mm, as its bars print

  TForm1 other;
  other.resize(1300, 800);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  {
    ModalWatcher watcher;
    watcher.Then(PageSetupButton(true));
    QTest::mouseClick(other.menuBar(), Qt::LeftButton, {}, other.menuBar()->actionGeometry(other.N1).center());
  }
  TMyPage* there = other.FPage;
  ASSERT_NE(there, nullptr);
  ASSERT_EQ(there->FLabelRec.PDotMM, 12);
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  QTest::keyClick(&other, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(there->Items().size(), 2);
  auto* pasted = qobject_cast<TCodeView*>(there->Items().at(0));
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(pasted->FBarWidth, 3);
  EXPECT_NEAR(pasted->ContentRect().width() / there->FScale, wide, 0.1) << "as wide on paper";
  EXPECT_EQ(qobject_cast<TTextView*>(there->Items().at(1))->FFontSize, 8);
  EXPECT_EQ(other.statusBar()->currentMessage().toStdString(),
            "从 200 Dpi 的标签粘贴到 300 Dpi：条码“Cod1-”条宽 2 点 → 3 点");
  // Onto a page of the same resolution nothing changes, and nothing is said.
  other.statusBar()->clearMessage();
  QTest::keyClick(&other, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&other, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(&other, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(there->Items().size(), 4);
  EXPECT_EQ(qobject_cast<TCodeView*>(there->Items().at(2))->FBarWidth, 3);
  EXPECT_TRUE(other.statusBar()->currentMessage().isEmpty());
}
