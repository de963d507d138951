// Every symbology of a barcode item the whole way: the print job's TSPL, drawn by
// the TSPL renderer, read back by zbarimg; whole dots for every bar, space and
// module; a batch of a thousand library barcodes and ISBNs; and a value a
// symbology cannot carry refused before anything is sent.
#include "DesignerUtils.h"
#include "LabelFile.h"
#include "Process.h"
#include "TMyZip.h"
#include "TPrintLabelTsc.h"
#include "TempDir.h"
#include "TsplRenderer.h"
#include "Zbar.h"

#include <QTransform>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

// Code 39's check character: the sum of the characters' values modulo 43.
char Code39Check(const std::string& value) {
  static const std::string kChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
  size_t sum = 0;
  for (char c : value) sum += kChars.find(c);
  return kChars[sum % 43];
}

class Symbologies : public ::testing::Test {
 protected:
  Symbologies() : homeEnv_("TAGWRIGHT_HOME", home_.path().string()) {
    fs::create_symlink(std::string(TEST_BIN_DIR) + "/libtsclib.so", home_ / "libtsclib.so");
  }

  static TLabelRec Page(int32_t pdotmm, int32_t widthmm, int32_t heightmm, int32_t lcount = 1) {
    TLabelRec rec;
    rec.PageWidth = widthmm * lcount + (lcount - 1) * 2;
    rec.PageGap = 3;
    rec.LWidthmm = widthmm;
    rec.LHeightmm = heightmm;
    rec.LCount = lcount;
    rec.LRSpace = 2;
    rec.LShape = 1;
    rec.Direction = "F";
    rec.PDotMM = pdotmm;
    return rec;
  }

  static TViewRec Barcode(const std::string& codeType, const std::string& value, double left, double top,
                          double right, double bottom) {
    TViewRec v;
    v.ViewType = "TCodeView";
    v.Name = codeType.empty() ? "Code128" : codeType;
    v.FontSize = 4;
    v.BarWidth = 2;
    v.HaveCode = true;
    v.CodeType = codeType;
    v.Value = value;
    v.Leftmm = left, v.Topmm = top, v.Rightmm = right, v.Bottommm = bottom;
    return v;
  }

  // The template saved as a package, as the designer saves one.
  fs::path Package(TLabelRec rec) {
    rec.ControlCount = static_cast<int32_t>(rec.Views.size());
    const fs::path folder = work_ / "LabelTemp", package = work_ / "t.Lab";
    ResetFolder(folder);
    WriteLabelFile(folder / "Label", rec);
    EXPECT_TRUE(TMyZip().PackFolder(folder, package, ReadPackagePassword()));
    return package;
  }

  // The job that `labels` labels of the template send.
  std::string Job(const TLabelRec& rec, int labels) {
    const fs::path out = work_ / "out.prn";
    fs::remove(out);
    auto job = TPrintLabelTsc::Create("file:" + out.string());
    TLabelRec loaded;
    EXPECT_TRUE(job->LoadTemplate(Package(rec), loaded));
    job->BeginJob();
    for (int i = 0; i < labels; ++i) job->PrintNextLabel();
    job->EndJob();
    return ReadBytes(out);
  }

  TempDir home_, work_;
  ScopedEnv homeEnv_;
};

// The black dots of `image` with a white border of 40 dots, which zbarimg needs.
QImage Bordered(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
  return image.copy(box.adjusted(-40, -40, 40, 40)).convertToFormat(QImage::Format_Grayscale8);
}

// The runs of black and white dots along a line of an upright barcode, from its
// first black dot to its last.
std::vector<int> Runs(const QImage& upright, int y, bool across = true) {
  std::vector<int> runs;
  const int n = across ? upright.width() : upright.height();
  int last = -1;
  for (int i = 0; i < n; ++i) {
    const int dot = qGray(across ? upright.pixel(i, y) : upright.pixel(y, i)) < 128;
    if (runs.empty() && !dot) continue;
    if (dot == last) ++runs.back();
    else runs.push_back(1), last = dot;
  }
  if (!runs.empty() && !last) runs.pop_back();  // the white after the last bar
  return runs;
}

}  // namespace

