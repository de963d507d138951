// Laying a label out to the millimetre, as the user does it with keys and the
// mouse: selecting by Ctrl+click and by a rectangle, nudging by a screen pixel and
// by a millimetre at two zooms, typed positions and sizes, alignment and
// distribution, snapping, copy and paste within and between windows, and the
// same saved template whatever the zoom.
#include "MainWindowFixture.h"
#include "ModalScript.h"
#include "TTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// A record of the saved settings file, in millimetres.
struct Saved {
  double Left, Top, Right, Bottom;
};

class PrecisionTest : public MainWindowTest {
 protected:
  // A 32 x 25 mm page with a picture (10 x 10 mm at 3, 3), a second picture
  // (6 x 4 mm at 14, 12) and a text at (3, 16), placed as the user places them.
  TMyPage* Page() {
    TForm1& w = Window();
    ChooseFilePrinter();
    TMyPage* page = Create();
    OfferPicture();
    const double mm = page->FScale;
    DragToPage(w.ImgPic, QPointF(3 * mm + 10, 3 * mm + 10).toPoint());
    DragToPage(w.ImgPic, QPointF(14 * mm + 10, 12 * mm + 10).toPoint());
    DragToPage(w.ImgText, QPointF(3 * mm + 10, 16 * mm + 10).toPoint());
    const auto place = [&](int i, const char* left, const char* top, const char* width, const char* height) {
      Select(page->Items().at(i));
      Type(w.EPosLeft, QString::fromLatin1(left));
      Type(w.EPosTop, QString::fromLatin1(top));
      if (width) Type(w.EPosWidth, QString::fromLatin1(width));
      if (height) Type(w.EPosHeight, QString::fromLatin1(height));
    };
    place(0, "3", "3", "10", "10");
    place(1, "14", "12", "6", "4");
    place(2, "3", "16", nullptr, nullptr);
    return page;
  }
  // Ctrl and the wheel over the page at At (page pixels on the screen).
  void Wheel(QPoint At, int notches) {
    QWheelEvent wheel(At, form->FPage->mapToGlobal(At), {}, QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(form->FPage, &wheel);
  }
  // The item records of the template as saving writes it now.
  std::vector<Saved> SavedItems() {
    form->FPage->SaveTemplate(work / "probe.Lab");
    const TLabelRec rec = ReadTemplatePackage(work / "probe.Lab");
    std::vector<Saved> out;
    for (const TViewRec& v : rec.Views) out.push_back({v.Leftmm, v.Topmm, v.Rightmm, v.Bottommm});
    return out;
  }
  std::string Label() {
    form->FPage->SaveTemplate(work / "probe.Lab");
    return Members(work / "probe.Lab").at("Label");
  }
  // 编辑 → 对齐 → Entry, with the mouse.
  void AlignEntry(const QString& Entry) {
    Activate();
    ModalWatcher watcher;
    bool picked = false;
    watcher.Then([this](QWidget* menu) {
      auto* edit = qobject_cast<QMenu*>(menu);
      ASSERT_NE(edit, nullptr);
      // Down the menu to 对齐, and Right opens it.
      for (int i = 0; i < 20 && edit->activeAction() != form->miAlign->menuAction(); ++i)
        QTest::keyClick(edit, Qt::Key_Down);
      QTest::keyClick(edit, Qt::Key_Right);
    });
    watcher.Then([&](QWidget* menu) {
      PickMenuEntry(Entry)(menu);
      picked = true;
    });
    QMenuBar* bar = form->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(form->miEdit->menuAction()).center());
    // The menu bar's menus open without a loop of their own: the steps run in this one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picked; }, 5000)) << Entry.toStdString();
  }
  // Picks an entry of one of the window's menus with the mouse.
  void MenuEntry(QMenu* menu, const QString& entry) {
    Activate();
    ModalWatcher watcher;
    bool picked = false;
    watcher.Then([&](QWidget* popup) {
      PickMenuEntry(entry)(popup);
      picked = true;
    });
    QMenuBar* bar = form->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return picked; }, 5000)) << entry.toStdString();
  }
};

constexpr double kNear = 1e-9;

}  // namespace

