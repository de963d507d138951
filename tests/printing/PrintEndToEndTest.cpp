// The whole way of a label: a template package printed with tagwright-cli through
// a raw queue of a private cupsd to a listener standing in for a network label
// printer, and what arrived rendered back to pictures: the barcodes decode, and
// the text, the picture and the line are where the template puts them.
#include "CupsServer.h"
#include "Process.h"
#include "SocketSink.h"
#include "TempDir.h"
#include "TsplRenderer.h"
#include "Zbar.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

int BlackIn(const QImage& image, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += qGray(image.pixel(x, y)) < 128;
  return n;
}

}  // namespace

TEST(PrintEndToEnd, TemplateThroughCupsToPicturesAndBackToBarcodes) {
  if (geteuid() != 0) GTEST_SKIP() << "cupsd needs root to start its helpers as lp";
  TempDir cupsDir, home, work;
  CupsServer cups(cupsDir.path());
  SocketSink printer;
  cups.AddRawQueue("TSC_TTP_344M", "socket://127.0.0.1:" + std::to_string(printer.port()));
  fs::create_symlink(std::string(TEST_BIN_DIR) + "/libtsclib.so", home / "libtsclib.so");
  const std::map<std::string, std::string> env = {{"TAGWRIGHT_HOME", home.path().string()},
                                                  {"CUPS_SERVER", cups.socket()}};
  const std::string cli = std::string(TEST_BIN_DIR) + "/tagwright-cli";
  const std::string package = (work / "book.Lab").string();

  // The sample: 3 labels a row of 32 x 25 mm, 1 mm apart, at 12 dots/mm; a barcode
  // "1234567890" at (4, 2.5)-(28.15, 12.5) mm, the text 图书馆藏书 at (2, 14), the
  // picture 校徽 at (22, 14)-(30, 18) and a line across at 20 mm.
  ProcessResult r = RunProcess(cli, {"pack", std::string(TEST_FIXTURES_DIR) + "/sample-template", package}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = RunProcess(cli, {"printers"}, env);
  EXPECT_EQ(r.out, "TSC_TTP_344M\n");
  r = RunProcess(cli, {"print", package, "--printer", "TSC_TTP_344M", "--count", "5"}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;

  const std::vector<std::string> jobs = printer.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u) << cups.ErrorLog();
  TsplRenderer renderer;
  const std::vector<QImage> rows = renderer.Render(jobs[0], 12);
  EXPECT_TRUE(renderer.warnings().empty());
  ASSERT_EQ(rows.size(), 2u);  // a full row of three, then a row of two
  const std::vector<fs::path> files = TsplRenderer::SaveLabels(rows, work / "rendered");

  // The template says DIRECTION 0 ("F"): the picture is as laid out.
  const QImage& row = rows[0];
  EXPECT_EQ(row.width(), 110 * 12);
  EXPECT_EQ(row.height(), 25 * 12);
  for (int column = 0; column < 3; ++column) {
    SCOPED_TRACE(column);
    const int left = column * 33 * 12;  // each label 32 mm and 1 mm between
    EXPECT_GT(BlackIn(row, QRect(left + 4 * 12, 30, 24 * 12, 120)), 2000);  // barcode bars
    EXPECT_GT(BlackIn(row, QRect(left + 2 * 12, 14 * 12, 18 * 12, 4 * 12)), 200);  // text
    EXPECT_GT(BlackIn(row, QRect(left + 22 * 12, 14 * 12, 8 * 12, 4 * 12)), 500);  // picture
    EXPECT_EQ(BlackIn(row, QRect(left + 2 * 12, 20 * 12, 28 * 12, 3)), 28 * 12 * 3);  // line, 3 dots
    EXPECT_EQ(BlackIn(row, QRect(left + 1, 22 * 12, 10, 10)), 0);  // blank below the line
  }
  // The second row holds two labels; its third place stays blank.
  EXPECT_EQ(BlackIn(rows[1], QRect(2 * 33 * 12, 0, 32 * 12, 25 * 12)), 0);

  // Every label's barcode reads back (zbarimg reports equal symbols of one picture
  // once, so each label is cut out and read alone).
  EXPECT_EQ(Zbarimg(files[0]), "1234567890\n");
  for (size_t i = 0; i < rows.size(); ++i)
    for (int column = 0; column < (i == 0 ? 3 : 2); ++column) {
      SCOPED_TRACE(testing::Message() << "row " << i << ", label " << column);
      const fs::path one = work / ("label-" + std::to_string(i) + "-" + std::to_string(column) + ".png");
      ASSERT_TRUE(rows[i].copy(column * 33 * 12, 0, 32 * 12, 25 * 12).save(QString::fromStdString(one.string())));
      EXPECT_EQ(Zbarimg(one), "1234567890\n");
    }
}
