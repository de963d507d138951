#include "TPrintLabelTsc.h"

#include "LabelFile.h"
#include "DesignerUtils.h"
#include "TMyZip.h"
#include "TempDir.h"
#include "TraceLog.h"
#include "TextRasterizer.h"

#include <QImage>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace fs = std::filesystem;

namespace {

using Calls = std::vector<TraceCall>;

// A job printing to a file, with every Tsclib call recorded.
class PrintJobTest : public ::testing::Test {
 protected:
  PrintJobTest()
      : homeEnv_("TAGWRIGHT_HOME", home_.path().string()), traceEnv_("TSCLIB_TRACE", (home_ / "trace").string()) {
    fs::create_symlink(std::string(TEST_BIN_DIR) + "/libtsclib.so", home_ / "libtsclib.so");
  }

  static TLabelRec Page(int32_t lcount = 3, int32_t pdotmm = 12, const char* direction = "T") {
    TLabelRec rec;
    rec.PageWidth = 110;
    rec.PageGap = 3;
    rec.LWidthmm = 32;
    rec.LHeightmm = 25;
    rec.LCount = lcount;
    rec.LRSpace = 1;
    rec.LShape = 1;
    rec.Direction = direction;
    rec.PDotMM = pdotmm;
    return rec;
  }

  // An item as the settings reader gives it when only these keys are written: 8
  // points, bars of 2 dots.
  static TViewRec Item(const char* type, double left, double top, double right, double bottom) {
    TViewRec v;
    v.FontSize = 8;
    v.BarWidth = 2;
    v.ViewType = type;
    v.Leftmm = left;
    v.Topmm = top;
    v.Rightmm = right;
    v.Bottommm = bottom;
    return v;
  }

  // Saves the template as a package, loads it into a new job and prints `labels`;
  // `before` is given the job before it begins.
  Calls Print(TLabelRec rec, int labels, const std::map<std::string, QImage>& pictures = {},
              const std::function<void(TPrintLabelTsc&)>& before = {}) {
    Pack(rec, pictures);

    fs::remove(home_ / "trace");
    auto job = TPrintLabelTsc::Create("file:" + (work_ / "out.prn").string());
    EXPECT_TRUE(job);
    TLabelRec loaded;
    EXPECT_TRUE(job->LoadTemplate(work_ / "t.Lab", loaded));
    if (before) before(*job);
    job->BeginJob();
    for (int i = 0; i < labels; ++i) job->PrintNextLabel();
    job->EndJob();
    return ReadTrace((home_ / "trace").string());
  }

  // Saves the template as the package t.Lab, with its pictures.
  void Pack(TLabelRec rec, const std::map<std::string, QImage>& pictures = {}) {
    rec.ControlCount = static_cast<int32_t>(rec.Views.size());
    const fs::path folder = work_ / "LabelTemp";
    ResetFolder(folder);
    WriteLabelFile(folder / "Label", rec);
    for (const auto& [name, image] : pictures) image.save(QString::fromStdString((folder / name).string()), "BMP");
    TMyZip().PackFolder(folder, work_ / "t.Lab", ReadPackagePassword());
  }

  static Calls Only(const Calls& calls, const std::string& name) {
    Calls out;
    for (const TraceCall& c : calls)
      if (c.call == name) out.push_back(c);
    return out;
  }

  std::string Printer() const { return "file:" + (work_ / "out.prn").string(); }

  TempDir home_, work_;
  ScopedEnv homeEnv_, traceEnv_;
};

}  // namespace

TEST_F(PrintJobTest, WorkedExampleOfTwoBarcodeLabels) {
  TLabelRec rec = Page();
  TViewRec code = Item("TCodeView", 2, 3, 30, 13);
  code.BarWidth = 2;
  code.HaveCode = true;
  code.Value = "1234567890";
  rec.Views = {code};
  const Calls expected = {
      {"openport", {Printer()}},
      {"setup", {"110", "25", "2.0", "5", "0", "3", "1"}},
      {"clearbuffer", {}},
      {"sendcommand", {"DIRECTION 1"}},
      {"barcode", {"24", "36", "128", "120", "1", "0", "2", "2", "1234567890"}},
      {"barcode", {"420", "36", "128", "120", "1", "0", "2", "2", "1234567890"}},
      {"printlabel", {"1", "1"}},
      {"closeport", {}},
  };
  EXPECT_EQ(Print(rec, 2), expected);
}

TEST_F(PrintJobTest, ZeroLabelsOpenSetUpAndClose) {
  const Calls expected = {
      {"openport", {Printer()}},
      {"setup", {"110", "25", "2.0", "5", "0", "3", "1"}},
      {"clearbuffer", {}},
      {"sendcommand", {"DIRECTION 1"}},
      {"closeport", {}},
  };
  EXPECT_EQ(Print(Page(), 0), expected);
}

