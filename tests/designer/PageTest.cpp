// The label page editor: its layout and shape, the page setup, items dropped from
// the palette and their numbers, a page rebuilt from a template, the drawn lines
// and their mouse gestures, and saving the page as a template.
#include "CupsServer.h"
#include "DesignerTest.h"
#include "DesignerUtils.h"
#include "LabelFile.h"
#include "Process.h"
#include "SocketSink.h"
#include "TCodeView.h"
#include "TFmName.h"
#include "TFmPageSet.h"
#include "TMyPage.h"
#include "TMyZip.h"
#include "TPicView.h"
#include "TTextView.h"
#include "Zbar.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <gtest/gtest.h>
#include <tuple>

namespace fs = std::filesystem;

namespace {

TViewRec View(const char* Type, double Left, double Top, double Right, double Bottom, const char* Name = "") {
  TViewRec v;
  std::tie(v.Leftmm, v.Topmm, v.Rightmm, v.Bottommm, v.ViewType, v.Name) = std::tuple(Left, Top, Right, Bottom, Type, Name);
  return v;
}

TLabelRec WithViews(TLabelRec rec, std::vector<TViewRec> views) {
  rec.ControlCount = static_cast<int32_t>(views.size());
  rec.Views = std::move(views);
  return rec;
}

// A drag from the palette control `source` dropped at `at`, as the page receives
// it: entering, moving over the page, dropped. Whether the page takes it, and as
// what (a palette drag is always a copy).
Qt::DropAction Drop(TMyPage* page, const QString& source, QPoint at, QMimeData* data = nullptr,
                    Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
  std::unique_ptr<QMimeData> owned(data ? data : TMyPage::PaletteDragData(source));
  QDragEnterEvent enter(at, offered, owned.get(), Qt::LeftButton, {});
  QCoreApplication::sendEvent(page, &enter);
  QDragMoveEvent move(at, offered, owned.get(), Qt::LeftButton, {});
  QCoreApplication::sendEvent(page, &move);
  QDropEvent drop(QPointF(at), offered, owned.get(), Qt::LeftButton, {});
  QCoreApplication::sendEvent(page, &drop);
  EXPECT_EQ(enter.isAccepted(), drop.isAccepted());
  EXPECT_EQ(move.isAccepted(), drop.isAccepted());
  return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

std::vector<std::string> Names(const TMyPage* page) {
  std::vector<std::string> names;
  for (const TViewBas* item : page->Items()) names.push_back(item->FViewName.toStdString());
  return names;
}

std::vector<int> Numbers(const TMyPage* page) {
  std::vector<int> numbers;
  for (const TViewBas* item : page->Items()) numbers.push_back(item->FNumber);
  return numbers;
}

// A line's ends, on whole pixels as the mouse leaves them at the page's own size.
std::array<QPoint, 2> Ends(const TLineImage& line) { return {line.FPoints[0].toPoint(), line.FPoints[1].toPoint()}; }

class PageTest : public testing::Test {
 protected:
  void SetUp() override {
    // The page's parent stands for the main window's scroll area.
    window.resize(1300, 800);
    area = new QWidget(&window);
    area->setGeometry(0, 0, 1192, 692);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    NewPage();
  }
  void TearDown() override {
    TPicView::ChooseFile = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // A fresh page laid out for `rec`: 758 x 592 pixels, 23.68 a mm, for the
  // 32 x 25 mm label.
  void NewPage(const TLabelRec& rec = Label(32, 25)) {
    delete page;
    page = new TMyPage(area);
    page->show();
    page->LoadFromRecord(rec);
  }

  // A line drawn with the mouse in draw-line mode, through a point half way.
  void DrawLine(QPoint from, QPoint to) {
    page->FDrawLines = true;
    Press(page, from);
    MoveTo(page, (from + to) / 2);
    MoveTo(page, to);
    Release(page, to);
    page->FDrawLines = false;
  }
  void Click(QPoint at) {
    Press(page, at);
    Release(page, at);
  }
  QImage Shown() { return page->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // A bitmap file of `image` in the program folder, offered by the picture choice.
  void OfferPicture(const QImage& image, const char* name = "pic.bmp") {
    WriteBytes(home.path() / name, Bytes(image, "BMP"));
    TPicView::ChooseFile = [file = Q(home.path() / name)](QWidget*, const QString&) { return file; };
  }
  fs::path LabelTemp() const { return home.path() / "LabelTemp"; }

  DesignerHome home;
  QWidget window;
  QWidget* area = nullptr;
  TMyPage* page = nullptr;
};

}  // namespace

// ---- Layout, shape, page setup ----

TEST_F(PageTest, LayoutFitsTheLabelIntoItsParent) {
  struct Case {
    int Width, Height;
    QSize Page;
    double Scale;
    QPoint At;
  };
  const Case cases[] = {
      {32, 25, {758, 592}, 23.68, {217, 50}},    // held by the height
      {100, 20, {1092, 218}, 10.92, {50, 237}},  // held by the width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
    NewPage(Label(c.Width, c.Height));
    EXPECT_EQ(page->size(), c.Page);
    EXPECT_DOUBLE_EQ(page->FScale, c.Scale);
    EXPECT_EQ(page->pos(), c.At);
  }
  // The page stays centred when its parent changes size.
  area->resize(1000, 800);
  EXPECT_EQ(page->pos(), QPoint(-46, 291));
  EXPECT_EQ(page->size(), QSize(1092, 218));
}

TEST_F(PageTest, NoLabelWidthOrHeightStopsBeforeAnythingIsBuilt) {
  for (auto [w, h] : {std::pair{0, 25}, {32, 0}, {-32, 25}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    TMyPage fresh(area);
    const TLabelRec rec = WithViews(Label(w, h), {View("TTextView", 1, 1, 5, 5), View("TLineImage", 1, 1, 9, 1)});
    try {
      fresh.LoadFromRecord(rec);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "标签尺寸错误：标签宽 " + std::to_string(w) + " mm、高 " + std::to_string(h) + " mm，无法显示标签");
    }
    EXPECT_TRUE(fresh.Items().isEmpty());
    EXPECT_TRUE(fresh.FLines.empty());
    EXPECT_EQ(fresh.FLabelRec, TLabelRec{});
  }
}

TEST_F(PageTest, RoundedOrSquareCorners) {
  const QPoint corners[] = {{0, 0}, {757, 0}, {0, 591}, {757, 591}};
  const QPoint edges[] = {{379, 0}, {379, 591}, {0, 296}, {757, 296}, {12, 0}, {0, 12}, {379, 296}};
  TLabelRec rounded = Label(32, 25);
  rounded.LShape = 0;
  NewPage(rounded);
  for (QPoint p : corners) EXPECT_FALSE(page->mask().contains(p)) << p.x() << "," << p.y();
  for (QPoint p : edges) EXPECT_TRUE(page->mask().contains(p)) << p.x() << "," << p.y();
  EXPECT_FALSE(page->mask().contains(QPoint(2, 2)));  // outside the corner's quarter ellipse
  EXPECT_TRUE(page->mask().contains(QPoint(5, 5)));

  NewPage(Label(32, 25));
  for (QPoint p : corners) EXPECT_TRUE(page->mask().contains(p)) << p.x() << "," << p.y();
}

TEST_F(PageTest, PageSetupNewAndByDoubleClick) {
  // 'N': the dialog starts from its defaults; confirmed, the page takes them.
  {
    TMyPage fresh(area);
    ModalWatcher watcher;
    watcher.Then([](QWidget* w) {
      auto* dialog = qobject_cast<TFmPageSet*>(w);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->EWidth->text().toStdString(), "32");
      QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    });
    EXPECT_TRUE(fresh.PageSetup('N'));
    EXPECT_EQ(fresh.FLabelRec.LWidthmm, 32);
    EXPECT_EQ(fresh.FLabelRec.LShape, 1);
    EXPECT_EQ(fresh.FLabelRec.PDotMM, 12);
    EXPECT_EQ(fresh.FLabelRec.Direction, "F");
    EXPECT_EQ(fresh.size(), QSize(758, 592));

    // Cancelled: nothing changes.
    watcher.Then([](QWidget* w) { QTest::mouseClick(qobject_cast<TFmPageSet*>(w)->Button2, Qt::LeftButton); });
    const TLabelRec before = fresh.FLabelRec;
    EXPECT_FALSE(fresh.PageSetup('N'));
    EXPECT_EQ(fresh.FLabelRec, before);
  }

  // A double click opens it on the page's own record; a wider label keeps the
  // items where they are, in pixels.
  TLabelRec rec = Label(32, 25);
  rec.PDotMM = 8;
  NewPage(WithViews(rec, {View("TCodeView", 100 / 23.68, 100 / 23.68, 300 / 23.68, 250 / 23.68, "Cod1-")}));
  TViewBas* code = page->Items().at(0);
  ASSERT_EQ(code->Box(), QRectF(100, 100, 200, 150));
  ModalWatcher watcher;
  watcher.Then([](QWidget* w) {
    auto* dialog = qobject_cast<TFmPageSet*>(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->EWidth->text().toStdString(), "32");
    ClickArrow(dialog->UdWidth, true, 8);
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
  });
  QTest::mouseDClick(WindowOf(page), Qt::LeftButton, {}, InWindow(page, {500, 500}));
  EXPECT_EQ(watcher.Pending(), 0u);
  EXPECT_EQ(page->FLabelRec.LWidthmm, 40);
  EXPECT_EQ(page->FLabelRec.PDotMM, 8);  // carried through the dialog
  EXPECT_EQ(page->size(), QSize(947, 592));
  EXPECT_EQ(code->Box(), QRectF(100, 100, 200, 150));
  EXPECT_EQ(code->pos(), QPoint(100, 100));
  EXPECT_TRUE(page->FLines.empty());  // the double click drew nothing
}

// ---- Dropping items ----

TEST_F(PageTest, DropsNameAndPlaceItems) {
  OfferPicture(Marked());
  Drop(page, "ImgCode", {120, 130});
  Drop(page, "ImgText", {400, 300});
  Drop(page, "ImgPic", {600, 400});
  EXPECT_EQ(Names(page), (std::vector<std::string>{"Cod1-", "Txt2-", "Pic3-"}));
  EXPECT_EQ(Numbers(page), (std::vector<int>{1, 2, 3}));
  const QList<TViewBas*> items = page->Items();
  ASSERT_EQ(items.size(), 3);
  EXPECT_NE(qobject_cast<TCodeView*>(items[0]), nullptr);
  EXPECT_EQ(items[0]->pos(), QPoint(100, 110));
  EXPECT_EQ(items[1]->pos(), QPoint(390, 290));
  EXPECT_TRUE(items[1]->hasFocus());
  EXPECT_EQ(items[2]->geometry(), QRect(590, 390, 100, 100));
  EXPECT_EQ(qobject_cast<TPicView*>(items[2])->FPicture.size(), QSize(40, 30));
  for (TViewBas* item : items) EXPECT_TRUE(item->isVisible());

  // Anything else dropped, from a control of another name or another program, is
  // refused: nothing is placed, and the program it came from keeps what it gave
  // (an editor moving a text deletes it only when the drop is taken as a move).
  EXPECT_EQ(Drop(page, "ImgOther", {50, 50}), Qt::IgnoreAction);
  auto* text = new QMimeData;
  text->setText(QStringLiteral("ImgCode"));
  EXPECT_EQ(Drop(page, "", {50, 50}, text), Qt::IgnoreAction);
  auto* moved = new QMimeData;
  moved->setText(QStringLiteral("图书馆"));
  EXPECT_EQ(Drop(page, "", {50, 50}, moved, Qt::MoveAction), Qt::IgnoreAction);
  EXPECT_EQ(page->Items().size(), 3);
  // The palette's own drags are taken as copies, whatever is offered besides.
  EXPECT_EQ(Drop(page, "ImgText", {400, 500}), Qt::CopyAction);
  EXPECT_EQ(Drop(page, "ImgText", {400, 500}, nullptr, Qt::MoveAction), Qt::IgnoreAction);
  EXPECT_EQ(page->Items().size(), 4);
}

TEST_F(PageTest, NextItemNumberFillsTheFirstGap) {
  Drop(page, "ImgCode", {100, 100});
  Drop(page, "ImgCode", {300, 100});
  DrawLine({100, 500}, {300, 500});  // lines take no part
  EXPECT_EQ(page->NextItemNumber(), 3);  // 1 and 2
  Drop(page, "ImgCode", {500, 100});
  // The second goes with the Delete key: 1 and 3 are left.
  TViewBas* second = page->Items().at(1);
  Click(second->mapTo(page, QPoint(100, 75)));
  ASSERT_TRUE(second->hasFocus());
  QTest::keyClick(second, Qt::Key_Delete);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Numbers(page), (std::vector<int>{1, 3}));
  EXPECT_EQ(page->NextItemNumber(), 2);
  Drop(page, "ImgText", {300, 400});
  EXPECT_EQ(Names(page), (std::vector<std::string>{"Cod1-", "Cod3-", "Txt2-"}));
}

TEST_F(PageTest, APictureNotTakenLeavesNothingOnThePage) {
  // Cancelled choice.
  TPicView::ChooseFile = [](QWidget*, const QString&) { return QString(); };
  Drop(page, "ImgPic", {300, 300});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(page->Items().isEmpty());
  EXPECT_TRUE(page->findChildren<TPicView*>().isEmpty());

  // A file that cannot be read: reported, nothing placed.
  WriteBytes(home.path() / "bad.bmp", "not a bitmap");
  TPicView::ChooseFile = [&](QWidget*, const QString&) { return Q(home.path() / "bad.bmp"); };
  std::vector<SeenMessage> seen;
  ModalWatcher watcher;
  watcher.Then(AnswerMessage(seen));
  Drop(page, "ImgPic", {300, 300});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Caption, "错误");
  EXPECT_NE(seen[0].Text.find("bad.bmp"), std::string::npos) << seen[0].Text;
  EXPECT_TRUE(page->findChildren<TPicView*>().isEmpty());

