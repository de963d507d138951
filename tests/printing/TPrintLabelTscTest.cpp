#include "TPrintLabelTsc.h"

#include "LabelFile.h"
#include "DesignerUtils.h"
#include "TMyZip.h"
#include "TempDir.h"
#include "TraceLog.h"

#include <QImage>
#include <gtest/gtest.h>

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

  // Saves the template as a package, loads it into a new job and prints `labels`.
  Calls Print(TLabelRec rec, int labels, const std::map<std::string, QImage>& pictures = {}) {
    rec.ControlCount = static_cast<int32_t>(rec.Views.size());
    const fs::path folder = work_ / "LabelTemp";
    ResetFolder(folder);
    WriteLabelFile(folder / "Label", rec);
    for (const auto& [name, image] : pictures) image.save(QString::fromStdString((folder / name).string()), "BMP");
    TMyZip().PackFolder(folder, work_ / "t.Lab", ReadPackagePassword());

    fs::remove(home_ / "trace");
    auto job = TPrintLabelTsc::Create("file:" + (work_ / "out.prn").string());
    EXPECT_TRUE(job);
    TLabelRec loaded;
    EXPECT_TRUE(job->LoadTemplate(work_ / "t.Lab", loaded));
    job->BeginJob();
    for (int i = 0; i < labels; ++i) job->PrintNextLabel();
    job->EndJob();
    return ReadTrace((home_ / "trace").string());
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
  rec.ControlCount = 2;
  const fs::path folder = work_ / "LabelTemp";
  ResetFolder(folder);
  WriteLabelFile(folder / "Label", rec);
  TMyZip().PackFolder(folder, work_ / "broken.Lab", ReadPackagePassword());

  auto job = TPrintLabelTsc::Create(Printer());
  TLabelRec loaded;
  ASSERT_TRUE(job->LoadTemplate(work_ / "broken.Lab", loaded));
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
  ASSERT_TRUE(job->LoadTemplate(work_ / "broken.Lab", loaded));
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