TEST_F(PrintJobTest, RowsArePrintedWhenFullAndAtTheEnd) {
  struct Case {
    int32_t lcount;
    int labels;
    size_t prints;
  } cases[] = {{3, 5, 2}, {3, 3, 1}, {3, 6, 2}, {1, 4, 4}, {0, 4, 4}, {5, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "LCount " << c.lcount << ", " << c.labels << " labels");
    TLabelRec rec = Page(c.lcount);
    TViewRec text = Item("TTextView", 1, 1, 10, 5);
    text.Value = "x";
    rec.Views = {text};
    const Calls calls = Print(rec, c.labels);
    EXPECT_EQ(Only(calls, "printlabel").size(), c.prints);
    // The labels of a row sit one label pitch (33 mm) apart.
    const Calls texts = Only(calls, "windowsfont");
    ASSERT_EQ(texts.size(), static_cast<size_t>(c.labels));
    if (c.lcount >= 2 && c.labels >= 2) {
      EXPECT_EQ(texts[1].args[0], "408");  // (33 + 1) * 12
    }
  }
}

// Any other resolution than 200 or 300 dpi gives a text no height: such a text
// cannot be printed, and the job is refused before anything is sent.
TEST_F(PrintJobTest, TextHeightFollowsTheResolution) {
  struct Case {
    int32_t pdotmm;
    const char* height;
  } cases[] = {{12, "40"}, {8, "30"}, {10, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pdotmm);
    TLabelRec rec = Page(3, c.pdotmm);
    TViewRec text = Item("TTextView", 1, 1, 10, 5);
    text.FontSize = 10;
    text.Rotation = 90;
    text.Value = "图书馆";
    rec.Views = {text};
    if (!*c.height) {
      EXPECT_THROW(Print(rec, 1), std::runtime_error);
      EXPECT_TRUE(ReadTrace((home_ / "trace").string()).empty());
      continue;
    }
    const Calls texts = Only(Print(rec, 1), "windowsfont");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].args[2], c.height);
    EXPECT_EQ(texts[0].args[3], "90");  // text rotation is sent as it is
    EXPECT_EQ(texts[0].args[6], "宋体");
    EXPECT_EQ(texts[0].args[7], "图书馆");
  }
}

TEST_F(PrintJobTest, BarcodeRotationAndBlankValues) {
  TLabelRec rec = Page(1);
  struct Case {
    int32_t rotation;
    const char* value;
    const char* sentRotation;
    const char* sentContent;
  } cases[] = {
      {90, "A1", "270", "A1"}, {270, " B2 ", "90", "B2"}, {180, "C3", "180", "C3"}, {0, "   ", "0", "   "},
  };
  for (const Case& c : cases) {
    TViewRec code = Item("TCodeView", 1, 1, 20, 9);
    code.Rotation = c.rotation;
    code.Value = c.value;
    code.HaveCode = false;
    rec.Views.push_back(code);
  }
  TViewRec emptyText = Item("TTextView", 1, 1, 5, 5);
  rec.Views.push_back(emptyText);
  const Calls codes = Only(Print(rec, 1), "barcode");
  ASSERT_EQ(codes.size(), std::size(cases));
  for (size_t i = 0; i < codes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(codes[i].args[4], "0");
    EXPECT_EQ(codes[i].args[5], cases[i].sentRotation);
    EXPECT_EQ(codes[i].args[8], cases[i].sentContent);
  }
}

