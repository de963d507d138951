// A label made through the Tsclib calls, read back by the TSPL renderer: its
// barcodes decode with zbarimg from the saved PNGs, and its text, picture and
// line lie where they were placed. This is where the two agree on BITMAP
// polarity and on which way a turn goes.
#include "TempDir.h"
#include "Zbar.h"
#include "TsclibApi.h"
#include "TsplRenderer.h"
#include "TextRasterizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

const std::string kSongTi = "\xcb\xce\xcc\xe5";             // 宋体
const std::string kLibrary = "\xcd\xbc\xca\xe9\xb9\xdd";    // 图书馆
const std::string kBooks = "\xcd\xbc\xca\xe9";              // 图书

int BlackIn(const QImage& image, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += qGray(image.pixel(x, y)) < 128;
  return n;
}

TEST(PrintRoundTripTest, TsclibLabelRendersAndDecodes) {
  TempDir dir;
  TsclibApi& api = TsclibApi::Get();
  QImage picture(40, 20, QImage::Format_Mono);
  picture.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  picture.fill(1);
  for (int y = 5; y < 15; ++y)
    for (int x = 10; x < 30; ++x) picture.setPixel(x, y, 0);
  const std::string bmp = (dir / "ViewPic.bmp").string();
  ASSERT_TRUE(picture.save(QString::fromStdString(bmp), "BMP"));

  const std::string port = "file:" + (dir / "job.prn").string();
  api.closeport();
  ASSERT_EQ(api.openport(port.c_str()), 1);
  EXPECT_EQ(api.setup("60", "30", "2.0", "8", "0", "2", "0"), 1);
  EXPECT_EQ(api.clearbuffer(), 1);
  EXPECT_EQ(api.barcode("24", "24", "128", "96", "1", "0", "2", "2", "TW-0042"), 1);
  EXPECT_EQ(api.windowsfont(24, 200, 48, 0, 0, 0, kSongTi.c_str(), kLibrary.c_str()), 1) << api.lasterror();
  EXPECT_EQ(api.windowsfont(700, 40, 32, 270, 0, 0, kSongTi.c_str(), kBooks.c_str()), 1) << api.lasterror();
  EXPECT_EQ(api.downloadpcx(bmp.c_str(), "Pic.Bmp"), 1) << api.lasterror();
  EXPECT_EQ(api.sendcommand("PUTBMP 400,24,\"Pic.Bmp\""), 1);
  EXPECT_EQ(api.sendcommand("KILL \"Pic.Bmp\""), 1);
  EXPECT_EQ(api.sendcommand("BAR 24,320,600,3"), 1);
  EXPECT_EQ(api.printlabel("1", "1"), 1);
  EXPECT_EQ(api.clearbuffer(), 1);
  EXPECT_EQ(api.barcode("360", "24", "128", "96", "1", "90", "2", "2", "ROT-90"), 1);
  EXPECT_EQ(api.printlabel("1", "1"), 1);
  ASSERT_EQ(api.closeport(), 1) << api.lasterror();

  TsplRenderer renderer;
  std::vector<QImage> labels = renderer.Render(ReadBytes(dir / "job.prn"), 12);
  EXPECT_TRUE(renderer.warnings().empty()) << renderer.warnings().front();
  ASSERT_EQ(labels.size(), 2u);
  const QImage& label = labels[0];
  ASSERT_EQ(label.size(), QSize(720, 360));
  std::vector<std::filesystem::path> pngs = TsplRenderer::SaveLabels(labels, dir / "png");

  EXPECT_EQ(Zbarimg(pngs[0]), "TW-0042\n");
  EXPECT_EQ(Zbarimg(pngs[1]), "ROT-90\n");

  // The text: dots in its box, but not a filled box (which a swapped bit polarity
  // would give), and a clear gap between it and the barcode's readable line.
  const QRect text(24, 200, 3 * 48, 72);
  const int textDots = BlackIn(label, text);
  EXPECT_GT(textDots, 400);
  EXPECT_LT(textDots, text.width() * text.height() / 2);
  EXPECT_EQ(BlackIn(label, QRect(0, 150, 380, 45)), 0);
  EXPECT_EQ(BlackIn(label, QRect(text.right() + 8, 200, 200, 80)), 0);

  // The text turned three quarters counter-clockwise hangs left of its anchor and
  // runs downwards from it.
  EXPECT_GT(BlackIn(label, QRect(700 - 50, 40, 50, 2 * 32 + 8)), 150);
  EXPECT_EQ(BlackIn(label, QRect(700, 0, 20, 360)), 0);
  EXPECT_EQ(BlackIn(label, QRect(600, 0, 100, 40)), 0);

  // The picture's black rectangle, and nothing of its white border.
  EXPECT_EQ(BlackIn(label, QRect(410, 29, 20, 10)), 200);
  EXPECT_EQ(BlackIn(label, QRect(400, 24, 10, 20)), 0);
  EXPECT_EQ(BlackIn(label, QRect(430, 24, 10, 20)), 0);

  // The line.
  EXPECT_EQ(BlackIn(label, QRect(24, 320, 600, 3)), 1800);
  EXPECT_EQ(BlackIn(label, QRect(0, 318, 720, 2)) + BlackIn(label, QRect(0, 323, 720, 2)), 0);

  // The second label's barcode turned a quarter clockwise about (360, 24).
  QRect turned;
  for (int y = 0; y < 360; ++y)
    for (int x = 0; x < 720; ++x)
      if (qGray(labels[1].pixel(x, y)) < 128) turned |= QRect(x, y, 1, 1);
  EXPECT_EQ(turned.topRight(), QPoint(359, 24));
}


