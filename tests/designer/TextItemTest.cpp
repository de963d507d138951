// A text item set up as a clerk sets up a spine label: several lines, a width of
// its own given with the mouse or typed, alignment, shrinking, face, bold and a
// call-number scheme, each through the dialog or 位置和大小, saved and read back
// from the package; and what Test print says of a text that cannot print.
#include "MainWindowFixture.h"

#include "LabelFile.h"
#include "TTextView.h"
#include "codepage/Codepage.h"

#include <QComboBox>
#include <QDoubleSpinBox>

namespace {

// The text item's record in the package Test saves.
TViewRec SavedText(const fs::path& Package) {
  const TLabelRec rec = ReadLabelText(Members(Package).at("Label"));
  for (const TViewRec& v : rec.Views)
    if (v.ViewType == "TTextView") return v;
  ADD_FAILURE() << "no text item saved";
  return {};
}

// Opens the item's text dialog with a double click, runs Set in it and
// confirms with the button.
void InDialog(TViewBas* text, const std::function<void(TFmTextSet*)>& Set) {
  ModalWatcher watcher;
  watcher.Then([&](QWidget* w) {
    auto* dialog = qobject_cast<TFmTextSet*>(w);
    ASSERT_NE(dialog, nullptr);
    Set(dialog);
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
  });
  QTest::mouseDClick(WindowOf(text), Qt::LeftButton, {}, InWindow(text, QPoint(text->width() / 2, 4)));
  EXPECT_EQ(watcher.Pending(), 0u);
}

// A template of one text item, packed at Package.
void PackText(const fs::path& Package, const TViewRec& Text) {
  TLabelRec rec = Label(32, 25);
  rec.Views = {Text};
  rec.ControlCount = 1;
  TempDir folder;
  WriteLabelFile(folder / "Label", rec);
  ASSERT_TRUE(TMyZip().PackFolder(folder.path(), Package, ReadPackagePassword()));
}

}  // namespace

TEST_F(MainWindowTest, EachTextOptionSetInTheDialogIsSavedAndReadBack) {
  TForm1& w = Window();
  ASSERT_NE(Create(), nullptr);
  DragToPage(w.ImgText, {100, 100});
  TViewBas* text = w.FPage->Items().at(0);
  const int oneLine = text->height();
  toSave = Q(work / "spine.Lab");
  struct Case {
    const char* What;
    std::function<void(TFmTextSet*)> Set;
    std::function<void(TViewRec&)> Expect;  // on what the case before saved
  };
  const Case cases[] = {
      {"two lines",
       [](TFmTextSet* d) {
         Retype(d->EText, QStringLiteral("I247.5"));
         QTest::keyClick(d->EText, Qt::Key_Return);
         TypeText(d->EText, QStringLiteral("123"));
       },
       [](TViewRec& v) { v.Value = "I247.5\n123", v.LineBreaks = true; }},
      {"centred", [](TFmTextSet* d) { QTest::keyClick(d->CbAlign, Qt::Key_Down); }, [](TViewRec& v) { v.Align = "C"; }},
      {"right", [](TFmTextSet* d) { QTest::keyClick(d->CbAlign, Qt::Key_End); }, [](TViewRec& v) { v.Align = "R"; }},
      {"shrinks", [](TFmTextSet* d) { ClickBox(d->CbFitWidth); }, [](TViewRec& v) { v.FitWidth = true; }},
      {"黑体", [](TFmTextSet* d) { QTest::keyClick(d->CbFontName, Qt::Key_Down); },
       [](TViewRec& v) { v.FontName = "黑体"; }},
      {"bold", [](TFmTextSet* d) { ClickBox(d->CbBold); }, [](TViewRec& v) { v.Bold = true; }},
      {"中图法", [](TFmTextSet* d) { QTest::keyClick(d->CbCallNumber, Qt::Key_Down); },
       [](TViewRec& v) { v.CallNumber = "CLC"; }},
      {"a rule of the library's own",
       [](TFmTextSet* d) {
         QTest::keyClick(d->CbCallNumber, Qt::Key_End);
         Retype(d->ECallRule, QStringLiteral("[^/]+"));
       },
       [](TViewRec& v) { v.CallNumber = "RE:[^/]+"; }},
      {"left, keeping its width; 宋体, regular, no scheme",
       [](TFmTextSet* d) {
         QTest::keyClick(d->CbAlign, Qt::Key_Home);
         QTest::keyClick(d->CbFontName, Qt::Key_Home);
         ClickBox(d->CbBold);
         QTest::keyClick(d->CbCallNumber, Qt::Key_Home);
       },
       [](TViewRec& v) { v.Align = "L", v.FontName.clear(), v.Bold = false, v.CallNumber.clear(); }},
      {"the size", [](TFmTextSet* d) { Retype(d->EFontSize, QStringLiteral("12")); },
       [](TViewRec& v) { v.FontSize = 12; }},
  };
  Key(&w, Qt::Key_S, Qt::ControlModifier);
  TViewRec expected = SavedText(work / "spine.Lab");
  EXPECT_EQ(expected.Value, "输入要显示的文本");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    InDialog(text, c.Set);
    Key(&w, Qt::Key_S, Qt::ControlModifier);
    const TViewRec saved = SavedText(work / "spine.Lab");
    c.Expect(expected);
    EXPECT_EQ(saved.Value, expected.Value);
    EXPECT_EQ(saved.FontSize, expected.FontSize);
    EXPECT_EQ(TPageState::TextStyle(saved), TPageState::TextStyle(expected));
    expected = saved;
  }
  EXPECT_GT(text->height(), oneLine * 2) << "two lines, at 12 points";
  // Opened again, the dialog shows what was saved.
  Open(work / "spine.Lab");
  InDialog(w.FPage->Items().at(0), [](TFmTextSet* d) {
    EXPECT_EQ(d->EText->toPlainText().toStdString(), "I247.5\n123");
    EXPECT_EQ(d->CbAlign->currentText().toStdString(), "左对齐");
    EXPECT_TRUE(d->CbFitWidth->isChecked());
    EXPECT_EQ(d->CbFontName->currentText().toStdString(), "宋体");
  });
}