// Each symbology goes as the TSPL a TSC printer draws natively, turned as a Code
// 128 barcode is: Code 39 and Codabar with their wide element, Code 39's check
// character as its own code type, an ISBN as the 12 digits before its check
// digit, a QR code as QRCODE of model 2 with its UTF-8 bytes. A blank value of
// these sends nothing.
TEST_F(PrintJobTest, EachSymbologyIsSentAsThePrinterDrawsIt) {
  TLabelRec rec = Page(2);
  const auto code = [](const char* codeType, const char* value, int32_t barWidth, int32_t rotation) {
    TViewRec v = Item("TCodeView", 2, 3, 30, 13);
    v.CodeType = codeType, v.Value = value, v.BarWidth = barWidth, v.Rotation = rotation, v.HaveCode = true;
    return v;
  };
  TViewRec code39 = code("39", "LIB-7", 3, 90);
  code39.CheckDigit = true;
  TViewRec codabar = code("CODA", " A31234B ", 2, 0);
  codabar.WideRatio = 300, codabar.HaveCode = false;
  TViewRec qr = code("QR", "图书馆 \"藏书\"", 4, 270);
  qr.QrLevel = "H";
  rec.Views = {code39, codabar, code("EAN13", "978-0-306-40615-7", 2, 180), qr, code("CODA", "  ", 2, 0),
               code("QR", "", 4, 0)};
  Print(rec, 2);
  const std::string job = ReadBytes(work_ / "out.prn");
  std::string sent;
  for (size_t at = 0, end; (end = job.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string line = job.substr(at, end - at);
    if (line.rfind("BARCODE", 0) == 0 || line.rfind("QRCODE", 0) == 0) sent += line + "\n";
  }
  EXPECT_EQ(sent,
            "BARCODE 24,36,\"39C\",120,1,270,3,8,\"LIB-7\"\n"
            "BARCODE 24,36,\"CODA\",120,0,0,2,6,\"A31234B\"\n"
            "BARCODE 24,36,\"EAN13\",120,1,180,2,2,\"978030640615\"\n"
            "QRCODE 24,36,H,4,A,90,M2,S7,\"图书馆 \\[\"]藏书\\[\"]\"\n"
            "BARCODE 420,36,\"39C\",120,1,270,3,8,\"LIB-7\"\n"
            "BARCODE 420,36,\"CODA\",120,0,0,2,6,\"A31234B\"\n"
            "BARCODE 420,36,\"EAN13\",120,1,180,2,2,\"978030640615\"\n"
            "QRCODE 420,36,H,4,A,90,M2,S7,\"图书馆 \\[\"]藏书\\[\"]\"\n");
}

TEST_F(PrintJobTest, PositionsLinesAndDirection) {
  TLabelRec rec = Page(3, 12, "F");
  rec.Views = {Item("TLineImage", 30, 5, 10, 5),    // horizontal, drawn right to left
               Item("TLineImage", 4, 20, 4, 2),     // vertical, drawn upwards
               Item("TCodeView", 2.5, 2.5, 10, 10)};  // across rounds to whole mm, down does not
  rec.Views[2].Value = "X";
  const Calls calls = Print(rec, 1);
  EXPECT_EQ(calls[3], (TraceCall{"sendcommand", {"DIRECTION 0"}}));
  const Calls commands = Only(calls, "sendcommand");
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[1].args[0], "BAR 120,60,240,3");
  EXPECT_EQ(commands[2].args[0], "BAR 48,24,3,216");
  const Calls codes = Only(calls, "barcode");
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].args[0], "24");
  EXPECT_EQ(codes[0].args[1], "30");
}

// Across, a template places items on whole millimetres unless it asks for dots
// (DotPositions): then x is rounded once, after the label's column is added, as y
// always is. Lines start where their smaller end prints.
TEST_F(PrintJobTest, AcrossToWholeMillimetresOrToTheDot) {
  struct Case {
    const char* What;
    bool Dots;
    int PDotMM;
    double Left;
    std::vector<std::string> Xs;  // the barcode's x in columns 0, 1, 2
    std::string Bar;              // the line from Left to Left + 10 at 5 mm, column 0
  } cases[] = {
      {"whole millimetres, 300 dpi", false, 12, 7.38, {"84", "480", "876"}, "BAR 84,60,120,3"},
      {"whole millimetres, 203 dpi", false, 8, 7.38, {"56", "320", "584"}, "BAR 56,40,80,3"},
      {"to the dot, 203 dpi", true, 8, 7.38, {"59", "323", "587"}, "BAR 59,40,80,3"},
      {"to the dot, 300 dpi", true, 12, 7.38, {"89", "485", "881"}, "BAR 89,60,120,3"},
      {"an exact half, whole millimetres", false, 12, 2.5, {"24", "432", "816"}, "BAR 24,60,120,3"},
      {"an exact half, to the dot", true, 12, 2.5, {"30", "426", "822"}, "BAR 30,60,120,3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TLabelRec rec = Page(3, c.PDotMM);
    rec.DotPositions = c.Dots;
    TViewRec code = Item("TCodeView", c.Left, 2, c.Left + 20, 10);
    code.Value = "X";
    rec.Views = {code, Item("TLineImage", c.Left + 10, 5, c.Left, 5)};
    const Calls calls = Print(rec, 3);
    const Calls codes = Only(calls, "barcode");
    ASSERT_EQ(codes.size(), 3u);
    for (size_t column = 0; column < 3; ++column) EXPECT_EQ(codes[column].args[0], c.Xs[column]) << column;
    EXPECT_EQ(Only(calls, "sendcommand").at(1).args[0], c.Bar);
  }
}

TEST_F(PrintJobTest, EmptyDirectionSendsNoDirection) {
  const Calls calls = Print(Page(3, 12, ""), 0);
  EXPECT_TRUE(Only(calls, "sendcommand").empty());
}

TEST_F(PrintJobTest, PicturesAreScaledTurnedDownloadedPlacedAndKilled) {
  QImage logo(40, 20, QImage::Format_Mono);
  logo.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  logo.fill(1);
  for (int y = 0; y < 20; ++y) logo.setPixel(0, y, 0);  // a black left edge
  TLabelRec rec = Page(1);
  TViewRec pic = Item("TPicView", 2, 0, 12, 5);  // 120 x 60 dots
  pic.Name = "校徽";
  pic.PicFile = "校徽.Bmp";
  pic.Rotation = 90;
  rec.Views = {pic};
  const Calls calls = Print(rec, 1, {{"校徽.Bmp", logo}});
  const Calls downloads = Only(calls, "downloadpcx");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].args[0], (home_ / "printLabel" / "View校徽.Bmp").string());
  EXPECT_EQ(downloads[0].args[1], "Pic.Bmp");
  const Calls commands = Only(calls, "sendcommand");
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[1].args[0], "PUTBMP 24,-120,\"Pic.Bmp\"");  // y - w, negative as it is
  EXPECT_EQ(commands[2].args[0], "KILL \"Pic.Bmp\"");

  QImage printable(QString::fromStdString((home_ / "printLabel" / "View校徽.Bmp").string()));
  ASSERT_FALSE(printable.isNull());
  EXPECT_EQ(printable.depth(), 1);
  EXPECT_EQ(printable.width(), 60);  // turned: height and width swapped
  EXPECT_EQ(printable.height(), 120);
  // The black left edge turned a quarter to the left lies along the bottom.
  EXPECT_EQ(qGray(printable.pixel(30, 119)), 0);
  EXPECT_EQ(qGray(printable.pixel(30, 0)), 255);
}