// A text of several lines prints where the block of its lines, drawn as one,
// would put every dot: whether libtsclib sent a BITMAP a line (lines of unlike
// widths) or one for the block (lines alike), at every turn and alignment.
TEST(PrintRoundTripTest, SeveralLinesLandWhereTheirBlockPutsThem) {
  TempDir dir;
  TsclibApi& api = TsclibApi::Get();
  TextRasterizer reference;
  struct Text {
    const char* content;  // CP936, as the job sends it
    const char* utf8;
    size_t bitmaps;
  } texts[] = {{"I247.5\n1\nv.2", "I247.5\n1\nv.2", 3},
               {"\xcd\xbc\xca\xe9\n\xcd\xbc\xca\xe9", "图书\n图书", 1}};
  for (const Text& text : texts)
    for (int rotation : {0, 90, 180, 270})
      for (int style : {0, TextRasterizer::kBold | TextRasterizer::kCentre, TextRasterizer::kRight}) {
        SCOPED_TRACE(std::string(text.utf8) + " turned " + std::to_string(rotation) + " style " +
                     std::to_string(style));
        const std::string port = "file:" + (dir / "job.prn").string();
        ASSERT_EQ(api.openport(port.c_str()), 1);
        EXPECT_EQ(api.setup("60", "40", "2.0", "8", "0", "2", "0"), 1);
        EXPECT_EQ(api.clearbuffer(), 1);
        EXPECT_EQ(api.windowsfont(360, 240, 40, rotation, style, 0, kSongTi.c_str(), text.content), 1) << api.lasterror();
        EXPECT_EQ(api.printlabel("1", "1"), 1);
        ASSERT_EQ(api.closeport(), 1) << api.lasterror();
        const std::string job = ReadBytes(dir / "job.prn");
        size_t bitmaps = 0;
        for (size_t at = 0; (at = job.find("BITMAP ", at)) != std::string::npos; ++at) ++bitmaps;
        EXPECT_EQ(bitmaps, text.bitmaps);

        TsplRenderer renderer;
        const std::vector<QImage> labels = renderer.Render(job, 12);
        ASSERT_EQ(labels.size(), 1u);
        // The block as one bitmap, laid at the anchor: every dot of the label must be its.
        const TextRasterizer::Dots& block = reference.Render("宋体", 40, rotation, style, false, text.utf8);
        int differ = 0, black = 0;
        for (int y = 0; y < labels[0].height(); ++y)
          for (int x = 0; x < labels[0].width(); ++x) {
            const int bx = x - 360 - block.left, by = y - 240 - block.top;
            const bool want = bx >= 0 && by >= 0 && bx < block.width && by < block.height &&
                              block.dots[static_cast<size_t>(by) * block.width + bx];
            const bool got = qGray(labels[0].pixel(x, y)) < 128;
            differ += want != got;
            black += got;
          }
        EXPECT_GT(black, 200);
        EXPECT_EQ(differ, 0);
      }
}

}  // namespace