TEST_F(PrecisionTest, TypedPositionsAndSizesAreSavedAsTyped) {
  TMyPage* page = Page();
  TForm1& w = *form;
  Select(page->Items().at(0));
  EXPECT_TRUE(w.GbPlace->isEnabled());
  Type(w.EPosLeft, "5.5");
  Type(w.EPosTop, "3.25");
  Type(w.EPosWidth, "12");
  Type(w.EPosHeight, "7.75");
  const Saved a = SavedItems().at(0);
  EXPECT_NEAR(a.Left, 5.5, kNear);
  EXPECT_NEAR(a.Top, 3.25, kNear);
  EXPECT_NEAR(a.Right, 17.5, kNear);
  EXPECT_NEAR(a.Bottom, 11, kNear);
  EXPECT_EQ(w.miUndo->text().toStdString(), "撤销 位置和大小");
  EXPECT_NE(w.LSelection->text().toStdString().find("已选 1 项：左 5.50 上 3.25 宽 12.00 高 7.75 mm"), std::string::npos)
      << w.LSelection->text().toStdString();

  // A text's size is its text's: only where it lies can be typed.
  Select(page->Items().at(2));
  EXPECT_FALSE(w.EPosWidth->isEnabled());
  EXPECT_FALSE(w.EPosHeight->isEnabled());
  Type(w.EPosLeft, "1");
  EXPECT_NEAR(SavedItems().at(2).Left, 1, kNear);

  // A line: its length along its own axis.
  ClickBox(w.CheckBox1);
  DrawLine({100, 600}, {300, 600});
  ClickBox(w.CheckBox1);
  EXPECT_TRUE(w.EPosWidth->isEnabled());
  EXPECT_FALSE(w.EPosHeight->isEnabled());
  Type(w.EPosLeft, "2");
  Type(w.EPosTop, "22");
  Type(w.EPosWidth, "20");
  const Saved line = SavedItems().at(3);
  EXPECT_NEAR(line.Left, 2, kNear);
  EXPECT_NEAR(line.Top, 22, kNear);
  EXPECT_NEAR(line.Right, 22, kNear);
  EXPECT_NEAR(line.Bottom, 22, kNear);

  // Nothing selected: nothing to type into.
  Press(page, {page->width() - 5, 5});
  Release(page, {page->width() - 5, 5});
  EXPECT_FALSE(w.GbPlace->isEnabled());
}

namespace {

// The zooms the keys and the wheel step through, parts of the real size.
constexpr double kSteps[] = {0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75, 1, 1.25, 1.5, 2, 3, 4, 6, 8, 12, 16, 24, 32};

// The step Steps steps above the zoom Real (below, when negative).
double StepFrom(double Real, int Steps) {
  const auto above = std::upper_bound(std::begin(kSteps), std::end(kSteps), Real + 1e-9);
  const auto below = std::lower_bound(std::begin(kSteps), std::end(kSteps), Real - 1e-9) - 1;
  return Steps > 0 ? *(above + (Steps - 1)) : *(below + (Steps + 1));  // within the steps here
}

std::string Percent(double Real) { return std::to_string(std::lround(Real * 100)) + "%"; }

}  // namespace