// Half a turn moves every dot whole: the picture's own edges turn with it, and
// nothing of its unturned edges is left in the left column or the top row (a turn
// about rounded centres, dot by dot, once missed a row and a column there).
TEST_F(PrintJobTest, APictureTurnedHalfAroundKeepsNothingOfItsUnturnedEdges) {
  QImage logo(40, 20, QImage::Format_Mono);
  logo.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  logo.fill(1);
  for (int y = 0; y < 20; ++y) logo.setPixel(0, y, 0);  // a black left edge
  for (int x = 0; x < 40; ++x) logo.setPixel(x, 0, 0);  // and top edge
  TLabelRec rec = Page(1);
  TViewRec pic = Item("TPicView", 2, 0, 2 + 61 / 12.0, 51 / 12.0);  // 61 x 51 dots
  pic.PicFile = "p.Bmp";
  pic.Rotation = 180;
  rec.Views = {pic};
  Print(rec, 1, {{"p.Bmp", logo}});
  QImage printable(QString::fromStdString((home_ / "printLabel" / "Viewp.Bmp").string()));
  ASSERT_EQ(printable.size(), QSize(61, 51));
  // Turned, the black edges lie along the right and the bottom, up to the corners.
  int bottomEdge = 51, rightEdge = 61;
  while (bottomEdge > 0 && qGray(printable.pixel(30, bottomEdge - 1)) == 0) --bottomEdge;
  while (rightEdge > 0 && qGray(printable.pixel(rightEdge - 1, 25)) == 0) --rightEdge;
  EXPECT_LT(bottomEdge, 51);
  EXPECT_LT(rightEdge, 61);
  EXPECT_EQ(qGray(printable.pixel(0, 50)), 0);
  EXPECT_EQ(qGray(printable.pixel(60, 0)), 0);
  // The rest of the left column and the top row is blank, not the unturned edges' 112 dots.
  int leftOrTop = 0;
  for (int y = 0; y < bottomEdge; ++y) leftOrTop += qGray(printable.pixel(0, y)) == 0;
  for (int x = 0; x < rightEdge; ++x) leftOrTop += qGray(printable.pixel(x, 0)) == 0;
  EXPECT_EQ(leftOrTop, 0);
}

