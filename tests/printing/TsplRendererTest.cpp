// TsplRenderer: the dots each command draws, the label geometry, barcode
// turning, and how malformed and unknown commands are reported.
#include "RunLengthBmp.h"
#include "TempDir.h"
#include "TsplRenderer.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <functional>

namespace {

// Thresholding the gray level at 128 lets the probes read any image format the renderer or a PNG
// load returns, without relying on its color table.
bool Black(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }

// The smallest rectangle holding every black dot.
QRect BlackBox(const QImage& image) {
  // A default QRect is null and uniting it with a 1 x 1 rectangle gives that rectangle, so an
  // image with no black dot yields a null box, which the tests compare with QRect() or isEmpty().
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (Black(image, x, y)) box |= QRect(x, y, 1, 1);
  return box;
}

// A one-bit BMP file of w x h white pixels with a black rectangle.
std::string MonoBmp(int w, int h, QRect black) {
  QImage image(w, h, QImage::Format_Mono);
  // Index 1 is made white by the color table set next, and setPixel with 0 paints black, so only
  // the given rectangle ends up black.
  image.fill(1);
  image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  // QRect's bottom() and right() are inclusive: QRect(2, 1, 3, 2) paints x 2..4 on rows 1..2.
  for (int y = black.top(); y <= black.bottom(); ++y)
    for (int x = black.left(); x <= black.right(); ++x) image.setPixel(x, y, 0);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Saving into an in-memory buffer gives the bytes of a BMP file, ready to be carried by a
  // DOWNLOAD command.
  image.save(&buffer, "BMP");
  return bytes.toStdString();
}

std::string Download(const std::string& name, const std::string& bytes) {
  // The byte count written before the data tells how many raw bytes follow, so pictures whose
  // bytes hold line ends or quotes still arrive whole.
  return "DOWNLOAD \"" + name + "\"," + std::to_string(bytes.size()) + "," + bytes + "\r\n";
}

const std::string kSmall = "SIZE 10 mm,5 mm\r\nCLS\r\n";  // 80 x 40 dots at 8 dots per mm

// One dot to check and whether it must be black.
struct Probe {
  int x, y;
  bool black;
};

// A stream, the dots per mm it is rendered at, the expected label size in dots, and the dots to
// check.
struct DrawCase {
  const char* name;
  std::string tspl;
  int dotsPerMm, width, height;
  std::vector<Probe> probes;
};

TEST(TsplRendererTest, CommandsDrawTheirDots) {
  // 8 x 4 dots, black at x 2..4 and y 1..2. PUTBMP at 10,5 therefore blackens 12..14 by 6..7, and
  // the dot at 10,5 comes only from the BAR drawn before, so white pixels of a picture do not
  // erase.
  const std::string picture = MonoBmp(8, 4, QRect(2, 1, 3, 2));
  // Worked sizes: 1 inch is 25.4 mm, times 8 is 203.2, giving 203 dots, and 0.5 inch is 101.6,
  // giving 102, so sizes round to the nearest dot. 57.5 mm times 8 is 460. BAR 10,5,20,3 covers x
  // 10..29 and y 5..7, so 30,5 and 10,8 stay white. BAR -5,-5,10,10 keeps only 0..4. DIRECTION 1
  // moves the bar at 0,0 to the far corner at 79,39.
  const std::vector<DrawCase> cases = {
      {"blank label", kSmall + "PRINT 1\r\n", 8, 80, 40, {{0, 0, false}, {79, 39, false}}},
      {"SIZE in dots", "SIZE 100 dot,50 dot\r\nPRINT 1\r\n", 8, 100, 50, {}},
      {"SIZE in inches", "SIZE 1,0.5\r\nPRINT 1\r\n", 8, 203, 102, {}},
      {"SIZE at 12 dots per mm", "SIZE 110 mm,25 mm\r\nPRINT 1\r\n", 12, 1320, 300, {}},
      {"SIZE with decimals", "SIZE 57.5 mm,30 mm\r\nPRINT 1\r\n", 8, 460, 240, {}},
      {"BAR",
       kSmall + "BAR 10,5,20,3\r\nPRINT 1\r\n",
       8, 80, 40,
       {{10, 5, true}, {29, 7, true}, {30, 5, false}, {9, 5, false}, {10, 8, false}, {10, 4, false}}},
      {"BAR cut at the edges",
       kSmall + "BAR -5,-5,10,10\r\nBAR 75,35,1000,1000\r\nPRINT 1\r\n",
       8, 80, 40,
       {{0, 0, true}, {4, 4, true}, {5, 5, false}, {79, 39, true}, {74, 39, false}}},
      {"BITMAP prints its 0 bits",
       kSmall + "BITMAP 8,8,1,2,1,\x0f\xfe\r\nPRINT 1\r\n",
       8, 80, 40,
       {{8, 8, true}, {11, 8, true}, {12, 8, false}, {15, 8, false}, {15, 9, true}, {14, 9, false}}},
      {"BITMAP mode 0 overwrites",
       kSmall + "BAR 8,8,8,1\r\nBITMAP 8,8,1,1,0,\x0f\r\nPRINT 1\r\n",
       8, 80, 40,
       {{8, 8, true}, {12, 8, false}, {16, 8, false}}},
      {"BITMAP mode 1 adds",
       kSmall + "BAR 8,8,8,1\r\nBITMAP 8,8,1,1,1,\x0f\r\nPRINT 1\r\n",
       8, 80, 40,
       {{8, 8, true}, {12, 8, true}}},
      {"BITMAP mode 2 flips",
       kSmall + "BAR 8,8,8,1\r\nBITMAP 8,8,1,1,2,\x0f\r\nPRINT 1\r\n",
       8, 80, 40,
       {{8, 8, false}, {11, 8, false}, {12, 8, true}}},
      {"BITMAP whose data holds line ends, followed at once by the next command",
       kSmall + "BITMAP 0,0,1,2,1,\r\nPRINT 1\n",
       8, 80, 40,
       {{0, 0, true}, {2, 0, true}, {4, 0, false}, {0, 1, true}, {4, 1, false}, {5, 1, true}}},
      {"CLS clears", kSmall + "BAR 0,0,80,40\r\nCLS\r\nPRINT 1\r\n", 8, 80, 40, {{0, 0, false}, {40, 20, false}}},
      {"DIRECTION 1 turns the label half round",
       kSmall + "DIRECTION 1\r\nBAR 0,0,4,2\r\nPRINT 1\r\n",
       8, 80, 40,
       {{79, 39, true}, {76, 38, true}, {75, 39, false}, {79, 37, false}, {0, 0, false}}},
      {"DIRECTION 0,1 mirrors", kSmall + "DIRECTION 0,1\r\nBAR 0,0,4,2\r\nPRINT 1\r\n", 8, 80, 40,
       {{79, 0, true}, {76, 1, true}, {0, 0, false}}},
      {"PUTBMP prints the black pixels of a downloaded BMP",
       kSmall + "BAR 10,5,1,1\r\n" + Download("P.BMP", picture) + "PUTBMP 10,5,\"P.BMP\"\r\nPRINT 1\r\n",
       8, 80, 40,
       {{10, 5, true}, {12, 6, true}, {14, 7, true}, {11, 6, false}, {15, 6, false}, {12, 5, false}, {12, 8, false}}},
      {"DOWNLOAD to flash, a name with a quote",
       kSmall + "DOWNLOAD F,\"A\\[\"]B\"," + std::to_string(picture.size()) + "," + picture +
           "PUTBMP 0,0,\"A\\[\"]B\"\r\nPRINT 1\r\n",
       8, 80, 40,
       {{2, 1, true}, {0, 0, false}}},
      {"KILL removes a file",
       kSmall + Download("P.BMP", picture) + "KILL \"P.BMP\"\r\nPUTBMP 10,5,\"P.BMP\"\r\nPRINT 1\r\n",
       8, 80, 40,
       {{12, 6, false}}},
      {"KILL * removes every file",
       kSmall + Download("P.BMP", picture) + "KILL F,\"*\"\r\nPUTBMP 10,5,\"P.BMP\"\r\nPRINT 1\r\n",
       8, 80, 40,
       {{12, 6, false}}},
      {"PUTBMP of a picture larger than the label draws the part on it",
       kSmall + Download("P.BMP", MonoBmp(200, 60, QRect(78, 38, 1, 1))) + "PUTBMP 0,0,\"P.BMP\"\r\nPRINT 1\r\n",
       8, 80, 40,
       {{78, 38, true}, {79, 39, false}, {0, 0, false}}},
      {"PUTBMP partly above and left of the label",
       kSmall + Download("P.BMP", MonoBmp(16, 8, QRect(10, 6, 1, 1))) + "PUTBMP -8,-4,\"P.BMP\"\r\nPRINT 1\r\n",
       8, 80, 40,
       {{2, 2, true}, {0, 0, false}}},
      {"PUTBMP of one picture in two places",
       kSmall + Download("P.BMP", picture) + "PUTBMP 0,0,\"P.BMP\"\r\nPUTBMP 20,10,\"P.BMP\"\r\n" +
           "PUTBMP 0,0,\"P.BMP\"\r\nPRINT 1\r\n",
       8, 80, 40,
       {{2, 1, true}, {22, 11, true}, {21, 10, false}}},
      {"a DOWNLOAD replaces the file of the same name",
       kSmall + Download("P.BMP", picture) + "PUTBMP 0,0,\"P.BMP\"\r\nCLS\r\n" +
           Download("P.BMP", MonoBmp(8, 4, QRect(6, 3, 1, 1))) + "PUTBMP 0,0,\"P.BMP\"\r\nPRINT 1\r\n",
       8, 80, 40,
       {{2, 1, false}, {6, 3, true}}},
  };
  // Each case gets a new renderer, so no downloaded file or direction carries over from one case
  // to the next.
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    TsplRenderer r;
    std::vector<QImage> labels = r.Render(c.tspl, c.dotsPerMm);
    // Stopping here keeps the checks below from indexing an empty vector.
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].width(), c.width);
    EXPECT_EQ(labels[0].height(), c.height);
    // Streaming the coordinates names the failing probe within the traced case.
    for (const Probe& p : c.probes) EXPECT_EQ(Black(labels[0], p.x, p.y), p.black) << p.x << "," << p.y;
  }
}

