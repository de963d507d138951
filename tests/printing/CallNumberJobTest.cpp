// Jobs of texts the whole way through tagwright-cli: templates that use none of
// the text keys print byte for byte the jobs they printed before those keys
// existed, and a data file of a thousand call numbers prints every label's
// lines where the designer shows them (TTextPicture, from the same layout).
#include "LabelFile.h"
#include "Process.h"
#include "TRasterMeasure.h"
#include "TTextPicture.h"
#include "TTextLayout.h"
#include "TempDir.h"
#include "TsplRenderer.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class CliJobs : public testing::Test {
 protected:
  CliJobs() {
    fs::create_symlink(std::string(TEST_BIN_DIR) + "/libtsclib.so", home_ / "libtsclib.so");
    env_ = {{"TAGWRIGHT_HOME", home_.path().string()}};
  }

  ProcessResult Cli(const std::vector<std::string>& args) {
    return RunProcess(std::string(TEST_BIN_DIR) + "/tagwright-cli", args, env_);
  }

  // Packs `folder`, prints it with `options` to a file and gives the job's bytes.
  std::string Job(const fs::path& folder, const std::vector<std::string>& options) {
    const std::string package = (work_ / "t.Lab").string(), out = (work_ / "job.prn").string();
    ProcessResult r = Cli({"pack", folder.string(), package});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> args = {"print", package, "--printer", "file:" + out};
    args.insert(args.end(), options.begin(), options.end());
    r = Cli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return ReadBytes(out);
  }

  TempDir home_, work_;
  std::map<std::string, std::string> env_;
};

}  // namespace

// The fixtures' jobs were printed before texts had lines, widths, faces or call
// numbers; their templates use none of that and must print the same bytes.
TEST_F(CliJobs, TemplatesWithoutTheTextKeysPrintTheJobsTheyAlwaysPrinted) {
  const fs::path fixtures = fs::path(TEST_FIXTURES_DIR) / "unchanged";
  const std::string books = (fixtures / "books.csv").string();
  struct Case {
    const char* folder;
    std::vector<std::string> options;
    const char* job;
  } cases[] = {
      {"../sample-template", {"--count", "4"}, "sample.prn"},
      {"../sample-template", {"--data", books}, "sample-books.prn"},
      {"texts-300", {"--count", "3"}, "texts-300.prn"},
      {"texts-200", {"--count", "2"}, "texts-200.prn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    const std::string expected = ReadBytes(fixtures / c.job);
    const std::string job = Job(fixtures / c.folder, c.options);
    EXPECT_EQ(job.size(), expected.size());
    EXPECT_TRUE(job == expected) << "the job differs from the one it printed before";
  }
}

namespace {

// Call numbers of 中图法 as a delivery of books brings them: ten shapes, each
// with its own book numbers, some with volume or copy marks or a line break.
std::string CallNumber(int row) {
  static const char* const kClasses[] = {"I247.5", "H319.9", "TP311.138", "K825.6", "G633.3-44",
                                         "D829.712", "O13", "U469.72", "Z228", "K825.38=5"};
  std::string value = std::string(kClasses[row % 10]) + "/" + std::to_string(100 + row * 7 % 900);
  if (row % 6 == 1) value += " v." + std::to_string(row % 4 + 1);
  else if (row % 9 == 4) value += "\nc.2";
  return value;
}

// A CSV field, quoted when it holds a line break.
std::string Field(const std::string& value) {
  return value.find('\n') == std::string::npos ? value : "\"" + value + "\"";
}

}  // namespace

TEST_F(CliJobs, AThousandCallNumbersPrintEveryLabelsLinesWhereTheDesignerShowsThem) {
  // A spine label: the call number centred and bold in 22 mm, shrunk to fit, and
  // the library's name centred beneath it in Kai.
  TLabelRec rec;
  rec.PageWidth = 110, rec.PageGap = 3, rec.LWidthmm = 32, rec.LHeightmm = 25, rec.LCount = 3, rec.LRSpace = 1;
  rec.LShape = 1, rec.Direction = "F", rec.PDotMM = 12;
  TViewRec number, name;
  number.ViewType = name.ViewType = "TTextView";
  number.Name = "索书号", number.Value = "I247.5/123", number.CallNumber = "CLC";
  number.Leftmm = 5, number.Topmm = 1, number.Rightmm = 27, number.Bottommm = 20;
  number.FontSize = 14, number.Align = "C", number.FitWidth = true, number.Bold = true;
  name.Name = "馆名", name.Value = "某某市图书馆", name.FontName = "楷体", name.Align = "C";
  name.Leftmm = 2, name.Topmm = 21, name.Rightmm = 30, name.Bottommm = 24, name.FontSize = 8;
  rec.Views = {number, name};
  rec.ControlCount = 2;
  const fs::path folder = work_ / "spine";
  fs::create_directories(folder);
  WriteLabelFile(folder / "Label", rec);

  constexpr int kRows = 1000;
  std::string csv = "索书号\r\n";
  for (int row = 0; row < kRows; ++row) csv += Field(CallNumber(row)) + "\r\n";
  std::ofstream(work_ / "books.csv", std::ios::binary) << csv;
  const std::string job = Job(folder, {"--data", (work_ / "books.csv").string()});

  TsplRenderer renderer;
  const std::vector<QImage> rows = renderer.Render(job, 12);
  EXPECT_TRUE(renderer.warnings().empty());
  ASSERT_EQ(rows.size(), static_cast<size_t>((kRows + 2) / 3));

  // What the designer shows of each item, where the item lies on the label.
  TRasterMeasure measure;
  const auto expected = [&](const std::string& value) {
    QImage label(32 * 12, 25 * 12, QImage::Format_Grayscale8);
    label.fill(255);
    QPainter painter(&label);
    painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    for (const auto& [item, text] : {std::pair<const TViewRec*, std::string>{&number, value}, {&name, name.Value}}) {
      const TTextLayout t = TTextLayout::Lay(*item, text, 4, Round((item->Rightmm - item->Leftmm) * 12), measure);
      EXPECT_EQ(t.TooWide, "") << text;
      painter.drawImage(Round(item->Leftmm) * 12, Round(item->Topmm * 12), TTextPicture::Draw(*item, t, measure));
    }
    return label;
  };
  int wrong = 0, shrunk = 0;
  for (int i = 0; i < kRows; ++i) {
    const QImage printed = rows[static_cast<size_t>(i / 3)].copy(i % 3 * 33 * 12, 0, 32 * 12, 25 * 12)
                               .convertToFormat(QImage::Format_Grayscale8);
    const QImage want = expected(CallNumber(i));
    bool same = true;
    for (int y = 0; y < want.height() && same; ++y)
      same = std::memcmp(printed.constScanLine(y), want.constScanLine(y), static_cast<size_t>(want.width())) == 0;
    if (!same && ++wrong <= 3) {
      ADD_FAILURE() << "label " << i + 1 << " (" << CallNumber(i) << ") is not as the designer shows it";
      printed.save(QString::fromStdString((work_ / ("printed-" + std::to_string(i + 1) + ".png")).string()));
    }
    shrunk += TTextLayout::Lay(number, CallNumber(i), 4, 22 * 12, measure).FontSize < 14;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(shrunk, 0) << "some call numbers are wide enough to be shrunk";
}