// A picture larger than the paper is refused, naming it, before the port is opened
// or its bitmap made; one that fits the paper turned a quarter prints as before.
TEST_F(PrintJobTest, PicturesLargerThanThePaperAreRefusedBeforeAnythingOpens) {
  QImage logo(8, 8, QImage::Format_Mono);
  logo.fill(0);
  struct Case {
    const char* name;
    double width, height;
    const char* error;  // empty: printed
  } cases[] = {
      {"Logo", 111, 10, "图片“Logo”比纸张大：111 × 10 mm，纸张 110 × 25 mm；没有打印任何内容"},
      {"", 30, 26.5, "图片“第 1 项”比纸张大：30 × 26.5 mm"},
      {"Tall", 20, 100, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    TLabelRec rec = Page(1);
    TViewRec pic = Item("TPicView", 0, 0, c.width, c.height);
    pic.Name = c.name;
    pic.PicFile = "Logo.Bmp";
    rec.Views = {pic};
    fs::remove(work_ / "out.prn");
    try {
      const Calls calls = Print(rec, 1, {{"Logo.Bmp", logo}});
      EXPECT_EQ(*c.error, '\0') << "printed";
      EXPECT_EQ(Only(calls, "downloadpcx").size(), 1u);
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
      EXPECT_TRUE(ReadTrace((home_ / "trace").string()).empty()) << "no Tsclib call was made";
      EXPECT_FALSE(fs::exists(home_ / "printLabel" / "ViewLogo.Bmp"));
      EXPECT_FALSE(fs::exists(work_ / "out.prn"));
    }
  }
}

TEST_F(PrintJobTest, UnreadablePackageShowsTheMessageAndKeepsTheRecord) {
  WriteBytes(work_ / "bad.Lab", "abc");
  auto job = TPrintLabelTsc::Create(Printer());
  ASSERT_TRUE(job);
  std::vector<std::string> shown;
  job->ShowMessage = [&](const std::string& m) { shown.push_back(m); };
  TLabelRec rec;
  rec.PageWidth = 99;
  EXPECT_FALSE(job->LoadTemplate(work_ / "bad.Lab", rec));
  EXPECT_EQ(job->LoadFailure(), "标签模版错误：文件不完整或错误的数据包 " + (work_ / "bad.Lab").string());
  EXPECT_FALSE(job->LoadTemplate(work_ / "missing.Lab", rec));
  EXPECT_EQ(shown, (std::vector<std::string>{"标签模版错误", "标签模版错误"}));
  EXPECT_EQ(rec, TLabelRec());
  EXPECT_NE(job->LoadFailure().find("No such file or directory"), std::string::npos) << job->LoadFailure();
}

// A label that fails half-way ends its job: nothing of it is sent, and the port is
// free for the next job of the same process (the designer's next test print), as
// it is after a job its caller dropped before EndJob.
TEST_F(PrintJobTest, AJobThatFailsHalfWayLeavesThePortFree) {
  TLabelRec rec = Page(1);
  TViewRec text = Item("TTextView", 1, 1, 20, 5);
  text.Value = "A";
  TViewRec pic = Item("TPicView", 1, 6, 11, 16);
  pic.Name = "Logo";
  pic.PicFile = "Logo.Bmp";  // not in the package
  rec.Views = {text, pic};
  Pack(rec);

  auto job = TPrintLabelTsc::Create(Printer());
  TLabelRec loaded;
  ASSERT_TRUE(job->LoadTemplate(work_ / "t.Lab", loaded));
  job->BeginJob();
  try {
    job->PrintNextLabel();
    ADD_FAILURE() << "a label without its picture printed";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("无法读取图片"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("打印任务已取消，没有发送任何内容"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(work_ / "out.prn"));
  EXPECT_EQ(ReadTrace((home_ / "trace").string()).back().call, "tsclib_cancelport");
  job.reset();

  // Dropped between BeginJob and EndJob.
  job = TPrintLabelTsc::Create(Printer());
  ASSERT_TRUE(job->LoadTemplate(work_ / "t.Lab", loaded));
  job->BeginJob();
  job.reset();
  EXPECT_FALSE(fs::exists(work_ / "out.prn"));

  rec.Views = {text};
  const Calls calls = Print(rec, 1);  // would find the port still open
  EXPECT_EQ(calls.front().call, "openport");
  EXPECT_EQ(calls.back().call, "closeport");
  EXPECT_TRUE(fs::exists(work_ / "out.prn"));
}

TEST_F(PrintJobTest, DestinationsThatCannotTakeTheJob) {
  EXPECT_EQ(TPrintLabelTsc::Create("NoSuchQueue"), nullptr);
  auto job = TPrintLabelTsc::Create("file:" + (work_ / "no" / "such" / "out.prn").string());
  ASSERT_TRUE(job);
  job->BeginJob();
  EXPECT_THROW(job->EndJob(), std::runtime_error);

  // The delivery failed, yet the port is closed: the next job of this process
  // opens it again (the port was left open once, and every later job said
  // "打印端口已经打开").
  job.reset();
  const Calls calls = Print(Page(1), 1);
  EXPECT_EQ(calls.front().call, "openport");
  EXPECT_TRUE(fs::exists(work_ / "out.prn"));
}

TEST_F(PrintJobTest, APictureMadeOnceIsSentTheSameForEveryLabel) {
  QImage logo(30, 30, QImage::Format_Mono);
  logo.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  logo.fill(1);
  for (int i = 0; i < 30; ++i) logo.setPixel(i, i, 0);
  TLabelRec rec = Page(3);
  TViewRec big = Item("TPicView", 1, 1, 11, 11), small = Item("TPicView", 12, 1, 17, 6);
  big.PicFile = small.PicFile = "Logo.Bmp";  // two items, one file, two sizes
  rec.Views = {big, small};
  Print(rec, 4, {{"Logo.Bmp", logo}});

  // Each download carries the bitmap of its own item, the same at every label.
  const std::string job = ReadBytes(work_ / "out.prn");
  std::vector<std::string> sent;
  const std::string head = "DOWNLOAD \"Pic.Bmp\",";
  for (size_t at = job.find(head); at != std::string::npos; at = job.find(head, at + 1)) {
    const size_t comma = job.find(',', at + head.size());
    const size_t size = std::stoul(job.substr(at + head.size(), comma - at - head.size()));
    sent.push_back(job.substr(comma + 1, size));
  }
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_NE(sent[0], sent[1]);
  for (size_t i = 2; i < sent.size(); ++i) EXPECT_TRUE(sent[i] == sent[i % 2]) << i;  // byte for byte
  EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(sent[0])).size(), QSize(120, 120));
  EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(sent[1])).size(), QSize(60, 60));
}