TEST(TsplRendererTest, PrintGivesSetsTimesCopiesImagesOfTheBufferThen) {
  TsplRenderer r;
  // PRINT 2,3 gives 2 x 3 = 6 images with only the dot at 0,0. Then PRINT 1 and PRINT 2 give 1 + 2
  // = 3 images that also hold the dot at 1,0, for 9 in all.
  std::vector<QImage> labels =
      r.Render(kSmall + "BAR 0,0,1,1\r\nPRINT 2,3\r\nBAR 1,0,1,1\r\nPRINT 1\r\nPRINT 2\r\n", 8);
  ASSERT_EQ(labels.size(), 9u);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(Black(labels[i], 1, 0)) << i;
  for (int i = 6; i < 9; ++i) EXPECT_TRUE(Black(labels[i], 1, 0)) << i;
  // Without a PRINT nothing is returned, whatever was drawn.
  EXPECT_TRUE(r.Render(kSmall, 8).empty()) << "nothing is printed without PRINT";
}

// A PRINT of a buffer nothing has changed shares the last PRINT's image; drawing,
// turning or sizing after it makes a new one and leaves the earlier labels alone.
TEST(TsplRendererTest, ABufferPrintedAgainUnchangedSharesItsImage) {
  TsplRenderer r;
  // The five labels come from the two PRINTs of the first dot, the PRINT after DIRECTION 1, the
  // PRINT after the second BAR, and the PRINT after the repeated SIZE.
  std::vector<QImage> labels = r.Render(kSmall +
                                            "BAR 0,0,1,1\r\nPRINT 1\r\nPRINT 1\r\nDIRECTION 1\r\nPRINT 1\r\n"
                                            "BAR 2,0,1,1\r\nPRINT 1\r\nSIZE 10 mm,5 mm\r\nPRINT 1\r\n",
                                        8);
  ASSERT_EQ(labels.size(), 5u);
  // Equal data pointers show that the second PRINT reused the first image instead of copying it.
  EXPECT_EQ(labels[0].constBits(), labels[1].constBits());
  EXPECT_TRUE(Black(labels[1], 0, 0));
  // The dot drawn at 2,0 later is absent here, so drawing after a shared PRINT leaves the images
  // already returned unchanged.
  EXPECT_FALSE(Black(labels[1], 2, 0));
  EXPECT_TRUE(Black(labels[2], 79, 39)) << "DIRECTION 1 turns the next PRINT";
  EXPECT_FALSE(Black(labels[2], 77, 39));
  // The later BAR at 2,0 appears turned to 77,39 because DIRECTION 1 still holds when the fourth
  // PRINT runs.
  EXPECT_TRUE(Black(labels[3], 77, 39));
  EXPECT_EQ(BlackBox(labels[4]), QRect()) << "SIZE clears the buffer";

  // The bound on label images counts the images made, not the PRINTs: a hundred
  // PRINTs of the largest label at 8 dots per mm (2.4 MB each) are one image, but
  // a dot drawn between them makes each a new one, and the 112th passes 256 MB.
  std::string same = "SIZE 300 mm,1000 mm\r\nCLS\r\n", changed = same;
  // 300 mm by 1000 mm at 8 dots per mm is 2400 x 8000 dots, one bit each, about 2.4 MB. The
  // changed stream draws a different dot before each PRINT.
  for (int i = 0; i < 120; ++i) {
    same += "PRINT 1\r\n";
    changed += "BAR " + std::to_string(i) + ",0,1,1\r\nPRINT 1\r\n";
  }
  // Unchanged PRINTs share one image, so all 120 pass the bound.
  EXPECT_EQ(r.Render(same, 8).size(), 120u);
  try {
    r.Render(changed, 8);
    ADD_FAILURE() << "120 different labels of 2.4 MB passed the bound";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "第 226 行：PRINT 标签图像和图片总量超过 256 MB");
  }
}

