// Small hostile inputs that once took gigabytes or minutes: each is generated here,
// given to tagwright-cli (or shelfsync) as a user would, and the program runs under a bound on its
// memory and processor time (kMemoryMb, kCpuSeconds; see docs/DESIGN.md). It must
// refuse the input with a clear message well inside the bounds; a program that
// reached a bound is killed and fails the expectation on its exit status and message.
#include "DesignerUtils.h"
#include "HandMadePackage.h"
#include "LabelFile.h"
#include "Process.h"
#include "RunLengthBmp.h"
#include "ShelfsyncHome.h"
#include "TCsvTable.h"
#include "TMyZip.h"
#include "TempDir.h"
#include "TsplRenderer.h"

#include <QImage>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

constexpr size_t kMemoryMb = 512;
constexpr int kCpuSeconds = 60;

class HostileInput : public ::testing::Test {
 protected:
  ProcessResult Cli(const std::vector<std::string>& args) {
    return RunProcess(std::string(TEST_BIN_DIR) + "/tagwright-cli", args,
                      ProcessOptions{{{"TAGWRIGHT_HOME", home_.path().string()}}, {}, kMemoryMb, kCpuSeconds});
  }

  // A package of the settings file `label` and the given pictures, with the
  // package password tagwright-cli uses.
  fs::path Package(const std::string& name, const TLabelRec& rec, const std::map<std::string, QImage>& pictures = {}) {
    const fs::path folder = work_ / (name + "-folder");
    fs::create_directories(folder);
    TLabelRec r = rec;
    r.ControlCount = static_cast<int32_t>(r.Views.size());
    WriteLabelFile(folder / "Label", r);
    for (const auto& [file, image] : pictures) image.save(QString::fromStdString((folder / file).string()), "BMP");
    const fs::path package = work_ / (name + ".Lab");
    TMyZip().PackFolder(folder, package, ReadPackagePassword());
    return package;
  }

  static TLabelRec Paper() {
    TLabelRec rec;
    rec.PageWidth = 110;
    rec.LWidthmm = 100;
    rec.LHeightmm = 25;
    rec.LCount = 1;
    rec.PDotMM = 12;
    return rec;
  }

  TempDir home_, work_;
  ScopedEnv env_{"TAGWRIGHT_HOME", home_.path().string()};
};

// `lines` lines of "k=v": five bytes each, which the settings reader once kept as
// about a hundred.
std::string KeyLines(size_t lines) {
  std::string text;
  text.reserve(lines * 5);
  for (size_t i = 0; i < lines; ++i) text += "k=v\r\n";
  return text;
}

}  // namespace

// The settings reader keeps what a template can hold: a "Label" of ten million
// lines, or a package header of as many, is refused as not a template.
TEST_F(HostileInput, SettingsFileAndPackageHeaderOfMillionsOfLines) {
  const std::string lines = KeyLines(10'000'000);
  const std::string password = ReadPackagePassword();
  WriteBytes(work_ / "label.Lab", HandMadePackage("[LabelRec]\r\n" + lines,
                                                  "[List]\r\nFileCount=1\r\nPassWord=" + password + "\r\n[1]\r\n"
                                                  "FileName=Label\r\nFileSize=" +
                                                      std::to_string(12 + lines.size()) + "\r\n"));
  WriteBytes(work_ / "header.Lab",
             HandMadePackage("", "[List]\r\nFileCount=0\r\nPassWord=" + password + "\r\n[x]\r\n" + lines));
  struct Case {
    const char* package;
    const char* inError;
  } cases[] = {
      {"label.Lab", "设置文件 Label 太大，不是标签模版"},
      {"header.Lab", "超过上限"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.package);
    const ProcessResult r = Cli({"show", (work_ / c.package).string()});
    EXPECT_EQ(r.exitCode, 1) << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.rfind("tagwright-cli show: 标签模版错误：", 0), 0u) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err.substr(0, 2000);
  }
}