// An item that cannot be printed fails the job, naming the item and why, instead
// of going missing from every label of a job that passes. What the template alone
// decides is refused before the port opens; what only the library finds (a text
// too tall or too long to draw) cancels the job at the first label, and nothing is
// sent either way. Each bound is shown at its limit and just past it.
TEST_F(PrintJobTest, ItemsThatCannotBePrintedFailTheJobNamingThem) {
  const auto code = [](int32_t barWidth, int32_t rotation) {
    TViewRec v = Item("TCodeView", 2, 3, 30, 13);
    v.Name = "Code";
    v.Value = "1234";
    v.BarWidth = barWidth;
    v.Rotation = rotation;
    return v;
  };
  const auto text = [](int32_t points, int32_t rotation, std::string value) {
    TViewRec v = Item("TTextView", 1, 1, 30, 10);
    v.Name = "Title";
    v.FontSize = points;
    v.Rotation = rotation;
    v.Value = std::move(value);
    return v;
  };
  const auto picture = [](const char* file, int32_t rotation) {
    TViewRec v = Item("TPicView", 1, 1, 11, 11);
    v.Name = "Logo";
    v.PicFile = file;
    v.Rotation = rotation;
    return v;
  };
  struct Case {
    const char* what;
    TViewRec item;
    const char* error;  // the message starts so; empty: printed
    bool portOpened;    // refused by the library, after the port opened
  } cases[] = {
      {"bars of 1 dot", code(1, 0), "", false},
      {"bars of 0 dots", code(0, 0), "条码“Code”无法打印：条宽应为 1 点或更宽：0；没有打印任何内容", false},
      {"bars of -3 dots", code(-3, 0), "条码“Code”无法打印：条宽应为 1 点或更宽：-3", false},
      {"barcode turned 45", code(2, 45), "条码“Code”无法打印：旋转角度只能是 0、90、180 或 270 度：45", false},
      {"text turned 45", text(8, 45, "A"), "文字“Title”无法打印：旋转角度只能是 0、90、180 或 270 度：45", false},
      {"text of 0 points", text(0, 0, "A"), "文字“Title”无法打印：字号应为 1 磅或更大：0", false},
      {"text of 250 points (1000 dots)", text(250, 0, "A"), "", false},
      {"text of 251 points", text(251, 0, "A"), "文字“Title”无法打印：文字高度超出范围", true},
      {"text of 300 points", text(300, 0, "A"), "文字“Title”无法打印：文字高度超出范围", true},
      {"text of 40,000 characters", text(8, 0, std::string(40000, 'W')), "文字“Title”无法打印：文字太大", true},
      {"picture by an absolute path", picture("/etc/hostname", 0),
       "图片“Logo”无法打印：图片文件名“/etc/hostname”不是模板目录中的文件名", false},
      {"picture up a folder", picture("../Logo.Bmp", 0), "图片“Logo”无法打印：图片文件名“../Logo.Bmp”不是", false},
      {"picture turned 45", picture("Logo.Bmp", 45), "图片“Logo”无法打印：旋转角度只能是 0、90、180 或 270 度：45", false},
  };
  QImage logo(8, 8, QImage::Format_Mono);
  logo.fill(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLabelRec rec = Page(1);
    TViewRec line = Item("TLineImage", 0, 20, 30, 20);
    rec.Views = {line, c.item};
    fs::remove(work_ / "out.prn");
    try {
      const Calls calls = Print(rec, 2, {{"Logo.Bmp", logo}});
      EXPECT_EQ(*c.error, '\0') << "printed";
      EXPECT_EQ(Only(calls, "printlabel").size(), 2u);
      EXPECT_TRUE(fs::exists(work_ / "out.prn"));
    } catch (const std::runtime_error& e) {
      EXPECT_NE(*c.error, '\0') << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
      EXPECT_FALSE(fs::exists(work_ / "out.prn"));
      const Calls calls = ReadTrace((home_ / "trace").string());
      if (!c.portOpened) {
        EXPECT_TRUE(calls.empty()) << "refused before the port opened";
      } else {
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().call, "tsclib_cancelport");
        EXPECT_NE(std::string(e.what()).find("打印任务已取消，没有发送任何内容"), std::string::npos) << e.what();
      }
    }
  }
}

// A picture file is read only if it is a regular file of the template's folder: a
// pipe there once blocked the job for ever, and a link reached outside. Each fails
// the job at once, naming the file; nothing is sent.
TEST_F(PrintJobTest, APictureThatIsNoRegularFileFailsTheJobWithoutWaiting) {
  TLabelRec rec = Page(1);
  TViewRec pic = Item("TPicView", 1, 1, 11, 11);
  pic.Name = "Logo";
  pic.PicFile = "Logo.Bmp";
  rec.Views = {pic};
  Pack(rec);
  QImage outside(8, 8, QImage::Format_Mono);
  outside.fill(0);
  outside.save(QString::fromStdString((work_ / "outside.Bmp").string()), "BMP");

  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* inError;
  } cases[] = {
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "这不是普通文件"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "这不是普通文件"},
      {"a link to a picture outside", [&](const fs::path& p) { fs::create_symlink(work_ / "outside.Bmp", p); },
       "这是符号链接，只读取模板目录中的图片文件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto job = TPrintLabelTsc::Create(Printer());
    TLabelRec loaded;
    ASSERT_TRUE(job->LoadTemplate(work_ / "t.Lab", loaded));
    const fs::path file = home_ / "printLabel" / "Logo.Bmp";
    fs::remove_all(file);
    c.make(file);
    job->BeginJob();
    try {
      job->PrintNextLabel();
      ADD_FAILURE() << "printed";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("无法读取图片 " + file.string() + "：", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.inError), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(work_ / "out.prn"));
  }
}