// BARCODE turns clockwise about (x, y) like the printer: the bars start at the
// anchor and the turn decides on which side of it they lie.
TEST(TsplRendererTest, BarcodeTurnsClockwiseAboutItsAnchor) {
  // A turn in degrees and a check of the barcode's black box.
  struct Case {
    int rotation;
    std::function<void(const QRect&)> check;
  };
  const std::vector<Case> cases = {
      {0, [](const QRect& b) { EXPECT_EQ(b.topLeft(), QPoint(240, 160)); EXPECT_EQ(b.height(), 40); }},
      {90, [](const QRect& b) { EXPECT_EQ(b.topRight(), QPoint(239, 160)); EXPECT_EQ(b.width(), 40); }},
      {180, [](const QRect& b) { EXPECT_EQ(b.bottomRight(), QPoint(239, 159)); EXPECT_EQ(b.height(), 40); }},
      {270, [](const QRect& b) { EXPECT_EQ(b.bottomLeft(), QPoint(240, 159)); EXPECT_EQ(b.width(), 40); }},
  };
  int length = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    TsplRenderer r;
    std::vector<QImage> labels = r.Render("SIZE 60 mm,40 mm\r\nCLS\r\nBARCODE 240,160,\"128\",40,0," +
                                              std::to_string(c.rotation) + ",2,2,\"TW42\"\r\nPRINT 1\r\n",
                                          8);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_TRUE(r.warnings().empty());
    QRect box = BlackBox(labels[0]);
    c.check(box);
    // The modules run along the width at 0 and 180 and along the height at 90 and 270. This
    // measures that run, so every turn must give the same length.
    int along = c.rotation % 180 ? box.height() : box.width();
    // The first case only records the length, since there is nothing yet to compare it with.
    if (length) {
      EXPECT_EQ(along, length);
    }
    length = along;
  }
  EXPECT_EQ(length % 2, 0) << "two dots per module";
}