  // The next item is the first.
  Drop(page, "ImgText", {300, 300});
  EXPECT_EQ(Names(page), std::vector<std::string>{"Txt1-"});
}

TEST_F(PageTest, ABarcodeIsPlacedWithoutTheSamplePicture) {
  fs::remove(home.path() / "code.jpg");
  Drop(page, "ImgCode", {300, 300});
  ASSERT_EQ(page->Items().size(), 1);
  EXPECT_TRUE(qobject_cast<TCodeView*>(page->Items().at(0))->Problem().isEmpty());
}

TEST_F(PageTest, AnOpenedBarcodeThatCannotPrintSaysWhy) {
  struct Case {
    const char* Value;
    int BarWidth;
    const char* Problem;
    TBarcodeKeys Code = {};
  };
  const Case cases[] = {
      {"书07", 2, "Code 128 条码只能含 ASCII 字母、数字和符号：“书07”"},
      {"", 2, "条码没有内容，不会打印"},
      {"1234", 0, "条码宽度单位为 0，应为 1~10"},
      {"   ", 2, ""},  // blanks alone print as they are
      {" 12 ", 2, ""},
      // Other symbologies print nothing for blanks, and say what they cannot take.
      {"   ", 2, "条码没有内容，不会打印", {"CODA", 250, false, ""}},
      {"A12B", 2, "宽窄比 WideRatio 应为 200 到 300（2:1 到 3:1）：350", {"CODA", 350, false, ""}},
      {"12", 2, "QR 码纠错等级 QrLevel 应为 L、M、Q 或 H：X", {"QR", 250, false, "X"}},
      {"12", 2, "条码类型 CodeType“PDF417”未知，应为 39、CODA、EAN13、QR（不写为 Code 128）", {"PDF417", 250, false, ""}},
      {"9787302447291", 2, "EAN-13 条码的校验位应为 0，不是 1：“9787302447291”", {"EAN13", 250, false, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    TViewRec code = View("TCodeView", 2, 2, 10, 8, "Cod1-");
    code.Value = c.Value;
    code.BarWidth = c.BarWidth;
    c.Code.Into(code);
    NewPage(WithViews(Label(32, 25), {code}));
    auto* item = qobject_cast<TCodeView*>(page->Items().at(0));
    ASSERT_NE(item, nullptr);
    Shown();
    EXPECT_EQ(item->Problem().toStdString(), c.Problem);
    EXPECT_EQ(item->toolTip().toStdString(), c.Problem);
  }
}

// ---- Rebuilding from a record ----

TEST_F(PageTest, LoadFromRecordBuildsItemsAndLines) {
  fs::create_directories(home.path() / "printLabel");
  WriteBytes(home.path() / "printLabel" / "校徽.Bmp", Bytes(Marked(), "BMP"));
  const double s = 23.68;
  TViewRec code = View("TCodeView", 40 / s, 30 / s, 240.4 / s, 180.6 / s, "Cod1-");
  code.BarWidth = 3;
  code.FontSize = 4;
  code.HaveCode = true;
  code.Value = "978-7";
  code.Rotation = 90;
  TViewRec text = View("TTextView", 300 / s, 30 / s, 400 / s, 60 / s, "索书号");
  text.Value = "I247.5";
  text.FontSize = 12;
  TViewRec picture = View("TPicView", 500 / s, 300 / s, 600 / s, 380 / s, "校徽");
  picture.PicFile = "校徽.Bmp";
  const TLabelRec rec =
      WithViews(Label(32, 25), {code, text, picture, View("TLineImage", 30 / s, 500 / s, 10 / s, 500 / s),
                                View("Unknown", 1, 1, 2, 2), View("TTextView", 600 / s, 30 / s, 700 / s, 60 / s, "Txt6-")});
  NewPage(rec);

  EXPECT_EQ(page->FLabelRec, rec);
  const QList<TViewBas*> items = page->Items();
  ASSERT_EQ(items.size(), 4);
  // Record indices, over items and lines together.
  EXPECT_EQ(Numbers(page), (std::vector<int>{0, 1, 2, 5}));
  EXPECT_EQ(Names(page), (std::vector<std::string>{"Cod1-", "索书号", "校徽", "Txt6-"}));

  auto* c = qobject_cast<TCodeView*>(items[0]);
  ASSERT_NE(c, nullptr);
  // Sizes from millimetre differences, rounded; a barcode as wide as its bars,
  // its window turned about the box's corner.
  EXPECT_EQ(c->Box().topLeft(), QPoint(40, 30));
  EXPECT_EQ(c->Box().height(), 151);
  EXPECT_EQ(c->geometry(), c->Footprint());
  EXPECT_EQ(c->geometry().bottomLeft(), QPoint(40, 29));
  EXPECT_EQ(c->FBarWidth, 3);
  EXPECT_EQ(c->FCodeFontSize, 4);
  EXPECT_TRUE(c->FHaveCode);
  EXPECT_EQ(c->FCodeValue.toStdString(), "978-7");
  EXPECT_EQ(c->FRotation, 90);

  auto* t = qobject_cast<TTextView*>(items[1]);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->pos(), QPoint(300, 30));
  EXPECT_EQ(t->Text().toStdString(), "I247.5");
  EXPECT_EQ(t->FFontSize, 12);

  auto* p = qobject_cast<TPicView*>(items[2]);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->geometry(), QRect(500, 300, 100, 80));
  EXPECT_EQ(p->FPicture.size(), QSize(40, 30));

  ASSERT_EQ(page->FLines.size(), 1u);
  EXPECT_EQ(Ends(*page->FLines[0]), (std::array<QPoint, 2>{QPoint(30, 500), QPoint(10, 500)}));
  EXPECT_EQ(page->FCurLine, nullptr);

  // Items 0, 1, 2 and 5: the next dropped item is number 1.
  EXPECT_EQ(page->NextItemNumber(), 1);
  Drop(page, "ImgCode", {300, 300});
  EXPECT_EQ(Names(page).back(), "Cod1-");
}