// Each symbology at 203 and 300 dpi, turned each way, with and without its
// readable line: every barcode reads back as the value printed, and every bar,
// space and module is a whole number of dots: Code 128 and EAN-13 whole modules
// of BarWidth dots, Code 39 and Codabar narrow elements of BarWidth dots and wide
// ones of BarWidth x 2.5 (to whole dots), a QR code modules of BarWidth dots a side.
TEST_F(Symbologies, EachPrintsReadsBackAndKeepsToWholeDots) {
  struct Case {
    const char* name;
    std::string codeType, value200, value300;
    bool checkDigit;
    std::string read;  // what a reader reads of both values
  };
  const std::string qr = "https://opac.example.cn/书目?id=I247.5/123 图书馆藏书";
  const Case cases[] = {
      {"Code 128", "", "TW-0042/a", "TW-0042/a", false, "TW-0042/a"},
      {"Code 39", "39", "LIB-0042", "LIB-0042", false, "LIB-0042"},
      {"Code 39 with its check character", "39", "LIB 7.5", "LIB 7.5", true, std::string("LIB 7.5") + Code39Check("LIB 7.5")},
      {"Codabar", "CODA", "A31234000567894B", "C20417000012345D", false, ""},
      {"EAN-13 of an ISBN", "EAN13", "978730244729", "978-7-302-44729-0", false, "9787302447290"},
      {"QR code", "QR", qr, qr, false, qr},
  };
  std::vector<fs::path> pictures;
  std::string expected;
  for (const Case& c : cases)
    for (const int32_t dpm : {8, 12})
      for (const int32_t rotation : {0, 90, 180, 270})
        for (const bool readable : {false, true}) {
          SCOPED_TRACE(testing::Message() << c.name << " at " << dpm << " dots a mm, turned " << rotation
                                          << (readable ? ", readable" : ""));
          TLabelRec rec = Page(dpm, 100, 100);
          TViewRec code = Barcode(c.codeType, dpm == 8 ? c.value200 : c.value300, 50, 50, 80, 60);
          code.BarWidth = dpm == 8 ? 2 : 3;
          code.Rotation = rotation;
          code.HaveCode = readable;
          code.CheckDigit = c.checkDigit;
          code.QrLevel = dpm == 8 ? "L" : "H";
          rec.Views = {code};
          TsplRenderer renderer;
          const std::vector<QImage> labels = renderer.Render(Job(rec, 1), dpm);
          ASSERT_EQ(labels.size(), 1u);
          EXPECT_TRUE(renderer.warnings().empty()) << renderer.warnings().front();
          const QImage bordered = Bordered(labels[0]);
          pictures.push_back(work_ / ("code-" + std::to_string(pictures.size()) + ".png"));
          ASSERT_TRUE(bordered.save(QString::fromStdString(pictures.back().string())));
          expected += (c.read.empty() ? code.Value : c.read) + "\n";

          // Turned back upright (the printer turns the other way round from the
          // screen), the bars run from the top, and every line of them is the same.
          const int sent = rotation == 90 ? 270 : rotation == 270 ? 90 : rotation;
          const QImage upright = bordered.transformed(QTransform().rotate(-sent));
          const int n = code.BarWidth, wide = Round(n * 2.5);
          if (c.codeType == "QR") {
            for (int i = 40; i < upright.height() - 40; ++i)
              for (const bool across : {true, false})
                for (int run : Runs(upright, i, across)) ASSERT_EQ(run % n, 0) << "line " << i;
            continue;
          }
          const std::vector<int> runs = Runs(upright, 40 + 5);
          for (int y = 41; y < 40 + 10 * dpm; ++y)
            ASSERT_EQ(Runs(upright, y), runs) << "row " << y << " of the bars";
          std::set<int> widths(runs.begin(), runs.end());
          if (c.codeType == "39" || c.codeType == "CODA") {
            EXPECT_EQ(widths, (std::set<int>{n, wide}));
          } else {
            for (int w : widths) EXPECT_EQ(w % n, 0) << "a run of " << w << " dots";
          }
        }
  EXPECT_EQ(Zbarimg(pictures, kEverySymbology), expected);
}

namespace {

constexpr const char* kCodabarAndEan13 = "-Sdisable -Scodabar.enable -Sean13.enable";

// tagwright-cli on the packages of these tests.
class SymbologyBatches : public Symbologies {
 protected:
  ProcessResult Cli(std::vector<std::string> args) {
    return RunProcess(std::string(TEST_BIN_DIR) + "/tagwright-cli", args, {{"TAGWRIGHT_HOME", home_.path().string()}});
  }

  // Prints the package to a file with the options; the job, "" when none was sent.
  std::string Print(const fs::path& package, std::vector<std::string> options, ProcessResult* result = nullptr) {
    const fs::path out = work_ / "batch.prn";
    fs::remove(out);
    options.insert(options.begin(), {"print", package.string(), "--printer", "file:" + out.string()});
    const ProcessResult r = Cli(options);
    if (result) *result = r;
    else EXPECT_EQ(r.exitCode, 0) << r.err;
    return fs::exists(out) ? ReadBytes(out) : std::string();
  }