TEST(TsplRendererTest, BarcodeModuleWidthAndReadableLine) {
  // Renders one barcode at 10,10 on a 800 x 320 dot label and returns its black box. at(0) throws
  // if no label was printed.
  auto box = [](const std::string& args) {
    TsplRenderer r;
    std::vector<QImage> labels =
        r.Render("SIZE 100 mm,40 mm\r\nCLS\r\nBARCODE 10,10," + args + "\r\nPRINT 1\r\n", 8);
    return BlackBox(labels.at(0));
  };
  // Arguments after the anchor: type, height, readable line, turn, narrow, wide, content. The
  // aligned call adds an alignment before the content.
  QRect narrow2 = box("\"128\",60,0,0,2,2,\"1234\"");
  QRect narrow3 = box("\"128\",60,0,0,3,3,\"1234\"");
  QRect readable = box("\"128\",60,1,0,2,2,\"1234\"");
  QRect aligned = box("\"128\",60,2,0,2,2,2,\"1234\"");
  // Widths scale exactly 2 : 3 with the module width, so nothing of fixed width is added beside
  // the bars.
  EXPECT_EQ(narrow3.width() * 2, narrow2.width() * 3);
  EXPECT_EQ(narrow2.height(), 60);
  EXPECT_GT(readable.height(), 70) << "the readable line lies under the bars";
  // The readable line adds height below the bars, not above, so the top stays at the anchor row.
  EXPECT_EQ(readable.top(), 10);
  EXPECT_EQ(aligned, readable) << "the optional alignment argument is accepted";
}

