// The label items on a stand-in page: their defaults, property dialogs, context
// menu, rotation, pictures, text sizing, and moving and sizing with the mouse.
#include "DesignerTest.h"
#include "ModalScript.h"
#include "ModalWatcher.h"
#include "TCodeView.h"
#include "TFmBarWidth.h"
#include "TFmName.h"
#include "TFmTextSet.h"
#include "TPicView.h"
#include "TTextView.h"
#include "TCode128.h"
#include "Zbar.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <array>
#include <gtest/gtest.h>

namespace {

class ItemsTest : public testing::Test {
 protected:
  void SetUp() override {
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
  }
  void TearDown() override {
    TPicView::ChooseFile = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Paints the page and its items now, as the screen would.
  QImage PaintPage() { return page.grab().toImage().convertToFormat(QImage::Format_RGB32); }

  void DoubleClick(QWidget* w, QPoint p) { QTest::mouseDClick(WindowOf(w), Qt::LeftButton, {}, InWindow(w, p)); }
  void RightClick(QWidget* w, QPoint p) {
    Press(w, p, Qt::RightButton);
    Release(w, p, Qt::RightButton);
  }
  TPicView* PictureItem(QPoint at, QSize size = {100, 100}) {
    auto* item = new TPicView(&page);
    item->SetBox(QRect(at, size));
    item->show();
    return item;
  }
  // Drags `item` from `from` (in the item) by `by`, the mouse going on over the page.
  void Drag(TViewBas* item, QPoint from, QPoint by) {
    const QPoint start = item->mapTo(&page, from);
    Press(item, from);
    MoveTo(&page, start + by / 2);
    MoveTo(&page, start + by);
    Release(&page, start + by);
  }

  DesignerHome home;
  TestPage page;
};

}  // namespace

// ---- Barcode items ----

TEST_F(ItemsTest, NewBarcodeItemDefaultsAndItsDialog) {
  auto* code = new TCodeView(&page);
  code->MoveBox({100, 100});
  code->show();
  EXPECT_EQ(code->FBarWidth, 2);
  EXPECT_EQ(code->FCodeFontSize, 4);
  EXPECT_FALSE(code->FHaveCode);
  EXPECT_EQ(code->FCodeValue.toStdString(), "1234567890");
  // A box of 200 x 150 pixels, kept as the template saves it; the item as wide as
  // its bars print: 90 modules of 2 dots, 15 mm at 12 dots a mm, 355 pixels at
  // 23.68 a mm.
  EXPECT_EQ(code->Box(), QRectF(100, 100, 200, 150));
  EXPECT_EQ(code->geometry(), QRect(100, 100, 355, 150));
  EXPECT_TRUE(code->FSizable);
  EXPECT_EQ(code->FRotation, 0);
  EXPECT_EQ(code->FNumber, 0);
  EXPECT_TRUE(code->FViewName.isEmpty());

  ModalWatcher watcher;
  watcher.Then([](QWidget* w) {
    auto* dialog = qobject_cast<TFmBarWidth*>(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->CbHaveCode->isChecked());
    EXPECT_EQ(dialog->EWidth->text().toStdString(), "2");
    EXPECT_EQ(dialog->ECodeValue->text().toStdString(), "1234567890");
    Retype(dialog->EWidth, QStringLiteral("3"));
    QTest::mouseClick(dialog->CbHaveCode, Qt::LeftButton);
    Retype(dialog->ECodeValue, QStringLiteral(" 978-7 "));
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
  });
  DoubleClick(code, {100, 75});
  EXPECT_EQ(watcher.Pending(), 0u);
  EXPECT_EQ(code->FBarWidth, 3);
  EXPECT_TRUE(code->FHaveCode);
  EXPECT_EQ(code->FCodeValue.toStdString(), "978-7");
  EXPECT_EQ(code->FCodeFontSize, 4);

  // A value Code 128 cannot carry is refused with the reason printing gives, and
  // the dialog stays open; an empty one is kept.
  std::vector<std::string> said;
  watcher.Then([&](QWidget* w) {
    auto* dialog = qobject_cast<TFmBarWidth*>(w);
    ASSERT_NE(dialog, nullptr);
    Retype(dialog->ECodeValue, QStringLiteral("书07"));
    ModalWatcher boxes;
    boxes.Then([&](QWidget* box) {
      said.push_back(ModalScript::Describe(box));
      QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    Retype(dialog->ECodeValue, QString());
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
  });
  DoubleClick(code, {100, 75});
  EXPECT_EQ(watcher.Pending(), 0u);
  EXPECT_EQ(said, std::vector<std::string>{"错误|Code 128 条码只能含 ASCII 字母、数字和符号：“书07”|error"});
  EXPECT_TRUE(code->FCodeValue.isEmpty());
  EXPECT_EQ(code->Problem().toStdString(), "条码没有内容，不会打印");

  // Cancelled, nothing changes.
  watcher.Then([](QWidget* w) {
    auto* dialog = qobject_cast<TFmBarWidth*>(w);
    ASSERT_NE(dialog, nullptr);
    Retype(dialog->EWidth, QStringLiteral("9"));
    QTest::mouseClick(dialog->Button2, Qt::LeftButton);
  });
  DoubleClick(code, {100, 75});
  EXPECT_EQ(code->FBarWidth, 3);
}

TEST_F(ItemsTest, BarcodeItemShowsTheBarcodeThatPrints) {
  struct Case {
    const char* Value;
    const char* Width;
    bool Readable;
    int PDotMM;
  };
  const Case cases[] = {
      {"1234567890", "2", false, 12}, {"TW-0042/a", "2", true, 12}, {"978", "1", false, 12},
      {"I0099", "3", true, 8},        {"  00123  ", "2", false, 8},
  };
  // No sample picture is needed: the bars are drawn from the value.
  std::filesystem::remove(home.path() / "code.jpg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    page.FLabelRec.PDotMM = c.PDotMM;
    auto* code = new TCodeView(&page);
    code->MoveBox({20, 100});
    code->show();
    EditBarcode(code, QString::fromLatin1(c.Value), std::atoi(c.Width), c.Readable);
    ASSERT_TRUE(code->Problem().isEmpty()) << code->Problem().toStdString();

    // As wide as the printer's bars, from the same barcode library, and as high
    // as the box, with the readable line under it when asked.
    const std::string printed = QString::fromLatin1(c.Value).trimmed().toStdString();
    TCode128 bars;
    ASSERT_TRUE(bars.Encode(printed, std::atoi(c.Width), 100, c.Readable));
    const double pixelsPerDot = 23.68 / c.PDotMM;
    const double barsWidth = bars.BarsWidth() * pixelsPerDot;
    EXPECT_NEAR(code->geometry().width(), std::max(200.0, barsWidth), 1);
    EXPECT_EQ(code->Box(), QRectF(20, 100, 200, 150)) << "the saved box changed";
    EXPECT_EQ(code->Box().height(), 150);
    if (c.Readable && std::atoi(c.Width) > 1) EXPECT_GT(code->height(), 150);
    else EXPECT_EQ(code->height(), 150);

    // What the item shows reads as the value.
    const QImage shown = PaintPage().copy(code->geometry().adjusted(-20, -20, 20, 20));
    // The bars start at the box's left edge and end where the printed ones do.
    int first = shown.width(), last = -1;
    for (int x = 0; x < shown.width(); ++x)
      if (qGray(shown.pixel(x, 20 + 10)) < 128) first = std::min(first, x), last = x;
    EXPECT_NEAR(first, 20, 1);
    EXPECT_NEAR(last + 1 - first, barsWidth, 2);
    TempDir pictures;
    ASSERT_TRUE(shown.save(Q(pictures / "item.png")));
    EXPECT_EQ(Zbarimg(pictures / "item.png"), printed + "\n");
    delete code;
  }
}

TEST_F(ItemsTest, ABarcodeThatCannotPrintSaysWhyOnTheItem) {
  auto* code = new TCodeView(&page);
  code->MoveBox({100, 100});
  code->show();
  const QImage good = PaintPage().copy(code->geometry());
  EXPECT_GT(BlackIn(good, good.rect()).second, 1000);
  // An empty value prints nothing, as the item says: no bars, the reason in red.
  ModalWatcher watcher;
  watcher.Then([](QWidget* w) {
    auto* dialog = qobject_cast<TFmBarWidth*>(w);
    ASSERT_NE(dialog, nullptr);
    Retype(dialog->ECodeValue, QString());
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
  });
  DoubleClick(code, {100, 75});
  ASSERT_EQ(watcher.Pending(), 0u);
  EXPECT_EQ(code->toolTip().toStdString(), "条码没有内容，不会打印");
  const QImage shown = PaintPage().copy(code->geometry());
  int red = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) red += shown.pixel(x, y) == qRgb(255, 0, 0);
  EXPECT_GT(red, 100);
  int black = 0;  // inside the focus frame
  for (int y = 2; y < shown.height() - 2; ++y)
    for (int x = 2; x < shown.width() - 2; ++x) black += shown.pixel(x, y) == qRgb(0, 0, 0);
  EXPECT_EQ(black, 0);
}

// ---- Context menu: rotate and rename ----

TEST_F(ItemsTest, FourRotationsComeBackToZero) {
  auto* code = new TCodeView(&page);
  code->MoveBox({300, 300});
  code->show();
  for (int expected : {90, 180, 270, 0}) {
    RotateByMenu(code);
    EXPECT_EQ(code->FRotation, expected);
  }
}

TEST_F(ItemsTest, RenameFromTheMenu) {
  auto* code = new TCodeView(&page);
  code->FViewName = QStringLiteral("Cod1-");
  code->show();
  ModalWatcher watcher;
  watcher.Then(PickMenuEntry(QStringLiteral("命名")));
  watcher.Then([](QWidget* w) {
    auto* dialog = qobject_cast<TFmName*>(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->EName->text().toStdString(), "Cod1-");
    Retype(dialog->EName, QStringLiteral(" 索书号 "));
    QTest::keyClick(dialog->EName, Qt::Key_Return);
  });
  RightClick(code, {50, 50});
  EXPECT_EQ(watcher.Pending(), 0u);
  EXPECT_EQ(code->FViewName.toStdString(), " 索书号 ");

  watcher.Then(PickMenuEntry(QStringLiteral("命名")));
  watcher.Then([](QWidget* w) {
    auto* dialog = qobject_cast<TFmName*>(w);
    ASSERT_NE(dialog, nullptr);
    Retype(dialog->EName, QStringLiteral("x"));
    QTest::keyClick(dialog->EName, Qt::Key_Escape);
  });
  RightClick(code, {50, 50});
  EXPECT_EQ(code->FViewName.toStdString(), " 索书号 ");
}

// ---- Black and white ----

TEST(ThresholdTest, PackedColourDecides) {
  struct Case {
    int Red, Green, Blue;
    bool White;
  };
  const Case cases[] = {
      {0x99, 0x99, 0x99, true},   // 10066329
      {0x98, 0x99, 0x99, false},  // 10066328
      {0, 0, 255, true},          // blue decides first
      {255, 255, 0, false},       // yellow
      {255, 0, 0, false},         // red
      {192, 192, 192, true},      // light grey
      {128, 128, 128, false},     // mid grey
      {0, 0, 0, false},
      {255, 255, 255, true},
  };
  QImage image(static_cast<int>(std::size(cases)), 1, QImage::Format_RGB32);
  for (int i = 0; i < image.width(); ++i) image.setPixel(i, 0, qRgb(cases[i].Red, cases[i].Green, cases[i].Blue));
  TViewBas::Threshold(image, image);
  for (int i = 0; i < image.width(); ++i)
    EXPECT_EQ(image.pixel(i, 0), cases[i].White ? qRgb(255, 255, 255) : qRgb(0, 0, 0)) << i;
}

// ---- Rotated painting ----

TEST_F(ItemsTest, RotatedItemIsDrawnTurnedAndFramedWhereItIsDrawn) {
  WriteBytes(home.path() / "m.bmp", Bytes(Marked(), "BMP"));
  TPicView* pic = PictureItem({300, 300}, {40, 30});
  ASSERT_TRUE(pic->LoadPicture(Q(home.path() / "m.bmp")));
  const auto black = [](const QImage& i, int x, int y) { return i.pixel(x, y) == qRgb(0, 0, 0); };

  QImage shown = PaintPage();
  EXPECT_TRUE(black(shown, 305, 302));
  EXPECT_FALSE(black(shown, 312, 302));

  // Turned about its top left corner (300, 300), counter-clockwise: the source
  // pixel (i, j) lands at about (300 + j, 300 - i), then (300 - i, 300 - j),
  // then (300 - j, 300 + i). The item's window is where it is drawn: pressed,
  // moved and framed there.
  struct Turn {
    int Inside[2], Outside[2];
    QRect Window;
  };
  const Turn turns[] = {{{302, 295}, {302, 285}, {300, 260, 30, 40}},
                        {{295, 298}, {285, 298}, {260, 270, 40, 30}},
                        {{298, 305}, {298, 315}, {270, 300, 30, 40}}};
  for (const Turn& t : turns) {
    RotateByMenu(pic);
    shown = PaintPage();
    SCOPED_TRACE(pic->FRotation);
    EXPECT_TRUE(black(shown, t.Inside[0], t.Inside[1]));
    EXPECT_FALSE(black(shown, t.Outside[0], t.Outside[1]));
    EXPECT_FALSE(black(shown, 305, 302) && pic->FRotation != 0);
    EXPECT_EQ(pic->geometry(), t.Window);
    EXPECT_EQ(pic->Box(), QRect(300, 300, 40, 30));  // what the template stores
    // Its frame, dotted, is drawn round what is seen.
    const QImage frame = PaintPage();
    int dots = 0;
    for (int x = t.Window.left() + 2; x < t.Window.right() - 1; ++x) dots += black(frame, x, t.Window.y() + 1);
    EXPECT_GT(dots, t.Window.width() / 4);
  }
  RotateByMenu(pic);
  shown = PaintPage();
  EXPECT_TRUE(black(shown, 305, 302));
  EXPECT_FALSE(black(shown, 298, 305));

  // Turned, pressed in the middle of what is drawn and moved: the box moves with it.
  RotateByMenu(pic);
  Drag(pic, {15, 20}, {50, 10});
  EXPECT_EQ(pic->Box(), QRect(350, 310, 40, 30));
  EXPECT_EQ(pic->geometry(), QRect(350, 270, 30, 40));
}

TEST_F(ItemsTest, FocusFrameOnlyWhileFocused) {
  auto* a = PictureItem({10, 10});
  auto* b = PictureItem({200, 10});
  // Black dots on the item's row 1 and column 99 (its width less one), none inside.
  const auto dots = [](const QImage& shown, QPoint item) {
    int top = 0, right = 0, inside = 0;
    for (int i = 2; i < 98; ++i) {
      top += shown.pixel(item.x() + i, item.y() + 1) == qRgb(0, 0, 0);
      right += shown.pixel(item.x() + 99, item.y() + i) == qRgb(0, 0, 0);
      inside += shown.pixel(item.x() + i, item.y() + 2) == qRgb(0, 0, 0);
    }
    return std::array<int, 3>{top, right, inside};
  };
  Press(a, {50, 50});
  Release(a, {50, 50});
  ASSERT_TRUE(a->hasFocus());
  QImage shown = PaintPage();
  auto frame = dots(shown, a->pos());
  EXPECT_GT(frame[0], 20);
  EXPECT_LT(frame[0], 70);  // dotted, not solid
  EXPECT_GT(frame[1], 20);
  EXPECT_EQ(frame[2], 0);
  EXPECT_EQ(dots(shown, b->pos())[0], 0);

  Press(b, {50, 50});
  Release(b, {50, 50});
  shown = PaintPage();
  EXPECT_EQ(dots(shown, a->pos())[0], 0);
  EXPECT_GT(dots(shown, b->pos())[0], 20);
}

// ---- Pictures ----

TEST_F(ItemsTest, PictureFilesByExtensionInAnyCase) {
  struct Case {
    const char* Name;
    const char* Format;  // what the file holds
    bool Loads;
  };
  const Case cases[] = {
      {"a.JPEG", "JPG", true}, {"b.jpeg", "JPG", true}, {"c.Jpg", "JPG", true}, {"d.jpg", "JPG", true},
      {"e.BMP", "BMP", true},  {"f.bmp", "BMP", true},  {"g.png", "PNG", false}, {"h", "BMP", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(home.path() / c.Name, Bytes(Marked(), c.Format));
    TPicView* pic = PictureItem({10, 10});
    EXPECT_TRUE(pic->LoadPicture(Q(home.path() / c.Name)));
    EXPECT_EQ(pic->parent(), &page);
    if (c.Loads) {
      ASSERT_EQ(pic->FPicture.size(), QSize(40, 30));
      EXPECT_EQ(pic->FPicture.pixel(2, 2), qRgb(0, 0, 0));
      EXPECT_EQ(pic->FPicture.pixel(20, 20), qRgb(255, 255, 255));
    } else {
      EXPECT_TRUE(pic->FPicture.isNull());
    }
    delete pic;
  }
}

TEST_F(ItemsTest, GifLoadsNothing) {
  // GIF89a, 1 x 1, black.
  const char gif[] =
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";
  WriteBytes(home.path() / "p.gif", std::string(gif, sizeof gif - 1));
  ASSERT_FALSE(QImage(Q(home.path() / "p.gif")).isNull());
  TPicView* pic = PictureItem({10, 10});
  EXPECT_TRUE(pic->LoadPicture(Q(home.path() / "p.gif")));
  EXPECT_TRUE(pic->FPicture.isNull());
  EXPECT_EQ(pic->parent(), &page);
}

TEST_F(ItemsTest, UnreadableJpegRemovesANewItemAfterItsEventWithAMessage) {
  const std::string jpeg = Bytes(Marked(), "JPG");
  struct Case {
    const char* Name;
    std::string Bytes;
    const char* Reason;
  };
  const Case cases[] = {
      {"png.jpg", Bytes(Marked(), "PNG"), "它不是有效的 JPEG 图片"},
      {"cut.jpg", jpeg.substr(0, jpeg.size() - 40), "图片文件不完整"},
      {"empty.jpeg", "", "它不是有效的 JPEG 图片"},
      {"missing.jpg", "", "文件不存在"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (std::string(c.Name) != "missing.jpg") WriteBytes(home.path() / c.Name, c.Bytes);
    TPicView::ChooseFile = [&](QWidget*, const QString&) { return Q(home.path() / c.Name); };
    QPointer<TPicView> pic = PictureItem({10, 10});
    std::vector<SeenMessage> seen;
    ModalWatcher watcher;
    watcher.Then([&](QWidget* box) {
      // While the message shows, the item is already off the page but not gone.
      EXPECT_FALSE(pic.isNull());
      if (pic) {
        EXPECT_EQ(pic->parent(), nullptr);
      }
      AnswerMessage(seen)(box);
    });
    DoubleClick(pic, {50, 50});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Caption, "错误");
    EXPECT_EQ(seen[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(seen[0].Text, "无法读取图片文件“" + (home.path() / c.Name).string() + "”：" + c.Reason);
    EXPECT_TRUE(page.findChildren<TPicView*>().isEmpty());
    // Destroyed once its event has been handled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pic.isNull());
  }
}

TEST_F(ItemsTest, UnreadableBitmapRaisesAndPlacesNothing) {
  // A bitmap header that claims 10000 x 10000 pixels of 24 bits, and no pixels.
  std::string huge = "BM";
  const auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  huge += le32(54 + 1200000000u) + le32(0) + le32(54);
  huge += le32(40) + le32(10000) + le32(10000) + std::string{1, 0, 24, 0} + le32(0) + le32(1200000000u) +
          le32(2835) + le32(2835) + le32(0) + le32(0);
  struct Case {
    const char* Name;
    std::string Bytes;
    const char* Reason;
  };
  const Case cases[] = {
      {"jpeg.bmp", Bytes(Marked(), "JPG"), "它不是有效的 BMP 位图"},
      {"huge.bmp", huge, "图片太大（10000 × 10000 像素）"},
      {"cut.bmp", Bytes(Marked(), "BMP").substr(0, 200), "图片文件不完整"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(home.path() / c.Name, c.Bytes);
    QPointer<TPicView> pic = PictureItem({10, 10});
    try {
      pic->LoadPicture(Q(home.path() / c.Name));
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "无法读取图片文件“" + (home.path() / c.Name).string() + "”：" + c.Reason);
    }
    EXPECT_TRUE(page.findChildren<TPicView*>().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pic.isNull());
  }
}

TEST_F(ItemsTest, ChoosingABadFileKeepsThePictureAlreadyShown) {
  WriteBytes(home.path() / "good.bmp", Bytes(Marked(), "BMP"));
  WriteBytes(home.path() / "bad.jpg", "not a picture");
  WriteBytes(home.path() / "bad.bmp", "not a picture");
  TPicView* pic = PictureItem({10, 10});
  std::vector<QString> filters;
  QString next = Q(home.path() / "good.bmp");
  TPicView::ChooseFile = [&](QWidget* parent, const QString& filter) {
    EXPECT_EQ(parent, pic);
    filters.push_back(filter);
    return next;
  };
  DoubleClick(pic, {50, 50});
  ASSERT_EQ(pic->FPicture.size(), QSize(40, 30));
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].toStdString(),
            "All (*.jpg *.jpeg *.bmp);;JPEG Image File (*.jpg);;JPEG Image File (*.jpeg);;Bitmaps (*.bmp)");

  for (const char* bad : {"bad.jpg", "bad.bmp"}) {
    SCOPED_TRACE(bad);
    next = Q(home.path() / bad);
    std::vector<SeenMessage> seen;
    ModalWatcher watcher;
    watcher.Then(AnswerMessage(seen));
    DoubleClick(pic, {50, 50});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].Text.find(bad), std::string::npos) << seen[0].Text;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(page.findChildren<TPicView*>().size(), 1);
    EXPECT_EQ(pic->FPicture.size(), QSize(40, 30));
  }

  // A cancelled choice changes nothing.
  next.clear();
  DoubleClick(pic, {50, 50});
  EXPECT_EQ(pic->FPicture.size(), QSize(40, 30));
}

TEST_F(ItemsTest, ChoosePictureAnswersWhetherAPictureWasTaken) {
  WriteBytes(home.path() / "good.jpg", Bytes(Marked(), "JPG"));
  WriteBytes(home.path() / "bad.bmp", "BM");
  QString next;
  TPicView::ChooseFile = [&](QWidget*, const QString&) { return next; };
  TPicView* pic = PictureItem({10, 10});
  EXPECT_FALSE(pic->ChoosePicture());  // cancelled: the caller decides what becomes of the item
  EXPECT_EQ(pic->parent(), &page);
  next = Q(home.path() / "good.jpg");
  EXPECT_TRUE(pic->ChoosePicture());

  QPointer<TPicView> fresh = PictureItem({200, 10});
  next = Q(home.path() / "bad.bmp");
  std::vector<SeenMessage> seen;
  ModalWatcher watcher;
  watcher.Then(AnswerMessage(seen));
  EXPECT_FALSE(fresh->ChoosePicture());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Caption, "错误");
  // Called outside any event here, so the message's own event loop may already
  // have destroyed it.
  EXPECT_TRUE(fresh.isNull() || fresh->parent() == nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(fresh.isNull());
  EXPECT_EQ(page.findChildren<TPicView*>(), QList<TPicView*>{pic});
}

// ---- Text items ----

TEST_F(ItemsTest, TextItemFollowsThePrinterDotsPerMillimetre) {
  auto* text = new TTextView(&page);
  text->MoveBox({50, 50});
  text->show();
  EXPECT_EQ(text->Text().toStdString(), "输入要显示的文本");
  EXPECT_EQ(text->FFontSize, 8);
  EXPECT_FALSE(text->FSizable);
  PaintPage();
  // No printer says its resolution: the text is measured at the template's, as
  // the print job draws it, 4 dots a point at 300 dpi. 8 points: an em of 32
  // dots, a line of about 46 dots (3.9 mm, 91 pixels at 23.68 a mm).
  const QSize at12 = text->size();
  EXPECT_NEAR(at12.height(), 91, 3);
  // Eight characters of one em each: 256 dots, 505 pixels.
  EXPECT_NEAR(at12.width(), 505, 4);

  // At 200 dpi, 3 dots a point and 8 dots a mm: (3 / 8) / (4 / 12) as wide.
  page.FLabelRec.PDotMM = 8;
  text->update();
  PaintPage();
  const QSize at8 = text->size();
  EXPECT_NEAR(at8.width(), at12.width() * 1.125, 2.0);
  EXPECT_NEAR(at8.height(), at12.height() * 1.125, 2.0);
}

TEST_F(ItemsTest, TextDialogChangesTextAndSize) {
  auto* text = new TTextView(&page);
  text->MoveBox({20, 20});
  text->show();
  PaintPage();
  const QSize before = text->size();
  ModalWatcher watcher;
  watcher.Then([](QWidget* w) {
    auto* dialog = qobject_cast<TFmTextSet*>(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->EText->toPlainText().toStdString(), "输入要显示的文本");
    EXPECT_EQ(dialog->EFontSize->text().toStdString(), "8");
    Retype(dialog->EText, QStringLiteral("  索书号  "));
    Retype(dialog->EFontSize, QStringLiteral("16"));
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
  });
  DoubleClick(text, {text->width() / 2, text->height() / 2});
  EXPECT_EQ(watcher.Pending(), 0u);
  EXPECT_EQ(text->Text().toStdString(), "索书号");
  EXPECT_EQ(text->FFontSize, 16);
  PaintPage();
  // Three characters at twice the size: about twice as high, less wide.
  EXPECT_NEAR(text->height(), before.height() * 2, 4.0);
  EXPECT_LT(text->width(), before.width());
  // The text is drawn: some of the box is black.
  const QImage shown = PaintPage().copy(text->geometry());
  int blackPixels = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) blackPixels += shown.pixel(x, y) == qRgb(0, 0, 0);
  EXPECT_GT(blackPixels, shown.width() * shown.height() / 20);
}