  // A spine label of a library's own barcode (Codabar) over the book's ISBN,
  // two labels of 50 x 30 mm a row at 203 dpi.
  static TLabelRec LibraryLabel() {
    TLabelRec rec = Page(8, 50, 30, 2);
    TViewRec item = Barcode("CODA", "A20417000000017B", 3, 2, 47, 12);
    item.Name = "条码";
    TViewRec isbn = Barcode("EAN13", "978-7-302-44729-0", 3, 16, 40, 24);
    isbn.Name = "ISBN";
    rec.Views = {item, isbn};
    return rec;
  }

  // Each label of a job of LibraryLabel() cut out and saved, in print order.
  std::vector<fs::path> Labels(const std::string& job, size_t count) {
    TsplRenderer renderer;
    const std::vector<QImage> rows = renderer.Render(job, 8);
    EXPECT_TRUE(renderer.warnings().empty()) << renderer.warnings().front();
    EXPECT_EQ(rows.size(), (count + 1) / 2);
    std::vector<fs::path> files;
    for (size_t i = 0; i < count && i / 2 < rows.size(); ++i) {
      files.push_back(work_ / ("label-" + std::to_string(i) + ".png"));
      // Saved uncompressed: a thousand of them are written for one reading.
      rows[i / 2].copy(static_cast<int>(i % 2) * 52 * 8, 0, 50 * 8, 30 * 8).save(QString::fromStdString(files.back().string()), "PNG", 100);
    }
    return files;
  }
};

}  // namespace

// A thousand rows of a library's item barcodes (Codabar, every start and stop
// character) and ISBNs (typed with hyphens, without them, or without their check
// digit) print, and every label reads back as its own row.
TEST_F(SymbologyBatches, AThousandRowsOfLibraryBarcodesAndIsbnsReadBackRowByRow) {
  std::string csv = "条码,ISBN\r\n";
  std::vector<std::vector<std::string>> expected;
  for (int i = 0; i < 1000; ++i) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "20417%08d%d", 40000 + i * 37, i % 10);
    const std::string item = std::string(1, "ABCD"[i % 4]) + digits + "DCBA"[i % 3];
    char base[13];
    std::snprintf(base, sizeof base, "978730%06d", 244729 + i);
    const std::string ean = base + std::string(1, TSymbology::Ean13CheckDigit(base));
    const std::string typed = i % 3 == 0   ? ean.substr(0, 3) + "-" + ean.substr(3, 1) + "-" + ean.substr(4, 3) + "-" +
                                                 ean.substr(7, 5) + "-" + ean.substr(12)
                              : i % 3 == 1 ? ean
                                           : std::string(base);
    csv += item + "," + typed + "\r\n";
    expected.push_back({"Codabar:" + item, "EAN-13:" + ean});
  }
  WriteBytes(work_ / "books.csv", csv);
  const std::vector<fs::path> labels = Labels(Print(Package(LibraryLabel()), {"--data", (work_ / "books.csv").string()}), 1000);
  ASSERT_EQ(labels.size(), 1000u);
  std::map<fs::path, std::vector<std::string>> read = ZbarimgByPicture(labels, kCodabarAndEan13);
  for (size_t i = 0; i < labels.size(); ++i) {
    std::vector<std::string>& symbols = read[labels[i]];
    std::sort(symbols.begin(), symbols.end());
    EXPECT_EQ(symbols, expected[i]) << "row " << i + 2;
  }
}

// A running number on an ISBN counts on the digits before its check digit, and
// every label gets its own check digit.
TEST_F(SymbologyBatches, AnIsbnRunningNumberGetsANewCheckDigitOnEveryLabel) {
  const std::vector<fs::path> labels =
      Labels(Print(Package(LibraryLabel()), {"--serial", "ISBN=978-7-302-44729-0", "--serial", "条码=C20417000000990D",
                                              "--count", "6"}),
             6);
  const std::map<fs::path, std::vector<std::string>> read = ZbarimgByPicture(labels, kCodabarAndEan13);
  const char* isbns[] = {"9787302447290", "9787302447306", "9787302447313",
                         "9787302447320", "9787302447337", "9787302447344"};
  for (size_t i = 0; i < labels.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<std::string> symbols = read.at(labels[i]);
    std::sort(symbols.begin(), symbols.end());
    EXPECT_EQ(symbols, (std::vector<std::string>{"Codabar:C20417000000" + std::to_string(990 + i) + "D",
                                                 std::string("EAN-13:") + isbns[i]}));
  }
}