// Every BARCODE type of the symbology table and QRCODE are drawn, a QR code
// turned clockwise about its anchor as BARCODE is; what the preview cannot draw
// as the printer would is said and skipped, never drawn otherwise.
TEST(TsplRendererTest, EverySymbologyIsDrawnAndWhatIsNotIsSaid) {
  // A named command, what its black box must look like, and the warning it must raise.
  struct Case {
    const char* name;
    std::string command;
    std::function<void(const QRect&)> drawn;  // null: nothing drawn
    std::string warning;                      // empty: none
  };
  // Builds a check that the black box equals exactly the rectangle at the given corner and size.
  const auto at = [](QPoint corner, int w, int h) {
    // A QR code of 21 modules at 4 dots a cell is 84 dots square. Turned a quarter about 100,40,
    // it lies at 100 - 84 = 16, left of the anchor. Turned a half about 100,140, it moves to
    // 16,56. A Code 39 check character adds one character of 27 dots and one narrow gap of 2,
    // making the 29 dots.
    return [=](const QRect& box) { EXPECT_EQ(box, QRect(corner, QSize(w, h))); };
  };
  // "A1" in Code 39 is four characters of 3 wide and 6 narrow elements, with a
  // narrow space between: at 2 and 5 dots, 4 x (15 + 12) + 3 x 2 = 114 dots.
  const std::vector<Case> cases = {
      {"Code 39", "BARCODE 100,40,\"39\",50,0,0,2,5,\"A1\"", at({100, 40}, 114, 50), ""},
      {"Code 39 with its check character", "BARCODE 100,40,\"39C\",50,0,0,2,5,\"A1\"", at({100, 40}, 114 + 29, 50), ""},
      {"Codabar", "BARCODE 100,40,\"CODA\",50,0,0,2,5,\"A1B\"", [](const QRect& b) { EXPECT_EQ(b.topLeft(), QPoint(100, 40)); }, ""},
      {"EAN-13 of 12 digits", "BARCODE 100,40,\"EAN13\",50,0,0,2,2,\"978030640615\"", [](const QRect& b) { EXPECT_EQ(b.top(), 40); }, ""},
      {"a QR code of 21 modules", "QRCODE 100,40,L,4,A,0,M2,S7,\"TW42\"", at({100, 40}, 84, 84), ""},
      {"a QR code without a mask", "QRCODE 100,40,L,4,A,0,M2,\"TW42\"", at({100, 40}, 84, 84), ""},
      {"a QR code turned a quarter", "QRCODE 100,40,L,4,A,90,M2,S7,\"TW42\"", at({16, 40}, 84, 84), ""},
      {"a QR code turned a half", "QRCODE 100,140,L,4,A,180,M2,\"TW42\"", at({16, 56}, 84, 84), ""},
      {"a QR code turned three quarters", "QRCODE 100,140,L,4,A,270,M2,\"TW42\"", at({100, 56}, 84, 84), ""},
      {"a QR code of model 1", "QRCODE 100,40,L,4,A,0,M1,S7,\"TW42\"", nullptr, "QRCODE 原始模型 1"},
      {"a QR code of the printer's default model", "QRCODE 100,40,L,4,A,0,\"TW42\"", nullptr, "QRCODE 原始模型 1"},
      {"a QR code of manual mode", "QRCODE 100,40,L,4,M,0,M2,\"ATW42\"", nullptr, "QRCODE 手动编码模式"},
      {"Codabar without its start", "BARCODE 100,40,\"CODA\",50,0,0,2,5,\"123\"", nullptr,
       "BARCODE 内容无法编码为 Codabar"},
      {"a code type no row prints", "BARCODE 100,40,\"93\",50,0,0,2,5,\"A1\"", nullptr, "BARCODE 不支持的条码类型“93”"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TsplRenderer r;
    // The label is 320 x 240 dots, so every symbol above fits it whole.
    const std::vector<QImage> labels = r.Render("SIZE 40 mm,30 mm\r\nCLS\r\n" + c.command + "\r\nPRINT 1\r\n", 8);
    ASSERT_EQ(labels.size(), 1u);
    // A symbol the preview cannot draw as the printer would must leave the label wholly white.
    if (c.drawn) c.drawn(BlackBox(labels[0]));
    else EXPECT_TRUE(BlackBox(labels[0]).isEmpty());
    if (c.warning.empty()) {
      // When no warning is expected, the front of the list is printed only on failure, naming what
      // was unexpectedly said.
      EXPECT_TRUE(r.warnings().empty()) << r.warnings().front();
    } else {
      ASSERT_EQ(r.warnings().size(), 1u);
      // Only the warning's text is matched, since the full message may carry more than the
      // expected phrase.
      EXPECT_NE(r.warnings()[0].find(c.warning), std::string::npos) << r.warnings()[0];
    }
  }
}

// A barcode is drawn only where it lands on the paper, and one whose bars cannot
// fit the paper, whichever way they lie, is refused before it is drawn.
TEST(TsplRendererTest, BarcodesKeepToThePaper) {
  const std::string paper = "SIZE 20 mm,10 mm\r\nCLS\r\n";  // 160 x 80 dots
  // "TW42" is 79 modules: 158 dots at 2 a module, 237 at 3.
  struct Case {
    const char* name;
    std::string barcode;
    // Whether the renderer must throw instead of drawing.
    bool refused;
  } cases[] = {
      {"fits", "BARCODE 0,0,\"128\",40,0,0,2,2,\"TW42\"", false},
      {"longer than the paper", "BARCODE 0,0,\"128\",40,0,0,3,3,\"TW42\"", true},
      {"higher than the paper", "BARCODE 0,0,\"128\",81,0,0,2,2,\"TW42\"", true},
      {"turned, longer than the paper is high", "BARCODE 100,0,\"128\",40,0,90,2,2,\"TW42\"", true},
      {"the largest barcode on a small label", "BARCODE 0,0,\"128\",12000,1,0,50,50,\"A\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TsplRenderer r;
    try {
      // Either the label is drawn and the case expected that, or the throw below must be expected.
      EXPECT_EQ(r.Render(paper + c.barcode + "\r\nPRINT 1\r\n", 8).size(), 1u);
      EXPECT_FALSE(c.refused) << "drawn";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(c.refused) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("第 3 行：BARCODE 条码比纸张大：", 0), 0u) << e.what();
    }
  }

  // Placed past the right edge, a barcode that fits is cut there, and the cut is said.
  TsplRenderer r;
  // From x 100, the 158 dot barcode would reach x 257, past the last column at 159, so it is drawn
  // cut instead of refused.
  std::vector<QImage> labels = r.Render(paper + "BARCODE 100,10,\"128\",40,0,0,2,2,\"TW42\"\r\nPRINT 1\r\n", 8);
  ASSERT_EQ(labels.size(), 1u);
  const QRect box = BlackBox(labels[0]);
  EXPECT_EQ(box.topLeft(), QPoint(100, 10));
  EXPECT_EQ(box.height(), 40);
  EXPECT_GT(box.right(), 150);
  EXPECT_LE(box.right(), 159);
  ASSERT_EQ(r.warnings().size(), 1u);
  // The single summary warning counts the commands cut and names the paper size and the first line
  // that was cut.
  EXPECT_EQ(r.warnings()[0], "有 1 条命令画到了纸张（160 × 80 点）之外，超出的部分没有画出；第一条在第 3 行");
}

// Whatever the paper's edge cuts off is said once, with the first line it
// happened on: a job made for 300 dpi drawn at 200, items placed past the label.
TEST(TsplRendererTest, WhatFallsOutsideThePaperIsSaid) {
  // An all-black 8 x 4 picture, so any part placed past an edge holds dots that are cut.
  const std::string picture = MonoBmp(8, 4, QRect(0, 0, 8, 4));
  struct Case {
    const char* name;
    std::string tspl;
    // The whole warning list expected, or empty for none.
    std::string warning;  // empty: none
  } cases[] = {
      {"everything inside", kSmall + "BAR 0,0,80,40\r\nBITMAP 72,36,1,4,0,\x0f\x0f\x0f\x0f\r\n", ""},
      {"a blank edge of a picture", kSmall + "BITMAP 76,0,1,1,0,\x0f\r\n", ""},
      {"a bar past the bottom", kSmall + "CLS\r\nBAR 0,39,10,3\r\n",
       "有 1 条命令画到了纸张（80 × 40 点）之外，超出的部分没有画出；第一条在第 4 行"},
      {"dots of a bitmap past the right", kSmall + "BITMAP 76,0,1,1,1,\xf0\r\nBAR -1,0,2,2\r\n",
       "有 2 条命令画到了纸张（80 × 40 点）之外，超出的部分没有画出；第一条在第 3 行"},
      {"a picture past the left", kSmall + Download("P.BMP", picture) + "PUTBMP -2,0,\"P.BMP\"\r\n",
       "有 1 条命令画到了纸张（80 × 40 点）之外，超出的部分没有画出；第一条在第 4 行"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TsplRenderer r;
    ASSERT_EQ(r.Render(c.tspl + "PRINT 1\r\n", 8).size(), 1u);
    if (c.warning.empty()) {
      EXPECT_TRUE(r.warnings().empty()) << r.warnings()[0];
    } else {
      // Comparing the whole vector proves the cut is said once, not once per command.
      EXPECT_EQ(r.warnings(), std::vector<std::string>{c.warning});
    }
  }
}

TEST(TsplRendererTest, MalformedCommandsNameTheirLine) {
  struct Case {
    const char* name;
    std::string tspl;
    // The line number the error message must start with.
    int line;
  };
  const std::string size = "SIZE 10 mm,5 mm\r\n";
  const std::vector<Case> cases = {
      {"BAR with three numbers", size + "BAR 1,2,3\r\n", 2},
      {"a number with trailing letters", size + "CLS\r\nBAR 1,2,3,4x\r\n", 3},
      {"SIZE not a number", "SIZE abc,5\r\n", 1},
      {"SIZE in furlongs", "SIZE 10 furlong,5 mm\r\n", 1},
      {"SIZE past the largest label", "SIZE 5000 mm,10 mm\r\n", 1},
      {"SIZE of nothing", "SIZE 0 mm,10 mm\r\n", 1},
      {"drawing before SIZE", "\r\nBAR 0,0,1,1\r\n", 2},
      {"PRINT before SIZE", "PRINT 1\r\n", 1},
      {"BITMAP data past the end", size + "\r\nBITMAP 0,0,2,2,0,\x01", 3},
      {"BITMAP without its numbers", size + "BITMAP 0,0\r\nCLS\r\n", 2},
      {"BITMAP taller than any label", size + "BITMAP 0,0,1,99999999,0,", 2},
      {"BITMAP mode 3", size + "BITMAP 0,0,1,1,3,\xff\r\n", 2},
      {"DOWNLOAD size past the end", size + "DOWNLOAD \"A\",100,abc", 2},
      {"DOWNLOAD size not a number", size + "DOWNLOAD \"A\",1O,abc", 2},
      {"DOWNLOAD name without quotes", size + "DOWNLOAD A,3,abc", 2},
      {"DOWNLOAD name cut by a line end", size + "DOWNLOAD \"A\r\n", 2},
      {"PUTBMP of a file that is no BMP", size + "DOWNLOAD \"A\",3,abc\r\nPUTBMP 0,0,\"A\"\r\n", 3},
      {"BARCODE turned 45 degrees", size + "BARCODE 0,0,\"128\",40,0,45,2,2,\"1\"\r\n", 2},
      {"BARCODE content without quotes", size + "BARCODE 0,0,\"128\",40,0,0,2,2,1\r\n", 2},
      {"BARCODE with a stray quote", size + "BARCODE 0,0,\"128\",40,0,0,2,2,\"1\"2\"\r\n", 2},
      {"BARCODE too large", size + "BARCODE 0,0,\"128\",12000,0,0,50,50,\"12345678901234567890\"\r\n", 2},
      {"BARCODE larger than the paper", size + "BARCODE 0,0,\"128\",41,0,0,1,1,\"1\"\r\n", 2},
      {"QRCODE of level X", size + "QRCODE 0,0,X,4,A,0,M2,\"1\"\r\n", 2},
      {"QRCODE of cells wider than the printer draws", size + "QRCODE 0,0,L,11,A,0,M2,\"1\"\r\n", 2},
      {"QRCODE of mode Z", size + "QRCODE 0,0,L,4,Z,0,M2,\"1\"\r\n", 2},
      {"QRCODE turned 45 degrees", size + "QRCODE 0,0,L,4,A,45,M2,\"1\"\r\n", 2},
      {"QRCODE of model 3", size + "QRCODE 0,0,L,4,A,0,M3,\"1\"\r\n", 2},
      {"QRCODE content without quotes", size + "QRCODE 0,0,L,4,A,0,M2,1\r\n", 2},
      {"QRCODE larger than the paper", size + "QRCODE 0,0,L,10,A,0,M2,\"1\"\r\n", 2},
      {"DIRECTION 2", size + "DIRECTION 2\r\n", 2},
      {"PRINT 0", size + "PRINT 0\r\n", 2},
      {"PRINT past the most labels", size + "PRINT 10000,2\r\n", 2},
      {"lines count command lines, not bytes of BITMAP data", size + "BITMAP 0,0,1,1,0,\n\r\nBAR 1\r\n", 3},
      {"lines count command lines, not bytes of DOWNLOAD data", size + "DOWNLOAD \"A\",4,\r\n\r\n\r\nBAR 1\r\n", 3},
  };
  for (const Case& c : cases) {
    TsplRenderer r;
    try {
      r.Render(c.tspl, 8);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::runtime_error& e) {
      // Every message starts with the line prefix naming where the stream failed.
      EXPECT_EQ(std::string(e.what()).rfind("第 " + std::to_string(c.line) + " 行：", 0), 0u)
          << c.name << ": " << e.what();
    }
  }
  // A bad dots-per-mm value is an error of the call, so it throws invalid_argument instead of a
  // line-prefixed runtime_error.
  EXPECT_THROW(TsplRenderer().Render(kSmall, 10), std::invalid_argument);
}

TEST(TsplRendererTest, UnsupportedCommandsAreReportedAndSkipped) {
  TsplRenderer r;
  // Lines: TEXT 3, SET 4, BARCODE 5, PUTBMP 6, DOWNLOAD of a BASIC program 7, its body up to EOP 8
  // and 9. GAP, BLINE, SPEED and DENSITY follow on 10 to 13 without a warning.
  std::vector<QImage> labels = r.Render(kSmall +
                                            "TEXT 10,10,\"3\",0,1,1,\"ABC\"\r\n"
                                            "SET TEAR ON\r\n"
                                            "BARCODE 0,0,\"93\",40,0,0,2,4,\"ABC\"\r\n"
                                            "PUTBMP 0,0,\"NONE.BMP\"\r\n"
                                            "DOWNLOAD \"DEMO.BAS\"\r\nBAR 0,0,80,40\r\nEOP\r\n"
                                            "GAP 3 mm,0 mm\r\nBLINE 2 mm,0\r\nSPEED 4\r\nDENSITY 8\r\n"
                                            "BAR 1,1,2,2\r\nPRINT 1\r\n",
                                        8);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_TRUE(Black(labels[0], 1, 1));
  // The full-label BAR inside the downloaded program would blacken 5,5, so staying white shows the
  // program's lines were stored and not drawn.
  EXPECT_FALSE(Black(labels[0], 5, 5)) << "the BASIC program is not run";
  const std::vector<std::string>& w = r.warnings();
  // Five warnings: TEXT, SET TEAR, the type 93 barcode, the missing NONE.BMP and the BASIC
  // download.
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[0].rfind("第 3 行：", 0), 0u) << w[0];
  EXPECT_NE(w[0].find("TEXT 10,10"), std::string::npos) << w[0];
  EXPECT_EQ(w[1].rfind("第 4 行：", 0), 0u) << w[1];
  EXPECT_NE(w[2].find("93"), std::string::npos) << w[2];
  EXPECT_NE(w[3].find("NONE.BMP"), std::string::npos) << w[3];
  EXPECT_EQ(w[4].rfind("第 7 行：", 0), 0u) << w[4];
  EXPECT_TRUE(r.Render(kSmall, 8).empty());
  // Warnings are replaced on each Render, not added to the last stream's list.
  EXPECT_TRUE(r.warnings().empty()) << "each Render reports its own stream";

  // A control byte of the stream never reaches the terminal or dialog showing the warning.
  r.Render(kSmall + "\x1b!R\r\n", 8);
  ASSERT_EQ(r.warnings().size(), 1u);
  // The ESC byte appears as a question mark inside the quoted command.
  EXPECT_NE(r.warnings()[0].find("“?!R”"), std::string::npos) << r.warnings()[0];
}

// A stream of endless warnings keeps the first ones and counts the rest, and one
// made mostly of lines that are no TSPL command stops with an error; TSPL commands
// the preview does not draw never count as such.
TEST(TsplRendererTest, WarningsAndForeignLinesAreBounded) {
  // Repeats one command line n times, each ended by CR LF.
  auto lines = [](const std::string& line, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += line + "\r\n";
    return s;
  };
  TsplRenderer r;
  EXPECT_EQ(r.Render(kSmall + lines("TEXT 10,10,\"3\",0,1,1,\"ABC\"", 5000) + "PRINT 1\r\n", 8).size(), 1u);
  // 5000 TEXT lines each warn. The first kMaxWarnings are kept and one more line counts the rest,
  // so the 4900 left over show kMaxWarnings is 100.
  ASSERT_EQ(r.warnings().size(), TsplRenderer::kMaxWarnings + 1);
  EXPECT_NE(r.warnings()[0].find("预览不画的命令“TEXT"), std::string::npos) << r.warnings()[0];
  EXPECT_EQ(r.warnings().back(), "另有 4900 条警告没有列出");

  const size_t stop = TsplRenderer::kForeignLinesToStop;
  // One foreign line fewer than the limit still renders, with an unrecognized command warning.
  EXPECT_EQ(r.Render(kSmall + lines("x", stop - 1) + "PRINT 1\r\n", 8).size(), 1u);
  EXPECT_NE(r.warnings()[0].find("无法识别的命令“x”"), std::string::npos) << r.warnings()[0];
  // TSPL lines before the foreign ones keep the stream from being mostly foreign, even at the
  // limit.
  EXPECT_EQ(r.Render(kSmall + lines("BAR 0,0,1,1", stop) + lines("x", stop) + "PRINT 1\r\n", 8).size(), 1u)
      << "as many TSPL commands as foreign lines";
  try {
    r.Render(kSmall + lines("x", stop) + "PRINT 1\r\n", 8);
    ADD_FAILURE() << "a stream mostly not TSPL rendered";
  } catch (const std::runtime_error& e) {
    // SIZE and CLS precede the foreign lines, so the one that reaches the limit is line stop + 2,
    // and by then every line read after the first two was foreign.
    EXPECT_EQ(std::string(e.what()), "第 " + std::to_string(stop + 2) + " 行：这不是 TSPL 打印数据：" +
                                         std::to_string(stop + 2) + " 行命令中有 " + std::to_string(stop) +
                                         " 行不是 TSPL 命令，已停止");
  }
  // Shorter, it is not TSPL either when it printed nothing: a picture, random bytes.
  try {
    // Only 3 lines, 2 of them foreign and no PRINT, so the renderer stops after the whole stream,
    // and the message has no line prefix.
    r.Render("BM6\x01\x02\r\nx\r\nSIZE 10 mm,5 mm\r\n", 8);
    ADD_FAILURE() << "a stream mostly not TSPL rendered";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "这不是 TSPL 打印数据：3 行命令中有 2 行不是 TSPL 命令");
  }
  // One foreign line in three and no label: an empty result, not an error.
  EXPECT_TRUE(r.Render("x\r\n" + kSmall, 8).empty()) << "a job that prints nothing is no error of the renderer";
}