TEST_F(PageTest, AnUnreadableBitmapEndsTheOpenAndKeepsWhatWasBuilt) {
  fs::create_directories(home.path() / "printLabel");
  WriteBytes(home.path() / "printLabel" / "cut.Bmp", Bytes(Marked(), "BMP").substr(0, 100));
  TViewRec picture = View("TPicView", 5, 5, 10, 10, "cut");
  picture.PicFile = "cut.Bmp";
  const TLabelRec rec = WithViews(Label(32, 25), {View("TCodeView", 1, 1, 4, 4, "Cod1-"), View("TLineImage", 1, 20, 30, 20),
                                                  picture, View("TTextView", 1, 12, 5, 14, "Txt4-")});
  TMyPage opened(area);
  try {
    opened.LoadFromRecord(rec);
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "无法读取图片文件“" + (home.path() / "printLabel" / "cut.Bmp").string() + "”：图片文件不完整");
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Names(&opened), std::vector<std::string>{"Cod1-"});
  EXPECT_EQ(opened.FLines.size(), 1u);
}

TEST_F(PageTest, DamagedTemplateGeometryStaysWithinReach) {
  fs::create_directories(home.path() / "printLabel");
  // A picture outside printLabel/ that a template names must not be read.
  WriteBytes(home.path() / "secret.Bmp", Bytes(Marked(), "BMP"));
  TViewRec wide = View("TCodeView", -1e9, 1, 1e12, 3);
  TViewRec negative = View("TPicView", 10, 10, -50, -1e300, "x");
  negative.PicFile = "../secret.Bmp";
  TViewRec absolute = View("TPicView", 1, 1, 5, 5, "y");
  absolute.PicFile = (home.path() / "secret.Bmp").string();
  TViewRec huge = View("TTextView", 1, 1, 2, 2);
  huge.FontSize = 100000;
  huge.Value = std::string(2000, 'W');  // some 80000 pixels at 32 points
  const TLabelRec rec =
      WithViews(Label(32, 25), {wide, negative, absolute, huge, View("TLineImage", -1e15, 1e15, 1e300, -1e300)});
  NewPage(rec);
  const int most = TViewBas::MaxSide(page->HostPageSize());
  EXPECT_EQ(most, 2 * 758);
  Shown();  // text items size themselves as they paint
  for (TViewBas* item : page->Items()) {
    SCOPED_TRACE(item->metaObject()->className());
    EXPECT_LE(item->width(), most);
    EXPECT_LE(item->height(), most);
    EXPECT_LE(std::abs(item->x()), most);
    EXPECT_LE(std::abs(item->y()), most);
    if (auto* p = qobject_cast<TPicView*>(item)) {
      EXPECT_TRUE(p->FPicture.isNull());
    }
  }
  ASSERT_EQ(page->FLines.size(), 1u);
  EXPECT_EQ(Ends(*page->FLines[0]), (std::array<QPoint, 2>{QPoint(-most, most), QPoint(most, -most)}));
  // It runs through the page's corner, and can be moved from there.
  Press(page, {0, 0});
  EXPECT_EQ(page->FLineMode, TMyPage::lmMovingLine);
  MoveTo(page, {10, 10});
  Release(page, {10, 10});
  EXPECT_EQ(Ends(*page->FLines[0]), (std::array<QPoint, 2>{QPoint(10 - most, 10 + most), QPoint(10 + most, 10 - most)}));
}

