/*
 * Exercises folder emptying, reading the package password from Systemini.ini, the size-capped
 * error log, pixel-exact canvas rotation and a printer lookup against a private CUPS scheduler.
 * Each fixture test points TAGWRIGHT_HOME at a fresh temporary folder through a scoped environment
 * variable, so the settings and log files these calls touch live there. Small helpers write raw
 * bytes and list a folder's entries. The rotation tests build images whose colours encode each
 * pixel's coordinates, so a pixel that lands in the wrong place is caught.
 */
#include "DesignerUtils.h"

#include "CupsServer.h"
#include "TempDir.h"
#include "codepage/Codepage.h"

#include <gtest/gtest.h>
#include <functional>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class DesignerUtilsTest : public ::testing::Test {
 protected:
  // env_ is declared after home_, so home_ already exists when its path is read here; on
  // destruction env_ is restored before home_ is removed.
  DesignerUtilsTest() : env_("TAGWRIGHT_HOME", home_.path().string()) {}
  // work_ is a scratch folder kept apart from home_, so emptying it never touches the settings.
  TempDir home_, work_;
  ScopedEnv env_;
};

// Only direct entries are listed, not nested ones; a set makes the comparison independent of the
// directory iteration order.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

}  // namespace

// Both calls delete the plain file "Label" and keep the subfolder and the dot-file. ResetFolder
// still returns true, while ClearFolder returns false.
TEST_F(DesignerUtilsTest, ResetAndClearFolder) {
  const fs::path f = work_ / "printLabel";
  auto fill = [&] {
    fs::create_directories(f / "sub");
    WriteBytes(f / "Label", "x");
    WriteBytes(f / ".keep", "x");
  };
  // Taken before any call, so a chdir inside either function would show up in the final check.
  const fs::path current = fs::current_path();
  fill();
  EXPECT_TRUE(ResetFolder(f));
  EXPECT_EQ(Names(f), (std::set<std::string>{"sub", ".keep"}));
  // The folder is refilled so that ClearFolder starts from the same three entries ResetFolder saw.
  fill();
  EXPECT_FALSE(ClearFolder(f));  // the subfolder could not go
  EXPECT_EQ(Names(f), (std::set<std::string>{"sub", ".keep"}));
  // Emptying a folder never moves the process: relative paths keep their meaning.
  EXPECT_EQ(fs::current_path(), current);
}

// A file made read-only with mode 0444 survives while its writable neighbour is deleted, and the
// call reports false.
TEST_F(DesignerUtilsTest, ClearFolderKeepsReadOnlyFiles) {
  const fs::path f = work_ / "f";
  fs::create_directories(f);
  WriteBytes(f / "ro", "x");
  WriteBytes(f / "rw", "x");
  chmod((f / "ro").c_str(), 0444);
  EXPECT_FALSE(ClearFolder(f));
  EXPECT_EQ(Names(f), std::set<std::string>{"ro"});
}

// Only the last path level is created: with "no" missing, ResetFolder returns false. ClearFolder
// on a missing folder throws instead of returning false.
TEST_F(DesignerUtilsTest, ResetFolderCreatesOneLevel) {
  EXPECT_TRUE(ResetFolder(work_ / "new"));
  EXPECT_TRUE(fs::is_directory(work_ / "new"));
  EXPECT_FALSE(ResetFolder(work_ / "no" / "such"));
  EXPECT_THROW(ClearFolder(work_ / "missing"), std::system_error);
}