// The programs' own settings files are bounded as the template settings file is:
// Systemini.ini, which tagwright-cli reads for the package password, and
// DataSet.ini, which shelfsync --status reads for the database. 33 MB of sections
// once took 2.4 GB; 16 MB of them pass the size bound and stop at the sections'.
// Each is refused, named, and the password is not guessed; at the bound the file
// is read.
TEST_F(HostileInput, SettingsFilesOfMillionsOfSections) {
  // `head`, a section with its keys, then blank sections up to `n` in all.
  const auto sections = [](const std::string& head, size_t n) {
    std::string text = head;
    text.reserve(text.size() + n * 5);
    for (size_t i = 1; i < n; ++i) text += "[s]\r\n";
    return text;
  };
  const fs::path package = Package("sample", Paper());
  ShelfsyncHome shelfsync;
  struct Case {
    const char* name;
    size_t sections;
    bool tooManyBytes, refused;
  } cases[] = {
      {"33 MB", 6'900'000, true, true},
      {"16 MB", 3'200'000, false, true},
      {"one section more than a template holds", 20'003, false, true},
      {"as many as a template holds", 20'002, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path systemIni = home_ / "Systemini.ini", dataSetIni = shelfsync / "DataSet.ini";
    const std::string system = sections("[Zip]\r\nPw=branch\r\n", c.sections);
    const std::string dataSet = sections("[Connection]\r\nProvider=SQLite\r\nDataBase Name=none.db\r\n", c.sections);
    WriteBytes(systemIni, system);
    WriteBytes(dataSetIni, dataSet);
    const ProcessResult show = Cli({"show", package.string()});
    const ProcessResult status =
        RunProcess(std::string(TEST_BIN_DIR) + "/shelfsync", {"--status"},
                   ProcessOptions{{{"SHELFSYNC_HOME", shelfsync.path().string()}}, {}, kMemoryMb, kCpuSeconds});
    EXPECT_EQ(show.exitCode, 1) << show.err.substr(0, 2000);
    EXPECT_EQ(status.exitCode, 1) << status.err.substr(0, 2000);
    if (!c.refused) {
      // Read: the password it names is not the one the package was made with, and
      // the database it names is not there.
      EXPECT_NE(show.err.find("文件密码错误"), std::string::npos) << show.err.substr(0, 2000);
      EXPECT_NE(status.out.find("数据库：未连接（数据库文件 " + (shelfsync / "none.db").string() + " 不存在）"),
                std::string::npos)
          << status.out.substr(0, 2000);
      continue;
    }
    const auto why = [&](const std::string& text) {
      return c.tooManyBytes ? "文件有 " + std::to_string(text.size()) + " 字节，超过上限 16777216 字节"
                            : std::string("节数超过上限 20002");
    };
    EXPECT_EQ(show.err, "tagwright-cli show: 设置文件 " + systemIni.string() + " 太大，没有读取：" + why(system) + "\n");
    EXPECT_EQ(status.out.rfind("数据库：未连接（设置文件 " + dataSetIni.string() + " 太大，没有读取：" + why(dataSet) + "）\n", 0),
              0u)
        << status.out.substr(0, 2000) << status.err.substr(0, 2000);
  }
}

// A print job is bounded before anything is sent: three hundred texts of twenty
// "W" at 250 points make a label of gigabytes, and a picture of 1365 x 1365 mm a
// bitmap of minutes; both are refused and no print file is written.
TEST_F(HostileInput, PrintJobsTooLargeForAnyLabel) {
  TLabelRec texts = Paper();
  for (int i = 0; i < 300; ++i) {
    TViewRec v;
    v.ViewType = "TTextView";
    v.Name = "Text" + std::to_string(i);
    v.Leftmm = 1;
    v.Topmm = 1;
    v.Rightmm = 50;
    v.Bottommm = 10;
    v.FontSize = 250;
    v.Value = std::string(20, 'W');
    texts.Views.push_back(v);
  }
  TLabelRec picture = Paper();
  TViewRec v;
  v.ViewType = "TPicView";
  v.Name = "Logo";
  v.PicFile = "Logo.Bmp";
  v.Rightmm = 1365;
  v.Bottommm = 1365;
  picture.Views.push_back(v);
  QImage logo(8, 8, QImage::Format_Mono);
  logo.fill(0);

  struct Case {
    fs::path package;
    const char* inError;
  } cases[] = {
      {Package("texts", texts), "标签内容太大"},
      {Package("picture", picture, {{"Logo.Bmp", logo}}), "图片“Logo”比纸张大：1365 × 1365 mm，纸张 110 × 25 mm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.package.string());
    const fs::path out = work_ / "out.prn";
    const ProcessResult r = Cli({"print", c.package.string(), "--printer", "file:" + out.string()});
    EXPECT_EQ(r.exitCode, 1) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err.substr(0, 2000);
    EXPECT_FALSE(fs::exists(out)) << "nothing is sent";
  }
}

// A data file is read whole and checked before a label is printed, within the
// bounds of TCsvTable: its bytes, its rows of labels (the header not counted), the
// fields of one row and of all rows. Each bound is shown at its limit, where the
// file is read to its last row (whose value the template cannot print, so nothing
// is sent), and one past it, where the file is refused. The last two are files
// that took gigabytes: 64 MB of commas, a million rows of 63 commas.
TEST_F(HostileInput, DataFilesAtAndPastTheirBounds) {
  TLabelRec rec = Paper();
  for (int i = 0; i < 11; ++i) {
    TViewRec v;
    v.ViewType = "TTextView";
    v.Name = "T" + std::to_string(i);
    v.Leftmm = i;
    v.Rightmm = i + 1;
    v.Bottommm = 5;
    v.FontSize = 9;
    v.Value = "a";
    rec.Views.push_back(v);
  }
  const fs::path package = Package("texts", rec);
  // A header naming `columns` items, then `rows` rows of "a" in every field; the
  // last row's first value is one no printer can print when `badLast`.
  const auto table = [](size_t columns, size_t rows, bool badLast) {
    std::string header, row;
    for (size_t i = 0; i < columns; ++i) {
      header += (i ? ",T" : "T") + std::to_string(i);
      row += i ? ",a" : "a";
    }
    std::string text = header + "\n";
    text.reserve(text.size() + (row.size() + 1) * rows + 8);
    for (size_t i = 0; i + 1 < rows; ++i) text += row + "\n";
    text += (badLast ? "\xF0\x9F\x98\x80" + row.substr(1) : row) + "\n";
    return text;
  };
  const std::string unprintable = "第 1 列（T0）：文字中有 GBK（CP936）无法表示";
  std::string longField = "T0\n\"";
  longField.append(TCsvTable::kMaxBytes - longField.size() - 6, 'a');
  longField += "\xF0\x9F\x98\x80\"\n";
  std::string wideHeader;
  for (size_t i = 0; i < TCsvTable::kMaxColumns; ++i) wideHeader += (i ? ",T" : "T") + std::to_string(i);
  std::string commaRows(63, ',');
  commaRows.reserve(64 * 1'000'001);
  for (int i = 0; i < 1'000'000; ++i) commaRows += "\n" + std::string(63, ',');

  struct Case {
    const char* name;
    std::string bytes;
    std::string inError;
  } cases[] = {
      {"bytes at the limit", longField, "第 2 行" + unprintable},
      {"bytes past it", longField + "\n", "超过 64 MB，不是标签数据"},
      {"rows at the limit", table(1, TCsvTable::kMaxRows, true), "第 1000001 行" + unprintable},
      {"rows past it", table(1, TCsvTable::kMaxRows + 1, false), "的数据超过 1000000 行（第 1000002 行，标题行不计）"},
      {"fields at the limit", table(10, TCsvTable::kMaxRows, true), "第 1000001 行" + unprintable},
      {"fields past it", table(11, 909'091, false), "的数据超过 10000000 个字段（第 909092 行）"},
      {"fields of a row at the limit", wideHeader + "\n", "第 1 行第 12 列：模板中没有名为“T11”的组件"},
      {"fields of a row past it", wideHeader + ",T\n", "第 1 行超过 10000 个字段"},
      {"64 MB of commas", std::string(TCsvTable::kMaxBytes, ','), "第 1 行超过 10000 个字段"},
      {"a million rows of 63 commas", commaRows, "的数据超过 10000000 个字段（第 156252 行）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = work_ / "data.csv", out = work_ / "out.prn";
    WriteBytes(data, c.bytes);
    const ProcessResult r =
        Cli({"print", package.string(), "--printer", "file:" + out.string(), "--data", data.string()});
    EXPECT_EQ(r.exitCode, 1) << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.rfind("tagwright-cli print: 数据文件“", 0), 0u) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err.substr(0, 2000);
    EXPECT_FALSE(fs::exists(out)) << "nothing is sent";
  }
}

// Items that cannot be printed fail the job with their names, before anything is
// sent, where they once went missing from labels of a job that passed with exit 0
// and nothing on stderr: barcodes of bars 0 and -3 dots wide or turned 45°, texts
// of 300 points or turned 45° or of 40,000 characters, and a data file whose one
// text field is 60 MB (that job took 904 MB). A template whose labels add nothing
// to the job is bounded by the job's work, not by --count. A picture at the
// largest allowed size, turned a quarter, prints within the bounds (it took 74 s
// when it was turned dot by dot with trigonometry); a tenth of a millimetre more
// is refused.
TEST_F(HostileInput, PrintJobsWhoseItemsCannotBePrintedOrThatNeverEnd) {
  const auto item = [](const char* type, const char* name) {
    TViewRec v;
    v.ViewType = type;
    v.Name = name;
    v.Leftmm = 1;
    v.Topmm = 1;
    v.Rightmm = 60;
    v.Bottommm = 12;
    v.FontSize = 9;
    v.BarWidth = 2;
    v.Value = "1234";
    return v;
  };
  const auto with = [&](TViewRec v) {
    TLabelRec rec = Paper();
    rec.Views = {item("TCodeView", "Good"), v};
    return rec;
  };
  TViewRec v = item("TCodeView", "Code");
  v.BarWidth = 0;
  const TLabelRec bars0 = with(v);
  v.BarWidth = -3;
  const TLabelRec barsMinus3 = with(v);
  v.BarWidth = 2, v.Rotation = 45;
  const TLabelRec codeTurned = with(v);
  v = item("TTextView", "Title");
  v.FontSize = 300;
  const TLabelRec text300 = with(v);
  v.FontSize = 9, v.Rotation = 45;
  const TLabelRec textTurned = with(v);
  v.Rotation = 0, v.Value = std::string(40000, 'W');
  const TLabelRec longText = with(v);
  v.Value = "书名";
  const TLabelRec bound = with(v);
  std::string csv = "Title\r\n";
  csv.append(size_t{60} << 20, 'W');
  csv += "\r\n";
  WriteBytes(work_ / "huge-field.csv", csv);
  // Blank texts draw nothing, and no row of this paper is ever full.
  TLabelRec nothing = Paper();
  nothing.LCount = 1'000'000;
  for (int i = 0; i < 3; ++i) nothing.Views.push_back(item("TTextView", "Blank"));
  for (TViewRec& blank : nothing.Views) blank.Value.clear();
  // The largest picture: 1000 x 300 mm at 12 dots a millimetre is kMaxPictureDots,
  // on a paper of 300 x 1000 mm that it fits turned.
  const auto largest = [&](double length) {
    TLabelRec rec = Paper();
    rec.PageWidth = rec.LWidthmm = 300;
    rec.LHeightmm = 1000;
    TViewRec p = item("TPicView", "Logo");
    p.Leftmm = 0, p.Topmm = 300, p.Rightmm = length, p.Bottommm = 600;
    p.Rotation = 90;
    p.PicFile = "Logo.Bmp";
    rec.Views = {p};
    return rec;
  };
  QImage logo(64, 64, QImage::Format_Mono);
  logo.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  logo.fill(1);
  for (int i = 0; i < 64; ++i) logo.setPixel(i, i / 2, 0);

  struct Case {
    const char* what;
    fs::path package;
    std::vector<std::string> more;
    const char* inError;  // empty: printed
  } cases[] = {
      {"bars of 0 dots", Package("bars0", bars0), {}, "条码“Code”无法打印：条宽应为 1 点或更宽：0"},
      {"bars of -3 dots", Package("bars-3", barsMinus3), {}, "条码“Code”无法打印：条宽应为 1 点或更宽：-3"},
      {"barcode turned 45", Package("code45", codeTurned), {}, "条码“Code”无法打印：旋转角度只能是 0、90、180 或 270 度：45"},
      {"text of 300 points", Package("text300", text300), {}, "文字“Title”无法打印：文字高度超出范围"},
      {"text turned 45", Package("text45", textTurned), {}, "文字“Title”无法打印：旋转角度只能是 0、90、180 或 270 度：45"},
      {"text of 40,000 characters", Package("long", longText), {}, "文字“Title”无法打印：文字太大"},
      {"a data field of 60 MB", Package("bound", bound), {"--data", (work_ / "huge-field.csv").string()},
       "文字“Title”无法打印："},
      {"labels that add nothing", Package("nothing", nothing), {"--count", "2147483647"}, "打印任务太大："},
      {"the largest picture turned", Package("largest", largest(1000), {{"Logo.Bmp", logo}}), {}, ""},
      {"a tenth of a millimetre more", Package("larger", largest(1000.1), {{"Logo.Bmp", logo}}), {},
       "图片“Logo”比纸张大：1000.1 × 300 mm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = work_ / "out.prn";
    fs::remove(out);
    std::vector<std::string> args = {"print", c.package.string(), "--printer", "file:" + out.string()};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const ProcessResult r = Cli(args);
    if (!*c.inError) {
      EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);
      const std::string job = ReadBytes(out);
      EXPECT_NE(job.find("DOWNLOAD \"Pic.Bmp\","), std::string::npos);
      EXPECT_NE(job.find("PRINT 1,1"), std::string::npos);
      continue;
    }
    EXPECT_EQ(r.exitCode, 1) << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.rfind("tagwright-cli print: ", 0), 0u) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err.substr(0, 2000);
    EXPECT_FALSE(fs::exists(out)) << "nothing is sent";
  }
}

// The preview keeps its memory and work to the label: a stream of a hundred tiny
// BMPs that each declare 11000 x 2800 pixels, one of fifty barcodes of megadots
// each (2 KB that took 22 s of the fuzz build), one of a hundred barcodes that each
// fit the largest label, and one of millions of lines that
// are not TSPL, end with an error naming the line.
TEST_F(HostileInput, PreviewOfStreamsThatAreMostlyNotLabels) {
  std::string pictures = "SIZE 110 mm,25 mm\r\nCLS\r\n";
  const std::string bmp = RunLengthBmp(11000, 2800);
  for (int i = 0; i < 100; ++i) {
    const std::string name = "P" + std::to_string(i) + ".BMP";
    pictures += "DOWNLOAD \"" + name + "\"," + std::to_string(bmp.size()) + "," + bmp + "\r\nPUTBMP 0,0,\"" + name + "\"\r\n";
  }
  pictures += "PRINT 1\r\n";
  WriteBytes(work_ / "pictures.prn", pictures);
  std::string noise = "SIZE 110 mm,25 mm\r\nCLS\r\n";
  noise.reserve(24'000'100);
  for (int i = 0; i < 8'000'000; ++i) noise += "x\r\n";
  noise += "PRINT 1\r\n";
  WriteBytes(work_ / "noise.prn", noise);
  std::string barcodes = "SIZE 110 mm,25 mm\r\nCLS\r\n";
  for (int i = 0; i < 50; ++i) barcodes += "BARCODE 0,0,\"128\",6000,1,0,40,40,\"ABCDEFGH\"\r\n";
  barcodes += "PRINT 1\r\n";
  WriteBytes(work_ / "barcodes.prn", barcodes);
  // Each of these fits the largest label (16 M dots of zint's bitmap); a hundred of
  // them, 4 KB, took 15 s of a debug build before the stream had a bound.
  std::string large = "SIZE 300 mm,1000 mm\r\nCLS\r\n";
  for (int i = 0; i < 100; ++i) large += "BARCODE 0,0,\"128\",5000,0,0,50,50,\"A\"\r\n";
  large += "PRINT 1\r\n";
  WriteBytes(work_ / "large-barcodes.prn", large);
  // Each of these is a QR code of 177 x 177 modules that zint takes 5 ms to encode,
  // whatever its dots: 3 MB of them would keep the preview busy for a minute.
  std::string qr = "SIZE 110 mm,25 mm\r\nCLS\r\n";
  for (int i = 0; i < 12000; ++i) qr += "QRCODE 0,0,L,1,A,0,M2,\"" + std::string(2900, 'q') + "\"\r\n";
  qr += "PRINT 1\r\n";
  WriteBytes(work_ / "qr-codes.prn", qr);
  struct Case {
    const char* stream;
    const char* inError;
  } cases[] = {
      {"pictures.prn", "第 4 行：PUTBMP 图片“P0.BMP”太大：11000 × 2800 点"},
      {"barcodes.prn", "第 3 行：BARCODE 条码比纸张大"},
      {"large-barcodes.prn", "BARCODE 条码总量超过 1024 M 点"},
      {"qr-codes.prn", "第 1074 行：QRCODE 二维码总量超过 32 M 个模块"},
      {"noise.prn", "这不是 TSPL 打印数据"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    const ProcessResult r = Cli({"render", (work_ / c.stream).string(), "--out", (work_ / "png").string()});
    EXPECT_EQ(r.exitCode, 1) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err.substr(0, 2000);
  }
}

// The preview's work is bounded as well as its memory: every dot a command clears,
// fills, draws or packs is counted against TsplRenderer::kMaxStreamDots. A label
// of 1024 x 1024 dots makes the count exact: SIZE, a PRINT and 16382 CLS are the
// whole budget and render; one CLS more is refused on its line. Then the streams
// that took minutes: 10,000 CLS (77 s) and 2,000 BARs (23 s) on the largest label,
// and 12 MB of CLS on a small one (more than ten minutes).
TEST_F(HostileInput, PreviewWorkAtAndPastItsBound) {
  const auto stream = [](const std::string& head, const std::string& line, size_t times) {
    std::string text = head;
    text.reserve(head.size() + line.size() * times);
    for (size_t i = 0; i < times; ++i) text += line;
    return text;
  };
  const size_t budget = static_cast<size_t>(TsplRenderer::kMaxStreamDots >> 20);  // labels of 1 M dots
  const std::string small = "SIZE 1024 dot,1024 dot\r\nPRINT 1\r\n";
  const std::string largest = "SIZE 300 mm,1000 mm\r\n";
  struct Case {
    const char* name;
    std::string tspl;
    const char* inError;  // empty: rendered
  } cases[] = {
      {"at the limit", stream(small, "CLS\r\n", budget - 2), ""},
      {"past it", stream(small, "CLS\r\n", budget - 1), "第 16385 行：CLS 绘图总量超过 16384 M 点"},
      {"10,000 CLS", stream(largest, "CLS\r\n", 10'000), "CLS 绘图总量超过 16384 M 点"},
      {"2,000 BARs", stream(largest + "CLS\r\n", "BAR 0,0,3600,12000\r\n", 2'000), "BAR 绘图总量超过 16384 M 点"},
      {"12 MB of CLS", stream("SIZE 110 mm,25 mm\r\n", "CLS\r\nCLS\r\n", 1'200'000), "CLS 绘图总量超过 16384 M 点"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path png = work_ / "png";
    fs::remove_all(png);
    WriteBytes(work_ / "work.prn", c.tspl);
    const ProcessResult r = Cli({"render", (work_ / "work.prn").string(), "--out", png.string()});
    if (*c.inError) {
      EXPECT_EQ(r.exitCode, 1) << r.err.substr(0, 2000);
      EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err.substr(0, 2000);
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);
      EXPECT_TRUE(fs::exists(png / "label-0001.png"));
    }
  }
}

// The designer opening small templates that once took minutes or gigabytes, under
// the same bounds: each opens, is painted whole, and an item too large for the page
// is named.
TEST_F(HostileInput, TheDesignerOpensSmallTemplatesOfHugeOrManyItems) {
  const auto view = [](const char* type, double left, double top, double right, double bottom) {
    TViewRec v;
    v.ViewType = type, v.Leftmm = left, v.Topmm = top, v.Rightmm = right, v.Bottommm = bottom;
    return v;
  };
  struct Case {
    const char* Name;
    TLabelRec Rec;
    std::map<std::string, QImage> Pictures;
    const char* Said;  // a piece of what the window says; empty: nothing
  };
  std::vector<Case> cases;
  {
    // 40 items as large as the paper, each turned: once drawn dot by dot with
    // trigonometry at every paint.
    TLabelRec rec = Paper();
    for (int i = 0; i < 40; ++i) {
      TViewRec v = view("TPicView", 0, 0, 100, 25);
      v.Rotation = 90 * (1 + i % 3);
      rec.Views.push_back(v);
    }
    cases.push_back({"turned", rec, {}, ""});
  }
  {
    // 70 items of a kilometre, barcodes, texts and pictures.
    TLabelRec rec = Paper();
    const char* types[] = {"TCodeView", "TTextView", "TPicView"};
    for (int i = 0; i < 70; ++i) {
      TViewRec v = view(types[i % 3], -1e6, -1e6, 1e6, 1e6);
      v.Name = "Big" + std::to_string(i);
      v.Value = "X";
      v.BarWidth = 2;
      rec.Views.push_back(v);
    }
    cases.push_back({"huge", rec, {}, "组件 Big0、Big1、Big2"});
  }
  {
    // Texts of 300 characters at 64 points.
    TLabelRec rec = Paper();
    for (int i = 0; i < 12; ++i) {
      TViewRec v = view("TTextView", 1, 1, 2, 2);
      v.FontSize = 64;
      v.Value = std::string(300, 'W');
      rec.Views.push_back(v);
    }
    cases.push_back({"long texts", rec, {}, ""});
  }
  {
    // One picture of 30 megapixels shown by 24 items.
    TLabelRec rec = Paper();
    for (int i = 0; i < 24; ++i) {
      TViewRec v = view("TPicView", i, 1, i + 20, 20);
      v.PicFile = "big.Bmp";
      rec.Views.push_back(v);
    }
    QImage big(6000, 5000, QImage::Format_Mono);
    big.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    big.fill(1);
    cases.push_back({"shared picture", rec, {{"big.Bmp", big}}, ""});
  }
  {
    // 10,000 small texts: as many records as a template may hold.
    TLabelRec rec = Paper();
    for (int i = 0; i < 10'000; ++i) {
      TViewRec v = view("TTextView", i % 100, i / 400, i % 100 + 1, i / 400 + 1);
      v.FontSize = 4;
      v.Value = "a";
      rec.Views.push_back(v);
    }
    cases.push_back({"many texts", rec, {}, ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path package = Package(c.Name, c.Rec, c.Pictures);
    const ProcessResult r =
        RunProcess(std::string(TEST_BIN_DIR) + "/../tests-bin/designer_open_probe", {package.string()},
                   ProcessOptions{{{"TAGWRIGHT_HOME", home_.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}},
                                  {},
                                  kMemoryMb,
                                  kCpuSeconds});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("opened " + std::to_string(c.Rec.Views.size()) + " items"), std::string::npos) << r.out;
    if (*c.Said) EXPECT_NE(r.out.find(c.Said), std::string::npos) << r.out;
    else EXPECT_EQ(r.out.find("组件"), std::string::npos) << r.out;
  }
}