// The work of a job is bounded even where its labels add no byte to it: at
// kMaxJobWork a job prints, one label past it the job is refused and nothing is
// sent. Each label here counts kItemWork for itself and for its line, and the
// bytes of a value the line carries but does not print.
TEST_F(PrintJobTest, AJobIsBoundedByItsWorkAtTheLimitAndJustPast) {
  TLabelRec rec = Page(1);
  rec.Views = {Item("TLineImage", 0, 20, 30, 20)};
  Pack(rec);
  constexpr int64_t kLabels = 16;
  const int64_t perLabel = TPrintLabelTsc::kMaxJobWork / kLabels;
  ASSERT_EQ(perLabel * kLabels, TPrintLabelTsc::kMaxJobWork);
  const std::string carried(static_cast<size_t>(perLabel - 2 * TPrintLabelTsc::kItemWork), 'x');
  for (const int64_t labels : {kLabels, kLabels + 1}) {
    SCOPED_TRACE(labels);
    fs::remove(work_ / "out.prn");
    auto job = TPrintLabelTsc::Create(Printer());
    TLabelRec loaded;
    ASSERT_TRUE(job->LoadTemplate(work_ / "t.Lab", loaded));
    job->SetItemValue(0, carried);
    job->BeginJob();
    for (int64_t i = 1; i <= kLabels; ++i) job->PrintNextLabel();
    if (labels == kLabels) {
      job->EndJob();
      EXPECT_TRUE(fs::exists(work_ / "out.prn"));
      continue;
    }
    try {
      job->PrintNextLabel();
      ADD_FAILURE() << "a label past the bound was placed";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("打印任务太大：", 0), 0u) << e.what();
    }
    EXPECT_FALSE(fs::exists(work_ / "out.prn"));
  }
}

namespace {

// The widest of a text's lines as libtsclib draws them.
int Widest(const std::string& face, int dots, int style, const std::vector<std::string>& lines) {
  TextRasterizer r;
  int widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, r.Width(face, dots, style, line));
  return widest;
}

}  // namespace

// A call number goes to the library as one text of its lines, in its face and
// weight, with its lines' alignment; the block is placed in the item's own width
// (20 mm: 240 dots), and turns with the item about its corner.
TEST_F(PrintJobTest, ACallNumberPrintsItsLinesAlignedInTheItemsWidth) {
  const std::vector<std::string> lines = {"I247.5", "123", "v.2"};
  const int widest = Widest("黑体", 40, TextRasterizer::kBold, lines);
  ASSERT_GT(widest, 0);
  ASSERT_LT(widest, 240);
  struct Case {
    const char* align;
    int32_t rotation;
    int style;
    int64_t x, y;  // where the block's corner goes
  } cases[] = {
      {"C", 0, 2 | 4, 24 + (240 - widest) / 2, 36},
      {"R", 0, 2 | 8, 24 + 240 - widest, 36},
      {"L", 0, 2, 24, 36},
      {"C", 90, 2 | 4, 24, 36 - (240 - widest) / 2},  // turned a quarter left: across becomes up
      {"R", 180, 2 | 8, 24 - (240 - widest), 36},
      {"R", 270, 2 | 8, 24, 36 + 240 - widest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.align) + " " + std::to_string(c.rotation));
    TLabelRec rec = Page(1);
    TViewRec t = Item("TTextView", 2, 3, 22, 15);
    t.FontSize = 10;
    t.Value = "I247.5/123 v.2";
    t.CallNumber = "CLC";
    t.Align = c.align;
    t.Bold = true;
    t.FontName = "黑体";
    t.Rotation = c.rotation;
    rec.Views = {t};
    const Calls texts = Only(Print(rec, 1), "windowsfont");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].args, (std::vector<std::string>{std::to_string(c.x), std::to_string(c.y), "40",
                                                        std::to_string(c.rotation), std::to_string(c.style), "0",
                                                        "黑体", "I247.5\n123\nv.2"}));
  }
}