TEST_F(PrecisionTest, ArrowsMoveByAScreenPixelShiftArrowsByAMillimetreAtEachZoom) {
  TMyPage* page = Page();
  TForm1& w = *form;
  TViewBas* pic = page->Items().at(0);
  Select(pic);
  const double mm = page->FScale;
  const Saved placed = SavedItems().at(0);
  struct Case {
    int ZoomSteps;  // Ctrl+plus presses from the fitted page
    Qt::Key Key;
    bool Shift;
    int Across, Down;  // which way
  };
  const Case cases[] = {
      {0, Qt::Key_Right, false, 1, 0}, {0, Qt::Key_Down, false, 0, 1}, {0, Qt::Key_Left, true, -1, 0},
      {0, Qt::Key_Up, true, 0, -1},    {3, Qt::Key_Right, false, 1, 0}, {3, Qt::Key_Up, false, 0, -1},
      {3, Qt::Key_Right, true, 1, 0},  {3, Qt::Key_Down, true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ZoomSteps << " steps in, key " << c.Key << (c.Shift ? " with Shift" : ""));
    Key(&w, Qt::Key_0, Qt::ControlModifier);
    for (int i = 0; i < c.ZoomSteps; ++i) Key(&w, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(page->FZoom > 1, c.ZoomSteps > 0);
    EXPECT_EQ(w.LZoom->text().toStdString(), Percent(page->RealZoom()));
    // A screen pixel at the zoom, or a millimetre.
    const double step = c.Shift ? mm : 1 / page->FZoom;
    const Saved before = SavedItems().at(0);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_EQ(focused, pic) << "the selected item keeps the keys";
    Key(focused, c.Key, c.Shift ? Qt::ShiftModifier : Qt::NoModifier);
    const Saved after = SavedItems().at(0);
    EXPECT_NEAR(after.Left - before.Left, c.Across * step / mm, kNear);
    EXPECT_NEAR(after.Top - before.Top, c.Down * step / mm, kNear);
    EXPECT_NEAR(after.Right - after.Left, 10, kNear) << "a move keeps the size";
  }
  // The presses of the keys one after another are one step.
  EXPECT_EQ(w.miUndo->text().toStdString(), "撤销 移动");
  Key(&w, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_NEAR(SavedItems().at(0).Left, placed.Left, kNear);
  EXPECT_NEAR(SavedItems().at(0).Top, placed.Top, kNear);
}

TEST_F(PrecisionTest, WhatIsSavedIsTheSameWhateverTheZoom) {
  std::string saved[2];
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round ? "zoomed in" : "fitted");
    TMyPage* page = Page();
    TForm1& w = *form;
    for (int i = 0; round && i < 3; ++i) Key(&w, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(page->FZoom > 1, round == 1);
    Select(page->Items().at(1));
    Key(page->Items().at(1), Qt::Key_Right, Qt::ShiftModifier);
    Key(page->Items().at(1), Qt::Key_Right, Qt::ShiftModifier);
    Key(page->Items().at(1), Qt::Key_Down, Qt::ShiftModifier);
    Select(page->Items().at(0));
    Type(w.EPosLeft, "4");
    Key(&w, Qt::Key_A, Qt::ControlModifier);
    AlignEntry(QStringLiteral("顶端对齐"));
    saved[round] = Label();
  }
  EXPECT_EQ(saved[0], saved[1]);
}

// The zoom is said and stepped as parts of the label's real size on the screen
// (by the resolution the screen reports): 100 % is the label as large as it is,
// and fitting the window is a command of its own.
TEST_F(PrecisionTest, TheWheelAndTheKeysZoomAboutThePointer) {
  TMyPage* page = Page();
  TForm1& w = *form;
  const QSize fitted = page->size();
  const double fit = page->RealZoom();
  EXPECT_EQ(w.LZoom->text().toStdString(), Percent(fit));
  const QPoint at(page->width() / 3, page->height() / 4);
  const QPointF spot = page->FromScreen(at);
  const QPoint onView = page->mapTo(w.ScrollBox1->viewport(), at);
  Wheel(at, 2);  // two notches in: two steps above the fitted page's zoom
  EXPECT_NEAR(page->RealZoom(), StepFrom(fit, 2), 1e-9);
  EXPECT_EQ(page->size(), QSize(std::lround(fitted.width() * page->FZoom), std::lround(fitted.height() * page->FZoom)));
  // The same point of the label under the same place of the view.
  const QPoint now = page->mapFrom(w.ScrollBox1->viewport(), onView);
  EXPECT_NEAR(page->FromScreen(now).x(), spot.x(), 1);
  EXPECT_NEAR(page->FromScreen(now).y(), spot.y(), 1);
  EXPECT_GT(w.ScrollBox1->horizontalScrollBar()->maximum(), 0) << "a page larger than the view scrolls";
  EXPECT_EQ(w.LZoom->text().toStdString(), Percent(StepFrom(fit, 2)));
  Wheel(at, -40);  // as far out as it goes: a quarter of the real size
  EXPECT_NEAR(page->RealZoom(), 0.25, 1e-9);
  EXPECT_EQ(w.LZoom->text().toStdString(), "25%");
  for (int i = 0; i < 30; ++i) Key(&w, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(page->FZoom, 8) << "eight times the fitted page at most, past the last step";
  Key(&w, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_NEAR(page->RealZoom(), StepFrom(8 * fit, -1), 1e-9);
  // Ctrl+1: the label as large as it is; 32 mm at the screen's resolution.
  Key(&w, Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(w.LZoom->text().toStdString(), "100%");
  const double dpi = page->screen()->physicalDotsPerInchX();
  EXPECT_NEAR(page->width(), 32 / 25.4 * dpi, 1);
  EXPECT_NEAR(page->height(), 25 / 25.4 * dpi, 1);
  // Ctrl+0: the window fitted again.
  Key(&w, Qt::Key_0, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(page->FZoom, 1);
  EXPECT_EQ(page->size(), fitted);
  EXPECT_EQ(w.ScrollBox1->horizontalScrollBar()->maximum(), 0);
  std::vector<std::string> view;
  for (QAction* a : w.miView->actions())
    if (!a->isSeparator()) view.push_back(a->text().toStdString() + " " + a->shortcut().toString().toStdString());
  EXPECT_EQ(view, (std::vector<std::string>{"放大 Ctrl++", "缩小 Ctrl+-", "实际大小（100%） Ctrl+1", "适合窗口 Ctrl+0",
                                            "对齐网格（0.5 mm） ", "对齐其它组件 "}));
}

TEST_F(PrecisionTest, SelectionByRectangleAndCtrlClickMovesAndDeletesTogether) {
  TMyPage* page = Page();
  TForm1& w = *form;
  MenuEntry(w.miView, QStringLiteral("对齐其它组件"));  // moves land where the mouse leaves them
  ClickBox(w.CheckBox1);
  DrawLine({40, page->height() - 40}, {400, page->height() - 40});
  ClickBox(w.CheckBox1);
  const double mm = page->FScale;
  // A rectangle from the empty top right corner over both pictures, not the text.
  const QPoint from(page->width() - 5, 5), to(QPointF(2 * mm, 14 * mm).toPoint());
  Press(page, from);
  MoveTo(page, (from + to) / 2);
  MoveTo(page, to);
  Release(page, to);
  ASSERT_EQ(page->SelectedItems(), (QList<TViewBas*>{page->Items().at(0), page->Items().at(1)}));
  EXPECT_TRUE(page->SelectedLines().empty());
  // Ctrl+click adds the line and the text, and takes the second picture out.
  Press(page, {200, page->height() - 40});
  Release(page, {200, page->height() - 40});
  ASSERT_EQ(page->SelectedLines().size(), 1u) << "a click on a line selects it alone";
  Select(page->Items().at(0), Qt::ControlModifier);
  Select(page->Items().at(2), Qt::ControlModifier);
  Select(page->Items().at(0), Qt::ControlModifier);  // out again
  Select(page->Items().at(1), Qt::ControlModifier);
  ASSERT_EQ(page->SelectedItems(), (QList<TViewBas*>{page->Items().at(2), page->Items().at(1)}));
  ASSERT_EQ(page->SelectedLines().size(), 1u);
  EXPECT_NE(w.LSelection->text().toStdString().find("已选 3 项"), std::string::npos);

  // Dragged by one of them, all three move as far; the first picture stays.
  const std::vector<Saved> before = SavedItems();
  TViewBas* text = page->Items().at(2);
  const QPoint grip(text->width() / 2, text->height() / 2), start = text->mapTo(page, grip);
  Press(text, grip);
  MoveTo(page, start + QPoint(15, -10));
  MoveTo(page, start + QPoint(30, -20));
  Release(page, start + QPoint(30, -20));
  const std::vector<Saved> after = SavedItems();
  for (size_t i : {1u, 2u, 3u}) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(after[i].Left - before[i].Left, 30 / mm, kNear);
    EXPECT_NEAR(after[i].Top - before[i].Top, -20 / mm, kNear);
  }
  EXPECT_NEAR(after[0].Left, before[0].Left, kNear);
  EXPECT_EQ(w.miUndo->text().toStdString(), "撤销 移动");

  // Delete takes all three, as one step.
  Key(text, Qt::Key_Delete);
  EXPECT_EQ(page->Items().size(), 1);
  EXPECT_TRUE(page->FLines.empty());
  Key(&w, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(page->Items().size(), 3);
  EXPECT_EQ(page->FLines.size(), 1u);
  // Ctrl+A takes everything.
  Key(&w, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(page->SelectedItems().size(), 3);
  EXPECT_EQ(page->SelectedLines().size(), 1u);
}

TEST_F(PrecisionTest, AlignDistributeAndSizeAlike) {
  TMyPage* page = Page();
  TForm1& w = *form;
  // A third picture, 8 x 3 mm at (24, 5).
  DragToPage(w.ImgPic, QPointF(24 * page->FScale + 10, 5 * page->FScale + 10).toPoint());
  Select(page->Items().at(3));
  Type(w.EPosLeft, "24");
  Type(w.EPosTop, "5");
  Type(w.EPosWidth, "8");
  Type(w.EPosHeight, "3");
  const auto pictures = [&] {
    const std::vector<Saved> all = SavedItems();
    return std::vector<Saved>{all[0], all[1], all[3]};
  };
  struct Case {
    const char* Entry;
    std::function<void(const std::vector<Saved>&)> Check;
  };
  const Case cases[] = {
      {"左对齐", [](const auto& p) { for (const Saved& s : p) EXPECT_NEAR(s.Left, 3, kNear); }},
      {"右对齐", [](const auto& p) { for (const Saved& s : p) EXPECT_NEAR(s.Right, 32, kNear); }},
      {"顶端对齐", [](const auto& p) { for (const Saved& s : p) EXPECT_NEAR(s.Top, 3, kNear); }},
      {"底端对齐", [](const auto& p) { for (const Saved& s : p) EXPECT_NEAR(s.Bottom, 16, kNear); }},
      {"左右居中", [](const auto& p) { for (const Saved& s : p) EXPECT_NEAR(s.Left + s.Right, 35, kNear); }},
      {"上下居中", [](const auto& p) { for (const Saved& s : p) EXPECT_NEAR(s.Top + s.Bottom, 19, kNear); }},
      {"横向等距分布",
       [](const auto& p) {
         // 3..13, then 6 wide and 8 wide up to 32: gaps of (29 - 24) / 2.
         EXPECT_NEAR(p[0].Left, 3, kNear);
         EXPECT_NEAR(p[1].Left, 15.5, kNear);
         EXPECT_NEAR(p[2].Left, 24, kNear);
       }},
      {"纵向等距分布",
       [](const auto& p) {
         // In order of their middles down: the third (5..8), the first (3..13),
         // the second (12..16). The ends stay; 17 mm of pictures in 11 mm leave
         // gaps of -3 mm, so the first starts where the third does.
         EXPECT_NEAR(p[0].Top, 5, kNear);
         EXPECT_NEAR(p[1].Top, 12, kNear);
         EXPECT_NEAR(p[2].Top, 5, kNear);
       }},
      {"等宽", [](const auto& p) { for (const Saved& s : p) EXPECT_NEAR(s.Right - s.Left, 10, kNear); }},
      {"等高", [](const auto& p) { for (const Saved& s : p) EXPECT_NEAR(s.Bottom - s.Top, 10, kNear); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Entry);
    Select(page->Items().at(0));
    Select(page->Items().at(1), Qt::ControlModifier);
    Select(page->Items().at(3), Qt::ControlModifier);
    AlignEntry(QString::fromUtf8(c.Entry));
    c.Check(pictures());
    Key(&w, Qt::Key_Z, Qt::ControlModifier);
  }
}

TEST_F(PrecisionTest, DraggedItemsSnapToTheGridAndToOtherItems) {
  TMyPage* page = Page();
  TForm1& w = *form;
  const double mm = page->FScale;
  TViewBas* second = page->Items().at(1);
  // Each drag takes the item at another point: a press where the last release was
  // would be the second click of a double click.
  int drags = 0;
  const auto drag = [&](TViewBas* item, QPointF by) {
    const QPoint grip(item->width() * (1 + drags % 3) / 4, item->height() * (1 + drags % 3) / 4);
    const QPoint start = item->mapTo(page, grip);
    ++drags;
    Press(item, grip);
    MoveTo(page, start + (by / 2).toPoint());
    MoveTo(page, start + by.toPoint());
    Release(page, start + by.toPoint());
  };
  // Near the first picture's left edge (3 mm): it lands on it.
  Select(second);
  Type(w.EPosLeft, "20");
  drag(second, QPointF(-(17 - 0.1) * mm, 0));
  EXPECT_NEAR(SavedItems().at(1).Left, 3, kNear);
  // The other items off, the grid on, from the 视图 menu: every drop on a half millimetre.
  MenuEntry(w.miView, QStringLiteral("对齐其它组件"));
  MenuEntry(w.miView, QStringLiteral("对齐网格（0.5 mm）"));
  ASSERT_TRUE(page->FSnapGrid);
  ASSERT_FALSE(page->FSnapItems);
  for (double by : {1.3, 2.9, -4.6}) {
    const double from = SavedItems().at(1).Left;
    drag(second, QPointF(by * mm, by * mm / 2));
    const Saved s = SavedItems().at(1);
    EXPECT_NEAR(s.Left - from, by, 0.25) << "moved, to the nearest half millimetre";
    EXPECT_NEAR(std::remainder(s.Left, 0.5), 0, kNear) << s.Left;
    EXPECT_NEAR(std::remainder(s.Top, 0.5), 0, kNear) << s.Top;
  }
  // Off, a drag lands where the mouse leaves it.
  MenuEntry(w.miView, QStringLiteral("对齐网格（0.5 mm）"));
  ASSERT_FALSE(page->FSnapGrid);
  const double left = SavedItems().at(1).Left;
  drag(second, QPointF(7, 0));
  EXPECT_NEAR(SavedItems().at(1).Left, left + 7 / mm, kNear);
}

TEST_F(PrecisionTest, CopyAndPasteWithinAWindowAndIntoAnother) {
  TMyPage* page = Page();
  TForm1& w = *form;
  // A line down the right edge, clear of the items and their copies.
  const int x = page->width() - 20;
  ClickBox(w.CheckBox1);
  DrawLine({x, 40}, {x, 300});
  ClickBox(w.CheckBox1);
  Select(page->Items().at(0));
  Select(page->Items().at(2), Qt::ControlModifier);
  // Away from the page: a paste lands 2 mm on from the copy, the next 4 mm.
  MoveTo(w.Panel1, {10, 10});
  Key(&w, Qt::Key_C, Qt::ControlModifier);
  Key(&w, Qt::Key_V, Qt::ControlModifier);
  Key(&w, Qt::Key_V, Qt::ControlModifier);
  std::vector<Saved> saved = SavedItems();
  ASSERT_EQ(saved.size(), 8u);  // 3 items, 2 pasted twice, then the line
  const QList<TViewBas*> items = page->Items();
  for (int copy : {1, 2}) {
    SCOPED_TRACE(copy);
    const Saved& pic = saved[static_cast<size_t>(1 + 2 * copy)];
    EXPECT_NEAR(pic.Left, saved[0].Left + 2 * copy, kNear);
    EXPECT_NEAR(pic.Top, saved[0].Top + 2 * copy, kNear);
    EXPECT_NEAR(pic.Right - pic.Left, 10, kNear);
    EXPECT_EQ(qobject_cast<TPicView*>(items[1 + 2 * copy])->FPicture,
              qobject_cast<TPicView*>(items[0])->FPicture);
    EXPECT_EQ(qobject_cast<TTextView*>(items[2 + 2 * copy])->Text(),
              qobject_cast<TTextView*>(items[2])->Text());
  }
  // Names the page made are made again: no two pictures share a bitmap's name.
  QStringList names;
  for (TViewBas* item : page->Items()) names << item->FViewName;
  EXPECT_EQ(names.removeDuplicates(), 0) << names.join(',').toStdString();
  EXPECT_EQ(w.miUndo->text().toStdString(), "撤销 粘贴");

  // Ctrl+D: a copy 2 mm on, the clipboard untouched.
  const QByteArray clip = QGuiApplication::clipboard()->mimeData()->data(TMyPage::kItemsMimeType);
  Key(&w, Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(page->Items().size(), 9);
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(TMyPage::kItemsMimeType), clip);

  // Cut: gone from the page, on the clipboard.
  Select(page->Items().at(1));
  Key(&w, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(page->Items().size(), 8);

  // Into another window, on a label of another size: the pointer over its page
  // says where, and the millimetres stay millimetres.
  // The line, then the first picture by its corner, which no copy covers.
  Press(page, {x, 200}, Qt::LeftButton);
  Release(page, {x, 200}, Qt::LeftButton);
  TViewBas* first = page->Items().at(0);
  const QPoint corner = QPointF(page->FScale, page->FScale).toPoint();
  QTest::mouseClick(WindowOf(first), Qt::LeftButton, Qt::ControlModifier, InWindow(first, corner));
  ASSERT_EQ(page->SelectedItems(), QList<TViewBas*>{first});
  ASSERT_EQ(page->SelectedLines().size(), 1u);
  const std::vector<Saved> source = SavedItems();
  const Saved sourceLine = source.back();
  // The copy's bounds: the picture's left, the line's top.
  const double boundsLeft = std::min(source[0].Left, sourceLine.Left);
  const double boundsTop = std::min({source[0].Top, sourceLine.Top, sourceLine.Bottom});
  Key(&w, Qt::Key_C, Qt::ControlModifier);
  TForm1 other;
  other.resize(1000, 700);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  {
    ModalWatcher watcher;
    watcher.Then([](QWidget* d) {
      auto* dialog = qobject_cast<TFmPageSet*>(d);
      ASSERT_NE(dialog, nullptr);
      ClickArrow(dialog->UdWidth, true, 20);  // a 52 mm label
      QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    });
    QTest::mouseClick(other.menuBar(), Qt::LeftButton, {}, other.menuBar()->actionGeometry(other.N1).center());
  }
  TMyPage* there = other.FPage;
  ASSERT_NE(there, nullptr);
  ASSERT_NE(there->FScale, page->FScale);
  const QPoint at = QPointF(10 * there->FScale, 5 * there->FScale).toPoint();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  MoveTo(there, at - QPoint(5, 5));
  MoveTo(there, at);
  ASSERT_TRUE(there->underMouse());
  QTest::keyClick(&other, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(there->Items().size(), 1);
  ASSERT_EQ(there->FLines.size(), 1u);
  there->SaveTemplate(work / "other.Lab");
  const TLabelRec rec = ReadTemplatePackage(work / "other.Lab");
  const TViewRec& pic = rec.Views[0];
  EXPECT_NEAR(pic.Rightmm - pic.Leftmm, 10, 1e-6);
  EXPECT_NEAR(pic.Bottommm - pic.Topmm, 10, 1e-6);
  // The copy's bounds at the pointer, each piece where it was in them.
  const double within = 0.5 / there->FScale + 1e-6;
  EXPECT_NEAR(pic.Leftmm, 10 + source[0].Left - boundsLeft, within);
  EXPECT_NEAR(pic.Topmm, 5 + source[0].Top - boundsTop, within);
  const TViewRec& line = rec.Views[1];
  EXPECT_NEAR(line.Leftmm, 10 + sourceLine.Left - boundsLeft, within);
  EXPECT_NEAR(std::abs(line.Bottommm - line.Topmm), std::abs(sourceLine.Bottom - sourceLine.Top), 1e-6);
  EXPECT_EQ(qobject_cast<TPicView*>(there->Items().at(0))->FPicture,
            qobject_cast<TPicView*>(page->Items().at(0))->FPicture);
}

// 位置和大小 takes the one value typed: the others, shown to two decimals, stay
// exactly where they were. Whatever the user did not move is saved as read.
TEST_F(PrecisionTest, TypingOneValueMovesThatSideAlone) {
  TForm1& w = Window();
  ChooseFilePrinter();
  // A barcode and a picture as another program saved them, off this page's pixels.
  TLabelRec rec = ::Label(32, 25);
  rec.DotPositions = false;
  TViewRec code;
  code.ViewType = "TCodeView", code.Name = "Cod1-", code.Value = "1234567890", code.BarWidth = 2, code.FontSize = 4;
  code.Topmm = 4.22705314009662, code.Leftmm = 5.01207729468599, code.Rightmm = 30.1932367149758;
  code.Bottommm = 14.3719806763285;
  TViewRec pic;
  pic.ViewType = "TPicView", pic.Name = "Pic2-", pic.PicFile = "Pic2-.Bmp";
  pic.Topmm = 16.2318840579710, pic.Leftmm = 3.01932367149758, pic.Rightmm = 13.0434782608696;
  pic.Bottommm = 23.9130434782609;
  rec.Views = {code, pic};
  rec.ControlCount = 2;
  {
    TempDir folder;
    WriteLabelFile(folder / "Label", rec);
    WriteBytes(folder / "Pic2-.Bmp", Bytes(Marked(), "BMP"));
    ASSERT_TRUE(TMyZip().PackFolder(folder.path(), work / "t.Lab", ReadPackagePassword()));
  }
  Open(work / "t.Lab");
  TMyPage* page = w.FPage;
  const std::vector<Saved> read = SavedItems();
  struct Case {
    int Item;
    QDoubleSpinBox* Box;
    const char* Typed;
    // Which of left, top, right, bottom stay as read; the typed one is that value.
    std::array<bool, 4> Kept;
    double Value;
  } cases[] = {
      {0, w.EPosLeft, "6", {false, true, false, true}, 6},
      {0, w.EPosTop, "4.23", {true, false, true, false}, 4.23},
      {1, w.EPosWidth, "12", {true, true, false, true}, 3.01932367149758 + 12},
      {1, w.EPosHeight, "7.25", {true, true, true, false}, 16.2318840579710 + 7.25},
      // The shown value typed again is the user's value too: taken exactly.
      {1, w.EPosLeft, "3.02", {false, true, false, true}, 3.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Box->objectName().toStdString() << " " << c.Typed);
    Select(page->Items().at(c.Item));
    Type(c.Box, QString::fromLatin1(c.Typed));
    const Saved s = SavedItems().at(static_cast<size_t>(c.Item));
    const Saved r = read.at(static_cast<size_t>(c.Item));
    const double now[] = {s.Left, s.Top, s.Right, s.Bottom}, was[] = {r.Left, r.Top, r.Right, r.Bottom};
    const int typed = c.Box == w.EPosLeft ? 0 : c.Box == w.EPosTop ? 1 : c.Box == w.EPosWidth ? 2 : 3;
    for (int side = 0; side < 4; ++side) {
      if (c.Kept[side]) {
        EXPECT_EQ(now[side], was[side]) << side;
      } else if (side == typed) {
        EXPECT_NEAR(now[side], c.Value, kNear) << side;
      }
    }
    const Saved other = SavedItems().at(static_cast<size_t>(1 - c.Item));
    EXPECT_EQ(other.Left, read[static_cast<size_t>(1 - c.Item)].Left) << "the other item is untouched";
    EXPECT_EQ(other.Top, read[static_cast<size_t>(1 - c.Item)].Top);
    Key(&w, Qt::Key_Z, Qt::ControlModifier);
  }
}

// A turned item is shown as it is drawn, and says it is turned; typed values place
// and size what is drawn, its corner on the page staying put.
TEST_F(PrecisionTest, ATurnedItemIsPlacedAsItIsDrawn) {
  TMyPage* page = Page();
  TForm1& w = *form;
  TViewBas* pic = page->Items().at(0);  // 10 x 10 mm at 3, 3
  Select(pic);
  Type(w.EPosWidth, "8");  // 8 wide, 10 high
  RotateByMenu(pic);
  ASSERT_EQ(pic->FRotation, 90);
  Select(pic);
  EXPECT_EQ(w.GbPlace->title().toStdString(), "位置和大小（旋转 90°）");
  const QRectF drawn = pic->Footprint();
  const double mm = page->FScale;
  EXPECT_NEAR(w.EPosWidth->value(), drawn.width() / mm, 0.005);
  EXPECT_NEAR(w.EPosWidth->value(), 10, 0.005) << "drawn across: the box's height";
  EXPECT_NEAR(w.EPosHeight->value(), 8, 0.005);
  EXPECT_NEAR(w.EPosLeft->value(), drawn.left() / mm, 0.005);
  EXPECT_NEAR(w.EPosTop->value(), drawn.top() / mm, 0.005);
  Type(w.EPosLeft, "2");
  Type(w.EPosTop, "6");
  Type(w.EPosWidth, "12");
  EXPECT_NEAR(pic->Footprint().left(), 2 * mm, 1e-6);
  EXPECT_NEAR(pic->Footprint().top(), 6 * mm, 1e-6);
  EXPECT_NEAR(pic->Footprint().width(), 12 * mm, 1e-6);
  EXPECT_NEAR(pic->Box().height(), 12 * mm, 1e-6);
  EXPECT_NE(w.LSelection->text().toStdString().find("左 2.00 上 6.00 宽 12.00 高 8.00 mm"), std::string::npos)
      << w.LSelection->text().toStdString();
  // An item not turned: its box, and the plain title.
  Select(page->Items().at(1));
  EXPECT_EQ(w.GbPlace->title().toStdString(), "位置和大小");
}

// A line pressed with the right button turns red and is the selection: the status
// bar and 位置和大小 show it, and Delete takes it.
TEST_F(PrecisionTest, ALineTakenWithTheRightButtonIsSelectedAndDeleted) {
  TMyPage* page = Page();
  TForm1& w = *form;
  ClickBox(w.CheckBox1);
  DrawLine({100, page->height() - 40}, {400, page->height() - 40});
  ClickBox(w.CheckBox1);
  Press(page, {page->width() - 5, 5});  // nothing selected
  Release(page, {page->width() - 5, 5});
  ASSERT_FALSE(w.GbPlace->isEnabled());
  Press(page, {250, page->height() - 40}, Qt::RightButton);
  Release(page, {250, page->height() - 40}, Qt::RightButton);
  EXPECT_EQ(page->SelectedLines().size(), 1u);
  EXPECT_TRUE(w.GbPlace->isEnabled());
  EXPECT_NE(w.LSelection->text().toStdString().find("已选 1 项"), std::string::npos) << w.LSelection->text().toStdString();
  const QImage shown = page->grab().toImage();
  EXPECT_EQ(shown.pixel(250, page->height() - 40), qRgb(255, 0, 0));
  Key(page, Qt::Key_Delete);
  EXPECT_TRUE(page->FLines.empty());
  EXPECT_EQ(w.miUndo->text().toStdString(), "撤销 删除线条");
}

// While a drag snaps to another item's edge, a guide across the label shows where;
// a snap to the grid shows none, and the guide goes with the drag.
TEST_F(PrecisionTest, ASnapToAnotherItemShowsAGuideWhileDragging) {
  TMyPage* page = Page();
  TForm1& w = *form;
  const double mm = page->FScale;
  TViewBas* second = page->Items().at(1);
  Select(second);
  Type(w.EPosLeft, "20");
  const auto guides = [&] {
    QApplication::processEvents();
    const QImage shown = w.ScrollBox1->widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int magenta = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) magenta += shown.pixel(x, y) == qRgb(0xD0, 0x20, 0xD0);
    return magenta;
  };
  const QPoint grip(second->width() / 3, second->height() / 3), start = second->mapTo(page, grip);
  Press(second, grip);
  MoveTo(page, start - QPointF((17 - 0.1) * mm / 2, 0).toPoint());
  MoveTo(page, start - QPointF((17 - 0.1) * mm, 0).toPoint());
  ASSERT_TRUE(page->FGuideX.has_value());
  EXPECT_NEAR(*page->FGuideX, 3 * mm, 1e-9) << "the first picture's left edge";
  EXPECT_GT(guides(), page->height() / 3) << "drawn down the label";
  Release(page, start - QPointF((17 - 0.1) * mm, 0).toPoint());
  EXPECT_FALSE(page->FGuideX.has_value());
  EXPECT_EQ(guides(), 0);
}