// ---- Mouse: moving and sizing ----

TEST_F(ItemsTest, DragsInEachBand) {
  struct Case {
    const char* Band;
    int Rotation;
    QPoint Press;  // in the item's window
    QPoint By;
    QRect Box;  // after the drag, as the template stores it
  };
  // A picture whose box is 200 x 150 at (100, 300).
  const Case cases[] = {
      {"middle", 0, {100, 75}, {30, 20}, {130, 320, 200, 150}},
      {"top", 0, {100, 2}, {0, -10}, {100, 290, 200, 160}},
      {"top, last row of the band", 0, {100, 5}, {0, 10}, {100, 310, 200, 140}},
      {"bottom", 0, {100, 147}, {0, 10}, {100, 300, 200, 160}},
      {"left", 0, {2, 75}, {-10, 0}, {90, 300, 210, 150}},
      {"left, last column of the band", 0, {5, 75}, {10, 0}, {110, 300, 190, 150}},
      {"right", 0, {197, 75}, {10, 0}, {100, 300, 210, 150}},
      {"top left corner: the top edge", 0, {2, 2}, {-10, -10}, {100, 290, 200, 160}},
      {"bottom past the top", 0, {100, 147}, {0, -400}, {100, 300, 200, 1}},
      {"moved past the page's corner", 0, {100, 75}, {-500, -500}, {-100, -75, 200, 150}},
      // Turned a quarter, the window is 150 x 200 at (100, 100): its top edge is
      // the box's right edge, its left edge the box's top, which moves the corner.
      {"turned: middle", 90, {75, 100}, {30, 20}, {130, 320, 200, 150}},
      {"turned: the window's top", 90, {75, 2}, {0, -10}, {100, 300, 210, 150}},
      {"turned: the window's left", 90, {2, 100}, {-10, 0}, {90, 300, 200, 160}},
      {"turned: the window's bottom", 90, {75, 197}, {0, 10}, {100, 310, 210, 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Band);
    TPicView* pic = PictureItem({100, 300}, {200, 150});
    while (pic->FRotation != c.Rotation) RotateByMenu(pic);
    Drag(pic, c.Press, c.By);
    EXPECT_EQ(pic->Box(), c.Box);
    EXPECT_EQ(pic->geometry(), pic->Footprint());
    // The page never saw the press: it would have started a line there.
    EXPECT_EQ(page.FPageMouseEvents, 0);
    delete pic;
  }
}

TEST_F(ItemsTest, ABarcodeIsSizedInHeightOnly) {
  auto* code = new TCodeView(&page);
  code->MoveBox({100, 100});
  code->show();
  const QRect start = code->Box().toRect();
  // Its width is its bars': the side edges size nothing.
  for (QPoint side : {QPoint(2, 75), QPoint(code->width() - 3, 75)}) {
    Drag(code, side, {40, 0});
    EXPECT_EQ(code->Box(), start);
  }
  Drag(code, {start.width() / 2, 148}, {0, 30});
  EXPECT_EQ(code->Box(), QRectF(start.topLeft(), QSize(start.width(), 180)));
}

TEST_F(ItemsTest, TextItemMovesFromItsMiddleTopAndBottomAndIsSizedAcross) {
  auto* text = new TTextView(&page);
  text->MoveBox({100, 100});
  text->show();
  PaintPage();
  QRect at = text->geometry();
  const int w = at.width(), h = at.height();
  // Its top and bottom move it as its middle does: its height is its lines'.
  for (QPoint grip : {QPoint(w / 2, 1), QPoint(w / 2, h - 2), QPoint(w / 2, h / 2)}) {
    const QPoint from = text->mapTo(&page, grip);
    Press(text, grip);
    MoveTo(&page, from + QPoint(8, 4));
    MoveTo(&page, from + QPoint(15, 10));
    Release(&page, from + QPoint(15, 10));
    at.translate(15, 10);
    EXPECT_EQ(text->geometry(), at);
  }
  // A text of two points moves as well, from its middle as from its edges: on a
  // 100 x 20 mm label it is ten pixels high, no more than two bands.
  QPointer<TTextView> tiny = new TTextView(&page);
  tiny->MoveBox({400, 400});
  tiny->show();
  ModalWatcher watcher;
  watcher.Then([](QWidget* w) {
    auto* dialog = qobject_cast<TFmTextSet*>(w);
    ASSERT_NE(dialog, nullptr);
    Retype(dialog->EFontSize, QStringLiteral("2"));
    Retype(dialog->EText, QStringLiteral("索"));
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
  });
  DoubleClick(tiny, {tiny->width() / 2, tiny->height() / 2});
  ASSERT_EQ(watcher.Pending(), 0u);
  PaintPage();
  const QRect small = tiny->geometry();
  const QPoint middle(small.width() / 2, 2), from = tiny->mapTo(&page, middle);
  Press(tiny, middle);
  MoveTo(&page, from + QPoint(10, 10));
  MoveTo(&page, from + QPoint(20, 20));
  Release(&page, from + QPoint(20, 20));
  EXPECT_EQ(tiny->geometry(), small.translated(20, 20));

  // Its sides size it across, and it keeps that width: its text is then aligned
  // in it. Its height stays its text's.
  const QRectF box = text->Box();
  Drag(text, {w - 2, h / 2}, {30, 0});
  EXPECT_EQ(text->Box(), QRectF(box.topLeft(), QSizeF(box.width() + 30, box.height())));
  Drag(text, {1, h / 2}, {-20, 0});
  EXPECT_EQ(text->Box(), QRectF(box.topLeft() - QPointF(20, 0), QSizeF(box.width() + 50, box.height())));
  PaintPage();
  EXPECT_EQ(text->Box().width(), box.width() + 50);
}

TEST_F(ItemsTest, ASmallPictureIsMovedByItsMiddleAndSizedByItsEdges) {
  TPicView* pic = PictureItem({200, 200}, {12, 10});
  // Bands of a quarter of its size leave its middle to move it by.
  Drag(pic, {6, 5}, {30, 0});
  EXPECT_EQ(pic->Box(), QRectF(230, 200, 12, 10));
  Drag(pic, {11, 5}, {8, 0});
  EXPECT_EQ(pic->Box(), QRectF(230, 200, 20, 10));
}

TEST_F(ItemsTest, CursorShowsTheBand) {
  TPicView* pic = PictureItem({100, 100}, {200, 150});
  TPicView* turned = PictureItem({100, 420}, {200, 150});
  RotateByMenu(turned);  // a window 150 x 200 at (100, 220)
  auto* code = new TCodeView(&page);
  code->MoveBox({400, 400});
  code->show();
  auto* text = new TTextView(&page);
  text->MoveBox({400, 100});
  text->show();
  struct Case {
    QWidget* Item;
    QPoint At;
    Qt::CursorShape Shape;
  };
  const Case cases[] = {
      {pic, {100, 2}, Qt::SizeVerCursor},    {pic, {100, 146}, Qt::SizeVerCursor},
      {pic, {2, 75}, Qt::SizeHorCursor},     {pic, {196, 75}, Qt::SizeHorCursor},
      {pic, {2, 2}, Qt::SizeVerCursor},      {pic, {100, 75}, Qt::ArrowCursor},
      {pic, {6, 75}, Qt::ArrowCursor},       {text, {2, 2}, Qt::SizeHorCursor},
      {turned, {75, 2}, Qt::SizeVerCursor},  {turned, {2, 100}, Qt::SizeHorCursor},
      {code, {100, 2}, Qt::SizeVerCursor},   {code, {2, 75}, Qt::ArrowCursor},
  };
  for (const Case& c : cases) {
    MoveTo(c.Item, c.At);
    EXPECT_EQ(c.Item->cursor().shape(), c.Shape) << c.At.x() << "," << c.At.y();
  }
}

// ---- Delete key ----

TEST_F(ItemsTest, DeleteKeyRemovesTheFocusedItem) {
  auto* code = new TCodeView(&page);
  code->MoveBox({10, 10});
  code->show();
  QPointer<TTextView> text = new TTextView(&page);
  text->MoveBox({300, 10});
  text->show();
  Press(text, {20, 20});
  Release(text, {20, 20});
  ASSERT_TRUE(text->hasFocus());
  QTest::keyClick(WindowOf(text), Qt::Key_Delete);
  EXPECT_EQ(page.findChildren<TViewBas*>(), QList<TViewBas*>{code});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(text.isNull());
}