TEST_F(MainWindowTest, ATextGetsAWidthFromItsSideOrFromPlaceAndSize) {
  TForm1& w = Window();
  TMyPage* page = Create();
  ASSERT_NE(page, nullptr);
  DragToPage(w.ImgText, {100, 100});
  TViewBas* text = page->Items().at(0);
  toSave = Q(work / "wide.Lab");
  Select(text);
  EXPECT_TRUE(w.EPosWidth->isEnabled());
  EXPECT_FALSE(w.EPosHeight->isEnabled()) << "its height is its lines'";

  // Its right side dragged 40 pixels: that much wider, as high, left-aligned in it.
  const QRectF box = text->Box();
  const QPoint side(text->width() - 2, text->height() / 2), from = text->mapTo(page, side);
  Press(text, side);
  MoveTo(page, from + QPoint(20, 0));
  MoveTo(page, from + QPoint(40, 0));
  Release(page, from + QPoint(40, 0));
  EXPECT_NEAR(text->Box().width(), box.width() + 40 / page->FZoom, 1);
  EXPECT_EQ(text->Box().height(), box.height());
  Key(&w, Qt::Key_S, Qt::ControlModifier);
  TViewRec saved = SavedText(work / "wide.Lab");
  EXPECT_EQ(saved.Align, "L");
  EXPECT_NEAR(saved.Rightmm - saved.Leftmm, text->Box().width() / page->FScale, 0.01);

  // Typed in 位置和大小: exactly that width.
  Select(text);
  Type(w.EPosWidth, "25");
  Key(&w, Qt::Key_S, Qt::ControlModifier);
  saved = SavedText(work / "wide.Lab");
  EXPECT_NEAR(saved.Rightmm - saved.Leftmm, 25, 1e-9);
  EXPECT_EQ(saved.Align, "L");
  EXPECT_EQ(text->Box().height(), box.height());
  // Undone, it is as wide as its text again, and saves no key of a width.
  Key(&w, Qt::Key_Z, Qt::ControlModifier);
  Key(&w, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(text->Box(), box);
  Key(&w, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(Members(work / "wide.Lab").at("Label").find("Align="), std::string::npos);
}

// What cannot print as the template says is said before anything is sent; a
// face the machine lacks is said once a job, and the labels print.
TEST_F(MainWindowTest, TestPrintSaysWhatATextCannotDoBeforeSending) {
  TViewRec text;
  text.ViewType = "TTextView", text.Name = "索书号", text.FontSize = 10;
  text.Leftmm = 2, text.Topmm = 2, text.Rightmm = 7, text.Bottommm = 8;
  struct Case {
    const char* What;
    std::function<void(TViewRec&)> Set;
    const char* Said;  // in the one message shown
    bool Printed;
  };
  const Case cases[] = {
      {"too wide for its width", [](TViewRec& v) { v.Value = "I247.5/123456", v.Align = "C"; }, "放不下“I247.5/123456”",
       false},
      {"too wide even shrunk", [](TViewRec& v) { v.Value = "I247.5/123456", v.FitWidth = true; }, "缩小到 4 磅仍放不下",
       false},
      {"split, it fits", [](TViewRec& v) { v.Value = "I247/12", v.FitWidth = true, v.CallNumber = "CLC"; }, "", true},
      {"a face the machine lacks", [](TViewRec& v) { v.Value = "I247", v.FontName = "NoSuchFace Pro"; },
       "本机没有字体“NoSuchFace Pro”", true},
  };
  TForm1& w = Window();
  ChooseFilePrinter();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TViewRec v = text;
    c.Set(v);
    PackText(work / "t.Lab", v);
    Open(work / "t.Lab");
    ASSERT_NE(w.FPage, nullptr);
    fs::remove(PrinterFile());
    std::vector<SeenMessage> seen;
    std::vector<ModalWatcher::Step> then;
    if (*c.Said) then.push_back(AnswerMessage(seen));
    PrintLabels(w.N5, "2", std::move(then));
    QApplication::processEvents();
    if (*c.Said) {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_NE(seen[0].Text.find(c.Said), std::string::npos) << seen[0].Text;
    }
    EXPECT_EQ(fs::exists(PrinterFile()) && !ReadBytes(PrinterFile()).empty(), c.Printed);
  }
}