// ---- Lines ----

TEST(LineImageTest, PointsBandAndEnds) {
  QImage canvas(300, 300, QImage::Format_RGB32);
  TLineImage line(&canvas);
  EXPECT_EQ(line.FPenColor, 0);
  EXPECT_EQ(line.FBrushColor, 0);
  EXPECT_EQ(line.FBrushStyle, 0);
  line.SetPoint(0, {100, 100});
  line.SetPoint(1, {200, 100});
  line.SetPoint(2, {7, 7});  // no third end
  EXPECT_EQ(line.GetPoint(1), QPoint(200, 100));
  EXPECT_EQ(line.GetPoint(2, {5, 6}), QPoint(5, 6));
  EXPECT_EQ(line.FOldPoints, (std::array<QPointF, 2>{QPointF(0, 0), QPointF(0, 0)}));
  EXPECT_EQ(line.HitBand().toPolygon(), QPolygon({QPoint(100, 97), QPoint(100, 103), QPoint(200, 103), QPoint(200, 97)}));

  line.SetPoint(1, {100, 250});  // steep
  EXPECT_EQ(line.FOldPoints[1], QPoint(200, 100));
  EXPECT_EQ(line.HitBand().toPolygon(), QPolygon({QPoint(97, 100), QPoint(103, 100), QPoint(103, 250), QPoint(97, 250)}));
  struct Case {
    QPoint P;
    bool Hit;
  };
  for (const Case& c : {Case{{97, 100}, true}, {{102, 249}, true}, {{103, 150}, false}, {{100, 250}, false},
                        {{96, 150}, false}, {{100, 99}, false}}) {
    EXPECT_EQ(line.HitTest(c.P), c.Hit) << c.P.x() << "," << c.P.y();
    EXPECT_EQ(line.FHit, c.Hit);
  }

  // The box of an end takes 3 pixels before it and 2 after.
  for (const Case& c : {Case{{97, 97}, true}, {{102, 102}, true}, {{103, 100}, false}, {{100, 96}, false}}) {
    TLineImage fresh(&canvas);
    fresh.SetPoint(0, {100, 100});
    fresh.SetPoint(1, {100, 250});
    EXPECT_EQ(fresh.GrabEnd(c.P), c.Hit) << c.P.x() << "," << c.P.y();
    // A grabbed first end becomes the second.
    if (c.Hit) {
      EXPECT_EQ(fresh.FPoints, (std::array<QPointF, 2>{QPointF(100, 250), QPointF(100, 100)}));
      EXPECT_EQ(fresh.FOldPoints, (std::array<QPointF, 2>{QPointF(100, 250), QPointF(100, 100)}));
    }
  }
  EXPECT_TRUE(line.GrabEnd({99, 252}));  // the second end: nothing changes
  EXPECT_EQ(line.FPoints, (std::array<QPointF, 2>{QPointF(100, 100), QPointF(100, 250)}));
}