// A picture's size is read from its header before it is decoded: one larger than
// the largest label is an error, however few bytes it takes.
TEST(TsplRendererTest, PicturesLargerThanAnyLabelAreRefused) {
  struct Case {
    int32_t width, height;
    // Whether PUTBMP must throw for a picture of that header size.
    bool refused;
  } cases[] = {
      {TsplRenderer::kMaxWidthMm * 8, 40, false},
      {TsplRenderer::kMaxWidthMm * 8 + 1, 40, true},
      {80, TsplRenderer::kMaxHeightMm * 8 + 1, true},
      {11000, 2800, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::string tspl = kSmall + Download("P.BMP", RunLengthBmp(c.width, c.height)) + "PUTBMP 0,0,\"P.BMP\"\r\nPRINT 1\r\n";
    if (c.refused) {
      try {
        TsplRenderer().Render(tspl, 8);
        ADD_FAILURE() << "rendered";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("第 4 行：PUTBMP 图片“P.BMP”太大：", 0), 0u) << e.what();
      }
    } else {
      // A picture exactly as wide as the widest label is still accepted.
      EXPECT_EQ(TsplRenderer().Render(tspl, 8).size(), 1u);
    }
  }
}

TEST(TsplRendererTest, SaveLabelsWritesNumberedPngs) {
  TempDir dir;
  TsplRenderer r;
  // Two PRINTs: a blank label, then one with the dot at 3,4.
  std::vector<QImage> labels = r.Render(kSmall + "PRINT 1\r\nBAR 3,4,1,1\r\nPRINT 1\r\n", 8);
  std::vector<std::filesystem::path> files = TsplRenderer::SaveLabels(labels, dir / "out");
  // Files are numbered from 1 with four digits, in the order of the labels, inside the directory
  // given.
  ASSERT_EQ(files, (std::vector<std::filesystem::path>{dir / "out" / "label-0001.png", dir / "out" / "label-0002.png"}));
  QImage second(QString::fromStdString(files[1].string()));
  ASSERT_FALSE(second.isNull());
  // Reading the saved PNG back shows the dot survives saving at the same place.
  EXPECT_TRUE(Black(second, 3, 4));
  EXPECT_FALSE(Black(second, 4, 4));
  // A plain file stands where the output directory should be, so saving there must throw.
  WriteBytes(dir / "file", "x");
  EXPECT_THROW(TsplRenderer::SaveLabels(labels, dir / "file"), std::runtime_error);
}

}  // namespace