// Shrinking to fit sends the largest whole size at which the widest line fits.
TEST_F(PrintJobTest, ShrinkingToFitSendsTheLargestSizeThatFits) {
  TLabelRec rec = Page(1);
  TViewRec t = Item("TTextView", 2, 3, 14, 15);  // 12 mm: 144 dots
  t.FontSize = 12;
  t.Value = "I2470.55/301";
  t.CallNumber = "CLC";
  t.FitWidth = true;
  rec.Views = {t};
  const Calls texts = Only(Print(rec, 1), "windowsfont");
  ASSERT_EQ(texts.size(), 1u);
  const int dots = std::stoi(texts[0].args[2]);
  EXPECT_EQ(dots % 4, 0);
  EXPECT_LT(dots, 48);
  EXPECT_GE(dots, 16);
  EXPECT_LE(Widest("宋体", dots, 0, {"I2470.55", "301"}), 144);
  EXPECT_GT(Widest("宋体", dots + 4, 0, {"I2470.55", "301"}), 144);
  EXPECT_EQ(texts[0].args[4], "0");  // a width of its own, left: no style bit
  EXPECT_EQ(texts[0].args[7], "I2470.55\n301");
}

// What does not fit after the split and shrinking, and a rule that does not
// compile, are refused before anything is sent, naming the item.
TEST_F(PrintJobTest, TextsThatDoNotFitAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::function<void(TViewRec&)> set;
    const char* message;
  } cases[] = {
      {"too wide", [](TViewRec& t) { t.Rightmm = t.Leftmm + 10; },
       "文字“索书号”无法打印：放不下“I2470.55”：10 磅时宽 "},
      {"too wide even at 4 points", [](TViewRec& t) { t.Rightmm = t.Leftmm + 3, t.FitWidth = true; },
       "文字“索书号”无法打印：缩小到 4 磅仍放不下“I2470.55”：宽 "},
      {"a rule that does not compile", [](TViewRec& t) { t.CallNumber = "RE:[0-9"; },
       "文字“索书号”无法打印：索书号规则的正则表达式有误：missing terminating ]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLabelRec rec = Page(1);
    TViewRec t = Item("TTextView", 2, 3, 22, 15);
    t.Name = "索书号";
    t.FontSize = 10;
    t.Value = "I2470.55/301";
    t.CallNumber = "CLC";
    t.Align = "C";
    c.set(t);
    rec.Views = {t};
    try {
      Print(rec, 1);
      ADD_FAILURE() << "printed";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find("没有打印任何内容"), std::string::npos) << e.what();
      EXPECT_TRUE(ReadTrace((home_ / "trace").string()).empty()) << "no Tsclib call was made";
    }
  }
}

// A value a batch gives that does not fit cancels the job: nothing is sent.
TEST_F(PrintJobTest, ABatchValueThatDoesNotFitCancelsTheJob) {
  TLabelRec rec = Page(1);
  TViewRec t = Item("TTextView", 2, 3, 12, 15);
  t.Name = "索书号";
  t.Value = "I247.5/1";
  t.CallNumber = "CLC";
  t.Align = "C";
  rec.Views = {t};
  Pack(rec);
  auto job = TPrintLabelTsc::Create(Printer());
  TLabelRec loaded;
  ASSERT_TRUE(job->LoadTemplate(work_ / "t.Lab", loaded));
  EXPECT_EQ(job->ValueRefused(0, "I247.5/123"), "");
  EXPECT_NE(job->ValueRefused(0, "I247.5555555/123").find("放不下“I247.5555555”"), std::string::npos);
  // Seven lines from 3 mm down reach past the 25 mm label, where the template's two do not.
  EXPECT_EQ(job->ValueRefused(0, "I247.5/1 v.2 c.3 2015 甲 乙").rfind(
                "放不下“I247.5 / 1 / v.2 / c.3 / 2015 / 甲 / 乙”：排成 7 行后超出标签范围（高 ", 0),
            0u);
  EXPECT_EQ(job->ValueRefused(0, "I247.5/1 v.2 c.3"), "");
  job->BeginJob();
  job->SetItemValue(0, "I247.5/123");
  job->PrintNextLabel();
  job->SetItemValue(0, "I247.5555555/123");
  try {
    job->PrintNextLabel();
    ADD_FAILURE() << "printed";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("文字“索书号”无法打印：放不下“I247.5555555”"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("没有发送任何内容"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(work_ / "out.prn"));
}

// A face the machine lacks prints in the nearest one, and the job says so once
// for each such face; the Windows names and installed faces say nothing.
TEST_F(PrintJobTest, AFaceTheMachineLacksIsSaidOnce) {
  TLabelRec rec = Page(1);
  for (const char* face : {"方正书宋_不存在", "宋体", "黑体", "楷体", "AR PL UKai CN", "方正书宋_不存在"}) {
    TViewRec t = Item("TTextView", 2, 3, 22, 15);
    t.Value = "图书馆";
    t.FontName = face;
    rec.Views.push_back(t);
  }
  std::vector<std::string> notices;
  const Calls texts = Only(
      Print(rec, 2, {}, [&](TPrintLabelTsc& job) { job.ShowNotice = [&](const std::string& n) { notices.push_back(n); }; }),
      "windowsfont");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].rfind("本机没有字体“方正书宋_不存在”，用最接近的“", 0), 0u) << notices[0];
  ASSERT_EQ(texts.size(), 12u);
  EXPECT_EQ(texts[0].args[6], "方正书宋_不存在");  // the template's face goes to the library as it is
}
