// Where a label prints across, as the user sets it up and sees it: a new page
// places items to the dot; a template that does not ask for it prints them on
// whole millimetres, and the page shows them there.
#include "MainWindowFixture.h"

#include <QComboBox>
#include <QDoubleSpinBox>

namespace {

// The x the job sends for the first barcode.
std::string BarcodeX(const std::string& Job) {
  const size_t at = Job.find("BARCODE ");
  if (at == std::string::npos) return "no barcode";
  return Job.substr(at + 8, Job.find(',', at) - at - 8);
}

}  // namespace

TEST_F(MainWindowTest, ANewPagePrintsAcrossToTheDotAndAPageWithoutItOnWholeMillimetres) {
  TForm1& w = Window();
  ChooseFilePrinter();
  TMyPage* page = Create();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->FLabelRec.DotPositions);
  QTest::keyClick(w.CbDip, Qt::Key_Down);  // 200 Dpi
  ASSERT_EQ(page->FLabelRec.PDotMM, 8);
  DragToPage(w.ImgCode, {200, 200});
  TViewBas* code = page->Items().at(0);
  Select(code);
  Type(w.EPosLeft, "7.38");
  const double mm = page->FScale * page->FZoom;
  EXPECT_NEAR(code->x(), 7.38 * mm, 1) << "shown where it is placed";
  PrintLabels(w.N5, "1");
  EXPECT_EQ(BarcodeX(ReadBytes(PrinterFile())), "59");  // 7.38 mm of 8 dots
  toSave = Q(work / "dots.Lab");
  Key(&w, Qt::Key_S, Qt::ControlModifier);
  const std::string saved = Members(work / "dots.Lab").at("Label");
  EXPECT_NE(saved.find("PDotMM=8\r\nDotPositions=1\r\n[ViewRec0]"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Leftmm=7.38\r\n"), std::string::npos) << saved;

  // The page setup's box unticked: the page shows the barcode at 7 mm, where the
  // printer puts it, and the template says nothing of dots.
  ModalWatcher watcher;
  watcher.Then([](QWidget* d) {
    auto* dialog = qobject_cast<TFmPageSet*>(d);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->CbDotPositions->isChecked());
    ClickBox(dialog->CbDotPositions);
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
  });
  QTest::mouseDClick(WindowOf(page), Qt::LeftButton, {}, InWindow(page, {page->width() - 10, page->height() - 10}));
  EXPECT_EQ(watcher.Pending(), 0u);
  ASSERT_FALSE(page->FLabelRec.DotPositions);
  EXPECT_EQ(code->x(), std::lround(7 * mm));
  EXPECT_NEAR(code->Box().x(), 7.38 * page->FScale, 1e-9) << "where it is placed is kept";
  PrintLabels(w.N5, "1");
  EXPECT_EQ(BarcodeX(ReadBytes(PrinterFile())), "56");
  Key(&w, Qt::Key_S, Qt::ControlModifier);
  const std::string unticked = Members(work / "dots.Lab").at("Label");
  EXPECT_EQ(unticked.find("DotPositions"), std::string::npos) << unticked;
  EXPECT_NE(unticked.find("Leftmm=7.38\r\n"), std::string::npos);
  // Undone, the page places to the dot again.
  Key(&w, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(page->FLabelRec.DotPositions);
  EXPECT_NEAR(code->x(), 7.38 * mm, 1);
}

// A line of a template that prints on whole millimetres is drawn, and pressed,
// where it prints.
TEST_F(MainWindowTest, ALinePrintingOnWholeMillimetresIsShownAndPressedThere) {
  TLabelRec rec = Label(32, 25);
  rec.DotPositions = false;
  TViewRec line;
  line.ViewType = "TLineImage";
  line.Leftmm = line.Rightmm = 7.4, line.Topmm = 5, line.Bottommm = 20;
  rec.Views = {line};
  rec.ControlCount = 1;
  {
    TempDir folder;
    WriteLabelFile(folder / "Label", rec);
    ASSERT_TRUE(TMyZip().PackFolder(folder.path(), work / "line.Lab", ReadPackagePassword()));
  }
  TForm1& w = Window();
  w.OpenTemplate(Q(work / "line.Lab"));
  TMyPage* page = w.FPage;
  ASSERT_EQ(page->FLines.size(), 1u);
  const double mm = page->FScale;
  const QImage shown = page->grab().toImage();
  const int y = static_cast<int>(12 * mm);
  EXPECT_LT(qGray(shown.pixel(std::lround(7 * mm), y)), 128) << "drawn at 7 mm";
  EXPECT_GT(qGray(shown.pixel(std::lround(7.4 * mm), y)), 128) << "not at 7.4 mm";
  Press(page, QPoint(std::lround(7 * mm), y), Qt::LeftButton);
  Release(page, QPoint(std::lround(7 * mm), y), Qt::LeftButton);
  EXPECT_EQ(page->SelectedLines().size(), 1u) << "a press where it is drawn takes it";
}