// A value its symbology cannot carry is refused for the same reason in the
// template (before the port opens) and in a row of a data file (naming the row
// and column), and nothing is sent either way.
TEST_F(SymbologyBatches, AValueTheSymbologyCannotCarryIsRefusedAlikeAndNothingIsSent) {
  struct Case {
    const char* name;
    std::string codeType, value;
    std::string reason;
  } cases[] = {
      {"Codabar without its start and stop", "CODA", "31234000567894", "Codabar 条码应以起止符 A、B、C 或 D 开头并结尾：“31234000567894”"},
      {"Codabar with a letter inside", "CODA", "A3123X4B", "Codabar 条码的起止符之间只能含数字和 - $ : / . + 符号，不能含“X”"},
      {"Code 39 in small letters", "39", "lib-1", "Code 39 条码只能含数字、大写字母 A–Z、空格和 - . 符号，不能含“l”"},
      {"Code 39 with a full-ASCII shift", "39", "A$B", "Code 39 条码只能含数字、大写字母 A–Z、空格和 - . 符号，不能含“$”：“A$B”"},
      {"Code 39 in Chinese", "39", "书07", "Code 39 条码只能含数字、大写字母 A–Z、空格和 - . 符号，不能含“书”：“书07”"},
      {"EAN-13 with a wrong check digit", "EAN13", "978-7-302-44729-1", "EAN-13 条码的校验位应为 0，不是 1：“978-7-302-44729-1”"},
      {"EAN-13 of an ISBN-10", "EAN13", "7-302-44729-1", "EAN-13 条码应为 12 位数字（校验位自动算出）或连校验位 13 位，这里是 10 位"},
      {"EAN-13 with letters", "EAN13", "ISBN9787302447290", "EAN-13 条码只能含数字（ISBN 中的连字符 - 会被去掉），不能含“I”"},
      {"Code 128 in Chinese", "", "书07", "Code 128 条码只能含 ASCII 字母、数字和符号：“书07”"},
      {"a QR code too long for its level", "QR", std::string(2400, 'x'), "QR 码内容太长：2400 字节，纠错等级 M 最多 2331 字节"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLabelRec rec = Page(12, 60, 40);
    TViewRec code = Barcode(c.codeType, c.value, 2, 2, 50, 12);
    code.Name = "书号";
    rec.Views = {code};
    ProcessResult r;
    EXPECT_EQ(Print(Package(rec), {"--count", "3"}, &r), "") << "sent";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("条码“书号”无法打印：" + c.reason), std::string::npos) << r.err;

    code.Value = "";
    rec.Views = {code};
    WriteBytes(work_ / "rows.csv", "书号\n" + c.value + "\n");
    EXPECT_EQ(Print(Package(rec), {"--data", (work_ / "rows.csv").string()}, &r), "") << "sent";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("第 2 行第 1 列（书号）：" + c.reason), std::string::npos) << r.err;
  }
}

// What a barcode item's settings say is checked before the port opens too.
TEST_F(Symbologies, SettingsThePrinterCannotTakeAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::function<void(TViewRec&)> change;
    std::string reason;
  } cases[] = {
      {"a symbology of a later version", [](TViewRec& v) { v.CodeType = "PDF417"; },
       "条码类型 CodeType“PDF417”未知，应为 39、CODA、EAN13、QR（不写为 Code 128）"},
      {"a ratio past 3:1", [](TViewRec& v) { v.CodeType = "39", v.Value = "A1", v.WideRatio = 350; },
       "宽窄比 WideRatio 应为 200 到 300（2:1 到 3:1）：350"},
      {"a ratio under 2:1", [](TViewRec& v) { v.CodeType = "CODA", v.Value = "A1B", v.WideRatio = 150; },
       "宽窄比 WideRatio 应为 200 到 300（2:1 到 3:1）：150"},
      {"a level QR codes have not", [](TViewRec& v) { v.CodeType = "QR", v.QrLevel = "X"; },
       "QR 码纠错等级 QrLevel 应为 L、M、Q 或 H：X"},
      {"QR modules wider than the printer draws", [](TViewRec& v) { v.CodeType = "QR", v.BarWidth = 11; },
       "模块宽度应为 1 点到 10 点：11"},
      {"EAN-13 bars wider than the dialog allows", [](TViewRec& v) { v.CodeType = "EAN13", v.Value = "978730244729", v.BarWidth = 12; },
       "条宽应为 1 点到 10 点：12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLabelRec rec = Page(12, 60, 40);
    TViewRec code = Barcode("", "LIB", 2, 2, 50, 12);
    code.Name = "书号";
    c.change(code);
    rec.Views = {code};
    auto job = TPrintLabelTsc::Create("file:" + (work_ / "refused.prn").string());
    TLabelRec loaded;
    ASSERT_TRUE(job->LoadTemplate(Package(rec), loaded));
    try {
      job->BeginJob();
      ADD_FAILURE() << "printed";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "条码“书号”无法打印：" + c.reason + "；没有打印任何内容");
    }
    EXPECT_FALSE(fs::exists(work_ / "refused.prn"));
  }
}