// The first read happens before any Systemini.ini exists and yields the built-in password of three
// lowercase letters. In the cases, section and key match without regard to case, an empty Pw gives
// an empty password rather than the built-in one, and a file without [Zip] falls back to the
// built-in password.
TEST_F(DesignerUtilsTest, ReadPackagePassword) {
  const std::string builtIn = ReadPackagePassword();
  ASSERT_EQ(builtIn.size(), 3u);
  for (char c : builtIn) EXPECT_TRUE(c >= 'a' && c <= 'z');
  struct Case {
    const char* ini;
    std::string password;
  } cases[] = {
      {"[Zip]\r\nPw=secret\r\n", "secret"},
      {"[zip]\r\npw=\r\n", ""},
      {"[Temple]\r\nViewMode=1\r\n", builtIn},
      {"", builtIn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    // Each case overwrites the same file, so no case depends on the one before it.
    WriteBytes(home_ / "Systemini.ini", c.ini);
    EXPECT_EQ(ReadPackagePassword(), c.password);
  }
}

// A Systemini.ini too large to read may name another password: it is said, and
// neither the built-in password is taken nor printLabel/ emptied for a package.
TEST_F(DesignerUtilsTest, ASettingsFileTooLargeIsSaidNotTakenForTheBuiltInPassword) {
  // [Zip] comes first, so the refusal rests on the file's total size and not on where the key
  // sits.
  std::string sections = "[Zip]\r\nPw=secret\r\n";
  for (int i = 0; i < 20002; ++i) sections += "[s]\r\n";
  WriteBytes(home_ / "Systemini.ini", sections);
  // If the package read emptied printLabel before refusing, "kept" would be gone at the end.
  fs::create_directories(home_ / "printLabel");
  WriteBytes(home_ / "printLabel" / "Label", "kept");
  // Both readers are wrapped the same way, so one loop checks that each throws runtime_error with
  // the same message.
  for (const auto& read : {std::function<void()>([] { ReadPackagePassword(); }),
                           std::function<void()>([&] { ReadTemplatePackage(work_ / "any.Lab"); })}) {
    try {
      read();
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
      // rfind(prefix, 0) == 0 is a starts-with test on a message that names the settings file's
      // path.
      EXPECT_EQ(std::string(e.what()).rfind("设置文件 " + (home_ / "Systemini.ini").string() + " 太大，没有读取：", 0), 0u)
          << e.what();
    }
  }
  EXPECT_EQ(ReadBytes(home_ / "printLabel" / "Label"), "kept");
}

TEST_F(DesignerUtilsTest, ErrorLogIsEmptiedPast102400Bytes) {
  const fs::path log = home_ / "TranErrLog.Log";
  WriteErrorLog("第一行");
  // The log is stored in the ANSI code page and converted back here. The tail " 第一行\r\n" is 1 + 9
  // + 2 = 12 UTF-8 bytes.
  std::string text = codepage::FromAnsi(ReadBytes(log));
  EXPECT_EQ(text.substr(text.size() - 12), " 第一行\r\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);

  // A log of exactly 102400 bytes is appended to, so the limit is strictly "more than".
  WriteBytes(log, std::string(102400, 'x'));
  WriteErrorLog("appended");
  EXPECT_EQ(ReadBytes(log).substr(0, 102400), std::string(102400, 'x'));

  // One byte more, and the log is emptied before the new line, so only a short entry ending in "
  // fresh\r\n" (8 bytes) remains.
  WriteBytes(log, std::string(102401, 'x'));
  WriteErrorLog("fresh");
  text = ReadBytes(log);
  EXPECT_LT(text.size(), 100u);
  EXPECT_EQ(text.substr(text.size() - 8), " fresh\r\n");
}

TEST_F(DesignerUtilsTest, ErrorLogThatCannotBeWrittenRaises) {
  // A write that fails surfaces as std::system_error and is not swallowed.
  fs::create_directories(home_ / "TranErrLog.Log");  // a folder where the file should be
  EXPECT_THROW(WriteErrorLog("x"), std::system_error);
}

namespace {

QImage Numbered(int w, int h) {
  // Red holds x, green holds y and alpha is opaque, so every pixel of an image up to 256 by 256
  // has a unique colour. A painted target pixel is one with nonzero alpha.
  QImage img(w, h, QImage::Format_ARGB32);
  for (int i = 0; i < w; ++i)
    for (int j = 0; j < h; ++j) img.setPixel(i, j, qRgb(i, j, 255));
  return img;
}

}  // namespace

// The expected place is computed independently: offset from the source centre with y flipped,
// turned in quarter steps (x, y) -> (-y, x), then flipped back about the target centre. For
// example, at 90 degrees, pixel (36,11) has offset (18,0), which becomes (0,18) and lands on
// (40,22).
TEST(RotateCanvas, RightAnglesMoveEveryPixelToItsExactPlace) {
  const int w = 37, h = 23;
  const QImage src = Numbered(w, h);
  const QPoint sc(18, 11);
  const QPoint tc(40, 40);
  for (int angle : {0, 90, 180, 270}) {
    SCOPED_TRACE(angle);
    QImage dst(80, 80, QImage::Format_ARGB32);
    dst.fill(Qt::transparent);
    RotateCanvas(src, sc, dst, angle, tc);
    int hit = 0;
    for (int i = 0; i < w; ++i)
      for (int j = 0; j < h; ++j) {
        const int dx = i - sc.x(), dy = sc.y() - j;  // y grows upwards
        int rx = dx, ry = dy;
        for (int k = 0; k < angle / 90; ++k) std::tie(rx, ry) = std::make_pair(-ry, rx);  // counter-clockwise
        ASSERT_EQ(dst.pixel(tc.x() + rx, tc.y() - ry), src.pixel(i, j)) << i << "," << j;
        ++hit;
      }
    int painted = 0;
    // The painted count equals the number of source pixels only if each one landed on its own
    // target pixel and nothing else was drawn.
    for (int x = 0; x < 80; ++x)
      for (int y = 0; y < 80; ++y) painted += qAlpha(dst.pixel(x, y)) != 0;
    EXPECT_EQ(painted, hit);  // no pixel hit twice
  }
}

TEST(RotateCanvas, NinetyDegreesAboutTheCorner) {
  const QImage src = Numbered(10, 6);
  QImage dst(40, 40, QImage::Format_ARGB32);
  dst.fill(Qt::transparent);
  // About the corner, the source's top row runs straight up from (15,20) and its left column runs
  // right along row 20.
  RotateCanvas(src, QPoint(0, 0), dst, 90, QPoint(15, 20));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(dst.pixel(15, 20 - i), src.pixel(i, 0)) << i;
  for (int j = 0; j < 6; ++j) EXPECT_EQ(dst.pixel(15 + j, 20), src.pixel(0, j)) << j;
}

// The mapping takes each source pixel to a single target pixel without filling gaps, so a
// 45-degree turn both merges pixels and leaves transparent gaps.
TEST(RotateCanvas, FortyFiveDegreesLeavesHolesAndCollisions) {
  const QImage src = Numbered(30, 30);
  QImage dst(60, 60, QImage::Format_ARGB32);
  dst.fill(Qt::transparent);
  RotateCanvas(src, QPoint(15, 15), dst, 45, QPoint(30, 30));
  EXPECT_EQ(dst.pixel(30, 30), src.pixel(15, 15));  // the centre lands on the target centre
  int painted = 0;
  for (int x = 0; x < 60; ++x)
    for (int y = 0; y < 60; ++y) painted += qAlpha(dst.pixel(x, y)) != 0;
  EXPECT_LT(painted, 30 * 30);  // several source pixels shared a target pixel
  int holes = 0;  // inside the turned square, within radius 10 of the centre
  for (int x = 20; x <= 40; ++x)
    for (int y = 20; y <= 40; ++y)
      if ((x - 30) * (x - 30) + (y - 30) * (y - 30) <= 100) holes += qAlpha(dst.pixel(x, y)) == 0;
  EXPECT_GT(holes, 0);
}

TEST(RotateCanvas, OneBitImagesKeepTheirColourIndex) {
  QImage src(8, 4, QImage::Format_Mono);
  src.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  src.fill(0);
  src.setPixel(7, 0, 1);
  QImage dst(4, 8, QImage::Format_Mono);
  dst.setColorTable(src.colorTable());
  dst.fill(0);
  RotateCanvas(src, QPoint(4, 2), dst, 90, QPoint(2, 4));
  // (7,0) is 3 right of and 2 above the centre; a quarter turn puts it 2 left of and
  // 3 above the target centre.
  int black = 0;
  // Index 1 is black, so summing the indices counts black pixels. Exactly one black pixel, found
  // at (0,1), matches the offsets worked out above.
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 8; ++y) black += dst.pixelIndex(x, y);
  EXPECT_EQ(black, 1);
  EXPECT_EQ(dst.pixelIndex(0, 1), 1);
}

TEST(ReadPrinterInfo, AsksTheCupsScheduler) {
  TempDir dir;
  // A scheduler is started in its own folder with one raw queue. Lookups of an unknown or empty
  // name return false rather than throwing.
  CupsServer cups(dir.path());
  cups.AddRawQueue("TSC_TTP_244", "socket://127.0.0.1:9");
  EXPECT_TRUE(ReadPrinterInfo("TSC_TTP_244"));
  EXPECT_FALSE(ReadPrinterInfo("NoSuchPrinter"));
  EXPECT_FALSE(ReadPrinterInfo(""));
}

TEST(RotateCanvas, OneBitImagesWithOtherColourTablesKeepTheirColours) {
  QImage src(4, 4, QImage::Format_Mono);
  src.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});  // index 1 is black here
  src.fill(0);
  src.setPixel(2, 1, 1);
  QImage dst(4, 4, QImage::Format_Mono);
  dst.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});  // and index 0 here
  dst.fill(1);
  // The tables are opposite, so copying raw indices would invert every pixel. The check passes
  // only when the colour itself is carried over.
  RotateCanvas(src, QPoint(2, 2), dst, 0, QPoint(2, 2));
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) EXPECT_EQ(qGray(dst.pixel(x, y)), x == 2 && y == 1 ? 0 : 255) << x << "," << y;
}