TEST(LineImageTest, DrawWipesTheOldPlaceAndLeavesTheLastPixel) {
  QImage canvas(40, 40, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  const auto row = [&](int y, int from, int to) {
    std::string s;
    for (int x = from; x <= to; ++x) s += canvas.pixel(x, y) == qRgb(0, 0, 0) ? '#' : canvas.pixel(x, y) == qRgb(255, 0, 0) ? 'r' : '.';
    return s;
  };
  TLineImage line(&canvas);
  line.Draw();  // both ends at (0, 0): nothing
  EXPECT_EQ(canvas.pixel(0, 0), qRgb(255, 255, 255));
  line.SetPoint(0, {2, 5});
  line.SetPoint(1, {10, 5});
  line.Draw();
  EXPECT_EQ(row(5, 0, 12), "..########...");  // (10, 5) itself stays white
  line.SetPoint(0, {2, 8});
  line.SetPoint(1, {10, 8});
  line.FPenColor = 255;
  line.Draw();
  EXPECT_EQ(row(5, 0, 12), ".............");  // the old place wiped
  EXPECT_EQ(row(8, 0, 12), "..rrrrrrrr...");
  line.Erase();
  EXPECT_EQ(row(8, 0, 12), ".............");
}

TEST(LineImageTest, SnapToAxis) {
  struct Case {
    QPoint P, Snapped;
  };
  const Case cases[] = {
      {{130, 110}, {130, 100}},  // more across: horizontal
      {{110, 130}, {100, 130}},  // more down: vertical
      {{120, 120}, {120, 100}},  // exact diagonal: horizontal
      {{70, 95}, {70, 100}},
      {{95, 40}, {100, 40}},
  };
  for (const Case& c : cases) EXPECT_EQ(TMyPage::SnapToAxis({100, 100}, c.P), c.Snapped) << c.P.x() << "," << c.P.y();
}

TEST_F(PageTest, DrawingLines) {
  // A click draws nothing: the new line's ends are both (0, 0) until the mouse moves.
  page->FDrawLines = true;
  Press(page, {300, 300});
  EXPECT_EQ(page->FLineMode, TMyPage::lmDrawing);
  ASSERT_EQ(page->FLines.size(), 1u);
  EXPECT_EQ(page->FCurLine, page->FLines[0].get());
  Release(page, {300, 300});
  EXPECT_TRUE(page->FLines.empty());
  EXPECT_EQ(page->FCurLine, nullptr);
  EXPECT_EQ(page->FLineMode, TMyPage::lmNone);

  struct Case {
    const char* What;
    QPoint By;
    bool Kept;
    QPoint End;
  };
  const Case cases[] = {
      {"2 pixels", {2, 0}, true, {302, 300}},
      {"1 pixel", {1, 1}, false, {}},
      {"30 right, 10 down", {30, 10}, true, {330, 300}},
      {"10 right, 30 down", {10, 30}, true, {300, 330}},
      {"up and left", {-40, -5}, true, {260, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    NewPage();
    DrawLine({300, 300}, QPoint(300, 300) + c.By);
    ASSERT_EQ(page->FLines.size(), c.Kept ? 1u : 0u);
    if (!c.Kept) continue;
    EXPECT_EQ(Ends(*page->FLines[0]), (std::array<QPoint, 2>{QPoint(300, 300), c.End}));
    EXPECT_EQ(page->FCurLine, page->FLines[0].get());  // stays selected
    EXPECT_EQ(page->FLineMode, TMyPage::lmNone);
  }
}

TEST_F(PageTest, PressesOnAHorizontalLine) {
  struct Case {
    QPoint At;
    uint8_t Mode;
    std::array<QPoint, 2> Ends;
  };
  const std::array<QPoint, 2> asDrawn{QPoint(100, 100), QPoint(200, 100)};
  const std::array<QPoint, 2> swapped{QPoint(200, 100), QPoint(100, 100)};
  const Case cases[] = {
      {{101, 100}, TMyPage::lmMovingEnd, swapped},   // the first end, made the second
      {{103, 100}, TMyPage::lmMovingLine, asDrawn},  // the line, to move it whole
      {{199, 102}, TMyPage::lmMovingEnd, asDrawn},   // the second end
      {{200, 100}, TMyPage::lmNone, asDrawn},        // past the band's right edge
      {{150, 103}, TMyPage::lmNone, asDrawn},        // on its bottom edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.At.x() << "," << c.At.y());
    NewPage();
    DrawLine({100, 100}, {200, 100});
    Press(page, c.At);
    EXPECT_EQ(page->FLineMode, c.Mode);
    EXPECT_EQ(page->FCurLine, c.Mode == TMyPage::lmNone ? nullptr : page->FLines[0].get());
    EXPECT_EQ(Ends(*page->FLines[0]), c.Ends);
    Release(page, c.At);
    EXPECT_EQ(page->FLineMode, TMyPage::lmNone);
    EXPECT_EQ(page->FLines.size(), 1u);
  }
}

TEST_F(PageTest, MovingALineWholeOrByOneEnd) {
  DrawLine({100, 100}, {200, 100});
  // Whole: both ends follow the mouse.
  Press(page, {150, 101});
  MoveTo(page, {160, 121});
  MoveTo(page, {165, 141});
  Release(page, {165, 141});
  EXPECT_EQ(Ends(*page->FLines[0]), (std::array<QPoint, 2>{QPoint(115, 140), QPoint(215, 140)}));
  // One end: it snaps to the axis through the other.
  Press(page, {116, 141});
  EXPECT_EQ(page->FLineMode, TMyPage::lmMovingEnd);
  MoveTo(page, {220, 40});
  Release(page, {220, 40});
  EXPECT_EQ(Ends(*page->FLines[0]), (std::array<QPoint, 2>{QPoint(215, 140), QPoint(215, 40)}));
  // Dragged onto the other end, it is dropped.
  Press(page, {215, 41});
  MoveTo(page, {216, 139});
  Release(page, {216, 139});
  EXPECT_TRUE(page->FLines.empty());
}

TEST_F(PageTest, SelectingDeletingAndDrawingOverLines) {
  DrawLine({100, 200}, {300, 200});
  DrawLine({150, 200}, {350, 200});  // overlaps the first from 150 on
  DrawLine({200, 100}, {200, 300});  // crosses both at (200, 200)
  ASSERT_EQ(page->FLines.size(), 3u);
  TLineImage* first = page->FLines[0].get();

  // Two lines under the press: the earlier one.
  Click({170, 200});
  EXPECT_EQ(page->FCurLine, first);
  // Shown red, the others black, and on top of them where they cross.
  QImage shown = Shown();
  EXPECT_EQ(shown.pixel(120, 200), qRgb(255, 0, 0));
  EXPECT_EQ(shown.pixel(320, 200), qRgb(0, 0, 0));
  EXPECT_EQ(shown.pixel(200, 150), qRgb(0, 0, 0));
  EXPECT_EQ(shown.pixel(200, 200), qRgb(255, 0, 0));
  // A press on no line selects none.
  Click({500, 500});
  EXPECT_EQ(page->FCurLine, nullptr);
  EXPECT_EQ(Shown().pixel(120, 200), qRgb(0, 0, 0));

  // In draw mode a press on a line starts a new one.
  page->FDrawLines = true;
  Press(page, {170, 200});
  EXPECT_EQ(page->FLines.size(), 4u);
  EXPECT_EQ(page->FCurLine, page->FLines[3].get());
  EXPECT_EQ(page->FLineMode, TMyPage::lmDrawing);
  Release(page, {170, 200});
  page->FDrawLines = false;
  EXPECT_EQ(page->FLines.size(), 3u);

  // The Delete key removes the selected line.
  Click({200, 120});
  ASSERT_EQ(page->FCurLine, page->FLines[2].get());
  ASSERT_TRUE(page->hasFocus());
  QTest::keyClick(page, Qt::Key_Delete);
  EXPECT_EQ(page->FLines.size(), 2u);
  EXPECT_EQ(page->FCurLine, nullptr);
  EXPECT_EQ(Shown().pixel(200, 120), qRgb(255, 255, 255));
  QTest::keyClick(page, Qt::Key_Delete);  // nothing selected: nothing goes
  EXPECT_EQ(page->FLines.size(), 2u);
}

TEST_F(PageTest, ALineWithCoincidingEndsCannotBeSelected) {
  const double s = 23.68;
  NewPage(WithViews(Label(32, 25), {View("TLineImage", 300 / s, 300 / s, 300 / s, 300 / s)}));
  ASSERT_EQ(page->FLines.size(), 1u);
  for (QPoint at : {QPoint(300, 300), QPoint(299, 299), QPoint(301, 300)}) {
    Click(at);
    EXPECT_EQ(page->FCurLine, nullptr);
  }
  QTest::keyClick(page, Qt::Key_Delete);
  EXPECT_EQ(page->FLines.size(), 1u);
}

TEST_F(PageTest, PressesOnAnItemStartNoLine) {
  Drop(page, "ImgCode", {220, 220});
  page->FDrawLines = true;
  Press(page, {300, 275});  // on the barcode
  MoveTo(page, {400, 275});
  Release(page, {400, 275});
  EXPECT_TRUE(page->FLines.empty());
}

// ---- Saving ----

TEST_F(PageTest, EmptyPageWritesTheSettingsFileAlone) {
  const fs::path package = home.path() / "empty.Lab";
  page->SaveTemplate(package);
  const auto files = FilesIn(LabelTemp());
  ASSERT_EQ(files.size(), 1u);
  const std::string label = files.at("Label");
  EXPECT_NE(label.find("ControlCount=0\r\n"), std::string::npos) << label;
  EXPECT_EQ(label.find("ViewRec"), std::string::npos) << label;
  EXPECT_EQ(Members(package), files);
  EXPECT_EQ(page->FLabelRec.ControlCount, 0);
}

TEST_F(PageTest, SavedPageOpensAgainAsItWas) {
  OfferPicture(Marked({80, 60}, {40, 30}));
  Drop(page, "ImgCode", {120, 120});
  Drop(page, "ImgText", {420, 80});
  Drop(page, "ImgPic", {420, 310});
  Drop(page, "ImgCode", {600, 420});
  // The second barcode turned a quarter, from its menu; the picture made wider.
  TViewBas* turned = page->Items().at(3);
  ModalWatcher watcher;
  watcher.Then(PickMenuEntry(QStringLiteral("旋转")));
  Press(turned, {100, 75}, Qt::RightButton);
  Release(turned, {100, 75}, Qt::RightButton);
  ASSERT_EQ(turned->FRotation, 90);
  TViewBas* pic = page->Items().at(2);
  Press(pic, {98, 50});
  MoveTo(page, pic->mapTo(page, QPoint(98 + 37, 50)));
  Release(page, pic->mapTo(page, QPoint(98 + 37, 50)));
  ASSERT_EQ(pic->size(), QSize(137, 100));
  DrawLine({40, 520}, {700, 525});
  DrawLine({730, 40}, {731, 560});
  DrawLine({300, 560}, {100, 560});  // right to left
  Shown();

  const fs::path first = home.path() / "first.Lab";
  page->SaveTemplate(first);
  const auto saved = FilesIn(LabelTemp());
  EXPECT_EQ(saved.size(), 2u);  // Label, Pic3-.Bmp
  EXPECT_EQ(Members(first), saved);

  // The record as written is the page's now.
  const TLabelRec written = page->FLabelRec;
  ASSERT_EQ(written.ControlCount, 7);
  const char* types[] = {"TCodeView", "TTextView", "TPicView", "TCodeView", "TLineImage", "TLineImage", "TLineImage"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(written.Views[i].ViewType, types[i]) << i;
  EXPECT_EQ(written.Views[2].PicFile, "Pic3-.Bmp");
  EXPECT_DOUBLE_EQ(written.Views[6].Leftmm, 300 / 23.68);
  EXPECT_DOUBLE_EQ(written.Views[6].Rightmm, 100 / 23.68);

  // The picture's bitmap: one bit a pixel, the item's size, its display image.
  QImage bitmap;
  ASSERT_TRUE(bitmap.loadFromData(QByteArray::fromStdString(saved.at("Pic3-.Bmp")), "BMP"));
  EXPECT_EQ(bitmap.depth(), 1);
  EXPECT_EQ(bitmap.size(), QSize(137, 100));
  EXPECT_EQ(bitmap.pixel(10, 10), qRgb(0, 0, 0));
  EXPECT_EQ(bitmap.pixel(120, 80), qRgb(255, 255, 255));
  EXPECT_EQ(static_cast<unsigned char>(saved.at("Pic3-.Bmp")[28]), 1);  // bits per pixel in the header

  // Saving again without a change writes the same files and the same package.
  const fs::path second = home.path() / "second.Lab";
  page->SaveTemplate(second);
  EXPECT_EQ(FilesIn(LabelTemp()), saved);
  EXPECT_EQ(ReadBytes(second), ReadBytes(first));

  // Opened again in the same place, every item and line is where it was.
  const std::optional<TLabelRec> read = ReadTemplatePackage(first);
  ASSERT_TRUE(read.has_value());
  TMyPage opened(area);
  opened.show();
  opened.LoadFromRecord(*read);
  opened.grab();
  const QList<TViewBas*> before = page->Items(), after = opened.Items();
  ASSERT_EQ(after.size(), before.size());
  for (qsizetype i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(after[i]->metaObject()->className(), before[i]->metaObject()->className());
    EXPECT_EQ(after[i]->geometry(), before[i]->geometry());
    EXPECT_EQ(after[i]->FViewName, before[i]->FViewName);
    EXPECT_EQ(after[i]->FRotation, before[i]->FRotation);
    EXPECT_EQ(after[i]->FNumber, i);
  }
  EXPECT_EQ(qobject_cast<TTextView*>(after[1])->Text(), qobject_cast<TTextView*>(before[1])->Text());
  EXPECT_EQ(qobject_cast<TPicView*>(after[2])->DisplayImage(), qobject_cast<TPicView*>(before[2])->DisplayImage());
  ASSERT_EQ(opened.FLines.size(), page->FLines.size());
  for (size_t j = 0; j < page->FLines.size(); ++j) EXPECT_EQ(Ends(*opened.FLines[j]), Ends(*page->FLines[j])) << j;
}

TEST_F(PageTest, PictureNamesThatCannotBeFileNames) {
  const fs::path package = home.path() / "book.Lab";
  WriteBytes(package, "the earlier package");
  fs::create_directories(home.path() / "printLabel");
  for (const char* name : {"../evil", "a/b", ".", "..", "c:d", "x\\y", "tab\there"}) {
    SCOPED_TRACE(name);
    NewPage(WithViews(Label(32, 25), {View("TTextView", 1, 1, 2, 2, "ok"), View("TPicView", 3, 3, 8, 8, name)}));
    const TLabelRec before = page->FLabelRec;
    try {
      page->SaveTemplate(package);
      ADD_FAILURE() << "saved";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("图片组件名称“") + name +
                                           "”不能用作文件名：名称中不能有 / \\ : 或控制字符，也不能是 . 或 ..");
    }
    EXPECT_EQ(ReadBytes(package), "the earlier package");
    EXPECT_EQ(page->FLabelRec, before);
    EXPECT_FALSE(fs::exists(home.path() / "evil.Bmp"));
    EXPECT_FALSE(fs::exists(LabelTemp() / "a"));
  }

  // A name typed into the name dialog is held to the same rule.
  NewPage();
  OfferPicture(Marked());
  Drop(page, "ImgPic", {300, 300});
  TViewBas* item = page->Items().at(0);
  RenameByMenu(item, QStringLiteral("馆藏/印章"));
  ASSERT_EQ(item->FViewName.toStdString(), "馆藏/印章");
  EXPECT_THROW(page->SaveTemplate(package), std::runtime_error);
  EXPECT_EQ(ReadBytes(package), "the earlier package");
}

TEST_F(PageTest, SaveThatCannotWriteTheParcelKeepsTheRecord) {
  Drop(page, "ImgText", {300, 300});
  const TLabelRec before = page->FLabelRec;
  try {
    page->SaveTemplate(home.path() / "no-such-folder" / "book.Lab");
    ADD_FAILURE() << "saved";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("book.Lab"), std::string::npos) << e.what();
  }
  EXPECT_EQ(page->FLabelRec, before);
  EXPECT_TRUE(fs::exists(LabelTemp() / "Label"));  // what was written up to the failure
}

TEST_F(PageTest, PicturesWithoutANameOrWithOneName) {
  fs::create_directories(home.path() / "printLabel");
  QImage black(20, 20, QImage::Format_RGB32), white(20, 20, QImage::Format_RGB32);
  black.fill(Qt::black);
  white.fill(Qt::white);
  WriteBytes(home.path() / "printLabel" / "a.Bmp", Bytes(black, "BMP"));
  WriteBytes(home.path() / "printLabel" / "b.Bmp", Bytes(white, "BMP"));
  WriteBytes(home.path() / "printLabel" / ".Bmp", Bytes(black, "BMP"));
  TViewRec first = View("TPicView", 1, 1, 3, 3, "同名"), second = View("TPicView", 5, 5, 7, 7, "同名"),
           unnamed = View("TPicView", 10, 10, 12, 12, "");
  first.PicFile = "a.Bmp";
  second.PicFile = "b.Bmp";
  unnamed.PicFile = ".Bmp";
  NewPage(WithViews(Label(32, 25), {first, second, unnamed}));
  const fs::path package = home.path() / "book.Lab";
  page->SaveTemplate(package);

  // One file for the two of one name: the later one's picture; both records name it.
  auto files = FilesIn(LabelTemp());
  EXPECT_EQ(files.size(), 3u);  // Label, 同名.Bmp, .Bmp
  QImage shared;
  ASSERT_TRUE(shared.loadFromData(QByteArray::fromStdString(files.at("同名.Bmp")), "BMP"));
  EXPECT_EQ(shared.pixel(5, 5), qRgb(255, 255, 255));
  EXPECT_EQ(page->FLabelRec.Views[0].PicFile, "同名.Bmp");
  EXPECT_EQ(page->FLabelRec.Views[1].PicFile, "同名.Bmp");
  EXPECT_EQ(page->FLabelRec.Views[2].PicFile, ".Bmp");
  EXPECT_EQ(Members(package), files);

  // Named later, the picture's old ".Bmp" does not go into the next package.
  RenameByMenu(page->Items().at(2), QStringLiteral("校徽"));
  page->SaveTemplate(package);
  files = FilesIn(LabelTemp());
  EXPECT_EQ(files.size(), 3u);
  EXPECT_EQ(files.count(".Bmp"), 0u);
  EXPECT_EQ(files.count("校徽.Bmp"), 1u);
  EXPECT_EQ(Members(package), files);
}

// ---- Printing a saved page ----

TEST_F(PageTest, SavedPagePrintsWhereThePageShowsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "cupsd needs root to start its helpers as lp";
  // A barcode made taller with the mouse, a text, a picture black in its left
  // half, a horizontal and a vertical line; 32 x 25 mm at 23.68 pixels a mm.
  OfferPicture(Marked({80, 80}, {40, 80}));
  Drop(page, "ImgCode", {60, 60});
  TViewBas* code = page->Items().at(0);
  Press(code, {100, 147});
  MoveTo(page, {140, 227});
  Release(page, {140, 227});
  ASSERT_EQ(code->geometry(), QRect(40, 40, 355, 190));
  Drop(page, "ImgText", {50, 270});
  Drop(page, "ImgPic", {510, 50});
  DrawLine({40, 450}, {650, 450});
  DrawLine({720, 40}, {720, 550});
  Click({600, 520});  // no line selected: every line black, as it prints
  ASSERT_EQ(page->FCurLine, nullptr);
  const QImage shown = Shown();
  TempDir work, cupsDir;
  const fs::path package = work / "page.Lab";
  page->SaveTemplate(package);

  // Printed through a raw queue of a private cupsd to a stand-in network printer.
  CupsServer cups(cupsDir.path());
  SocketSink printer;
  cups.AddRawQueue("TSC_TTP_344M", "socket://127.0.0.1:" + std::to_string(printer.port()));
  fs::create_symlink(TEST_BIN_DIR "/libtsclib.so", home.path() / "libtsclib.so");
  const std::map<std::string, std::string> env = {{"TAGWRIGHT_HOME", home.path().string()},
                                                  {"CUPS_SERVER", cups.socket()}};
  const std::string cli = TEST_BIN_DIR "/tagwright-cli";
  ProcessResult r = RunProcess(cli, {"print", package.string(), "--printer", "TSC_TTP_344M", "--count", "1"}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> jobs = printer.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u) << cups.ErrorLog();
  WriteBytes(work / "job.prn", jobs[0]);
  r = RunProcess(cli, {"render", (work / "job.prn").string(), "--out", (work / "out").string()}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const QImage row(QString::fromStdString(r.out.substr(0, r.out.find('\n'))));
  ASSERT_EQ(row.size(), QSize(110 * 12, 25 * 12));
  const QImage label = row.copy(0, 0, 32 * 12, 25 * 12);
  ASSERT_TRUE(label.save(Q(work / "label.png")));

  ExpectPrintedWhereShown(*page, shown, label);
  EXPECT_EQ(Zbarimg(work / "label.png"), "1234567890\n");
}

// Printed through tagwright-cli to a file and rendered: the first label of the
// row of 32 x 25 mm, at the template's dots a mm.
QImage PrintedLabel(const DesignerHome& home, const fs::path& package, int dotsPerMm = 12) {
  TempDir work;
  std::error_code ec;
  fs::create_symlink(TEST_BIN_DIR "/libtsclib.so", home.path() / "libtsclib.so", ec);
  const std::map<std::string, std::string> env = {{"TAGWRIGHT_HOME", home.path().string()}};
  const std::string cli = TEST_BIN_DIR "/tagwright-cli";
  ProcessResult r = RunProcess(cli, {"print", package.string(), "--printer", "file:" + (work / "job.prn").string()}, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = RunProcess(cli, {"render", (work / "job.prn").string(), "--out", (work / "out").string(), "--dpi",
                       dotsPerMm == 8 ? "200" : "300"},
                 env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const QImage row(QString::fromStdString(r.out.substr(0, r.out.find('\n'))));
  return row.copy(0, 0, 32 * dotsPerMm, 25 * dotsPerMm);
}

TEST_F(PageTest, TurnedItemsPrintWhereThePageShowsThem) {
  // A barcode with its readable line, a text and a picture, each turned by the
  // same quarter, away from the label's edges.
  for (int turn : {90, 180, 270}) {
    SCOPED_TRACE(turn);
    NewPage();
    OfferPicture(Marked({80, 60}, {40, 20}));
    // Turned about these corners, each stays on the page and clear of the others.
    Drop(page, "ImgCode", {340, 340});  // corner (320, 320)
    Drop(page, "ImgText", {650, 270});  // corner (640, 260)
    Drop(page, "ImgPic", {130, 130});   // corner (120, 120)
    EditBarcode(page->Items().at(0), QStringLiteral("42"), 2, true);
    EditText(page->Items().at(1), QStringLiteral("索书"));
    for (TViewBas* item : page->Items())
      for (int k = 0; k < turn / 90; ++k) RotateByMenu(item);
    for (TViewBas* item : page->Items())
      ASSERT_TRUE(page->rect().contains(item->geometry())) << item->FViewName.toStdString();
    Click({5, 585});
    const QImage shown = Shown();
    TempDir work;
    page->SaveTemplate(work / "turned.Lab");
    ExpectPrintedWhereShown(*page, shown, PrintedLabel(home, work / "turned.Lab"));
  }
}

TEST_F(PageTest, ABarcodeIsShownAsWideAsItPrints) {
  struct Case {
    const char* Value;
    int BarWidth;
    int PDotMM;
  };
  for (const Case& c : {Case{"1234567890", 2, 12}, Case{"TW-42", 3, 12}, Case{"00012345", 1, 8}}) {
    SCOPED_TRACE(c.Value);
    TLabelRec rec = Label(32, 25);
    rec.PDotMM = c.PDotMM;
    TViewRec v = View("TCodeView", 2, 3, 4, 12, "Cod1-");
    v.Value = c.Value, v.BarWidth = c.BarWidth, v.HaveCode = false;
    NewPage(WithViews(rec, {v}));
    TViewBas* code = page->Items().at(0);
    Shown();
    TempDir work;
    page->SaveTemplate(work / "code.Lab");
    // The bars as the printer's job draws them, at its dots a mm, brought to the
    // page's pixels: within a pixel and a printed dot of the item's width.
    const QImage printed = PrintedLabel(home, work / "code.Lab", c.PDotMM);
    const QRect bars = BlackIn(printed, printed.rect()).first;
    const double pixelsPerDot = page->FScale / c.PDotMM;
    EXPECT_NEAR(code->width(), bars.width() * pixelsPerDot, 1 + pixelsPerDot);
    EXPECT_NEAR(code->height(), bars.height() * pixelsPerDot, 1 + pixelsPerDot);
  }
}

// Row bands of black in Image within Area: where each printed line of a text
// starts and ends down, and its black's left and right edge.
std::vector<QRect> LineBands(const QImage& Image, const QRect& Area) {
  std::vector<QRect> bands;
  bool inBand = false;
  for (int y = Area.top(); y <= Area.bottom() + 1; ++y) {
    const QRect row = y <= Area.bottom() ? BlackIn(Image, QRect(Area.left(), y, Area.width(), 1)).first : QRect();
    if (!row.isEmpty()) {
      if (!inBand) bands.push_back(row);
      else bands.back() = bands.back().united(row);
    }
    inBand = !row.isEmpty();
  }
  return bands;
}

// A spine label: a call number split by its scheme into lines centred in a width
// of its own, bold, over the library's name. The page shows each line where the
// job prints it, and as wide.
TEST_F(PageTest, ACallNumberIsShownLineByLineWhereItPrints) {
  struct Case {
    const char* Scheme;
    const char* Value;
    size_t Lines;
    int PDotMM;
  };
  for (const Case& c : {Case{"CLC", "I247.5/123 v.2", 3, 12}, Case{"LC", "HE8700.7 .P6T44 1983", 5, 8},
                        Case{"DDC", "823.914 ROW", 2, 12}}) {
    SCOPED_TRACE(c.Value);
    TLabelRec rec = Label(32, 25);
    rec.PDotMM = c.PDotMM;
    TViewRec call = View("TTextView", 3, 1, 29, 20, "索书号");
    call.Value = c.Value, call.FontSize = c.PDotMM == 8 ? 7 : 10, call.Align = "C", call.Bold = true;
    call.CallNumber = c.Scheme;
    NewPage(WithViews(rec, {call}));
    TViewBas* item = page->Items().at(0);
    EXPECT_NEAR(item->Box().width(), 26 * page->FScale, 1) << "keeps its width";
    const QImage shown = Shown();
    TempDir work;
    page->SaveTemplate(work / "spine.Lab");
    const QImage printed = PrintedLabel(home, work / "spine.Lab", c.PDotMM);
    const std::vector<QRect> seen = LineBands(shown, item->geometry());
    const std::vector<QRect> lines = LineBands(printed, printed.rect());
    ASSERT_EQ(seen.size(), c.Lines);
    ASSERT_EQ(lines.size(), c.Lines);
    const double dots = c.PDotMM / page->FScale;
    for (size_t k = 0; k < c.Lines; ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(seen[k].left() * dots, lines[k].left(), 3);
      EXPECT_NEAR(seen[k].width() * dots, lines[k].width(), 3);
      EXPECT_NEAR(seen[k].top() * dots, lines[k].top(), 3);
      EXPECT_NEAR(seen[k].height() * dots, lines[k].height(), 3);
    }
  }
}
