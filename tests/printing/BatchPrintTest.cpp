// Batches of different labels the whole way: tagwright-cli prints the sample
// template with its barcode "Cod1-" and text "书名" bound to a data file or to a
// running number, through a raw queue of a private cupsd to a listener standing in
// for a network label printer; what arrived is rendered and every barcode decoded,
// in order. Bad input is refused with its row and column, and nothing is sent.
#include "CupsServer.h"
#include "Process.h"
#include "SocketSink.h"
#include "TempDir.h"
#include "TsplRenderer.h"
#include "Zbar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr int kPitch = 33 * 12;  // labels of 32 mm, 1 mm apart, 12 dots a mm

class BatchPrint : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "cupsd needs root to start its helpers as lp";
    cups_.emplace(cupsDir_.path());
    cups_->AddRawQueue("TSC_TTP_344M", "socket://127.0.0.1:" + std::to_string(printer_.port()));
    fs::create_symlink(std::string(TEST_BIN_DIR) + "/libtsclib.so", home_ / "libtsclib.so");
    env_ = {{"TAGWRIGHT_HOME", home_.path().string()}, {"CUPS_SERVER", cups_->socket()}};
    package_ = (work_ / "book.Lab").string();
    ProcessResult r = Cli({"pack", std::string(TEST_FIXTURES_DIR) + "/sample-template", package_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  ProcessResult Cli(std::vector<std::string> args) { return RunProcess(std::string(TEST_BIN_DIR) + "/tagwright-cli", args, env_); }

  ProcessResult Print(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"print", package_, "--printer", "TSC_TTP_344M"};
    args.insert(args.end(), options.begin(), options.end());
    return Cli(args);
  }

  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path file = work_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

  // The one job the printer received, rendered: each label cut out and saved, in
  // print order (rows of three, left to right).
  std::vector<fs::path> ReceivedLabels(size_t labels, std::vector<QImage>* cut = nullptr) {
    const std::vector<std::string> jobs = printer_.WaitForJobs(1);
    EXPECT_EQ(jobs.size(), 1u) << cups_->ErrorLog();
    if (jobs.empty()) return {};
    TsplRenderer renderer;
    const std::vector<QImage> rows = renderer.Render(jobs[0], 12);
    EXPECT_TRUE(renderer.warnings().empty());
    EXPECT_EQ(rows.size(), (labels + 2) / 3);
    std::vector<fs::path> files;
    for (size_t i = 0; i < labels && i / 3 < rows.size(); ++i) {
      const QImage one = rows[i / 3].copy(static_cast<int>(i % 3) * kPitch, 0, 32 * 12, 25 * 12);
      files.push_back(work_ / ("label-" + std::to_string(i) + ".png"));
      one.save(QString::fromStdString(files.back().string()));
      if (cut) cut->push_back(one);
    }
    return files;
  }

  TempDir cupsDir_, home_, work_;
  SocketSink printer_;
  std::optional<CupsServer> cups_;
  std::map<std::string, std::string> env_;
  std::string package_;
};

std::string Decoded(const std::vector<std::string>& values) {
  std::string s;
  for (const std::string& v : values) s += v + "\n";
  return s;
}

}  // namespace

TEST_F(BatchPrint, FiveHundredRowsOfADataFilePrintInOrder) {
  // UTF-8 with a byte-order mark, as spreadsheet programs save it; the barcode
  // column second, so binding goes by name and not by place.
  std::string csv = "\xEF\xBB\xBF书名,Cod1-\r\n";
  std::vector<std::string> codes;
  for (int i = 1; i <= 500; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "T%07d", 12000 + i);
    codes.push_back(code);
    csv += "第" + std::to_string(i) + "册," + code + "\r\n";
  }
  const ProcessResult r = Print({"--data", Write("books.csv", csv).string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  std::vector<QImage> labels;
  const std::vector<fs::path> files = ReceivedLabels(500, &labels);
  ASSERT_EQ(files.size(), 500u);
  EXPECT_EQ(Zbarimg(files), Decoded(codes));
  // The text is each row's own: the text areas of neighbouring labels differ
  // ("第1册" against "第2册") while both carry print.
  const QRect text(2 * 12, 14 * 12, 18 * 12, 4 * 12);
  for (size_t i = 0; i + 1 < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(labels[i].copy(text), labels[i + 1].copy(text));
    int black = 0;
    for (int y = text.top(); y <= text.bottom(); ++y)
      for (int x = text.left(); x <= text.right(); ++x) black += qGray(labels[i].pixel(x, y)) < 128;
    EXPECT_GT(black, 100);
  }
}

TEST_F(BatchPrint, RunningNumberCarriesIntoAnotherDigit) {
  const ProcessResult r = Print({"--serial", "Cod1-=T0995", "--serial", "书名=第1册:2", "--count", "8"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Zbarimg(ReceivedLabels(8)),
            Decoded({"T0995", "T0996", "T0997", "T0998", "T0999", "T1000", "T1001", "T1002"}));
}

TEST_F(BatchPrint, BadInputIsRefusedWithItsPlaceAndNothingIsSent) {
  const struct {
    const char* name;
    std::string csv;  // empty: use options
    std::vector<std::string> options;
    int exitCode;
    const char* message;
  } cases[] = {
      {"header naming no item", "Cod1-,标题\nT1,x\n", {}, 1, "第 1 行第 2 列：模板中没有名为“标题”的组件"},
      {"more fields than the header", "Cod1-,书名\nT1,x\nT2,y,z\n", {}, 1, "第 3 行有 3 个字段，标题行（第 1 行）有 2 个"},
      {"fewer fields than the header", "Cod1-,书名\nT1\n", {}, 1, "第 2 行有 1 个字段"},
      {"a barcode not ASCII, in the last row", "Cod1-,书名\nT1,x\nT2,y\n书3,z\n", {}, 1,
       "第 4 行第 1 列（Cod1-）：Code 128 条码只能含 ASCII"},
      {"a text beyond CP936", "Cod1-,书名\nT1,\xF0\x9F\x98\x80\n", {}, 1, "第 2 行第 2 列（书名）：文字中有 GBK（CP936）无法表示"},
      {"an empty file", "", {}, 1, "是空的：第 1 行应为标题行"},
      {"not text", std::string("Cod1-,\x01\x02\0\x7f", 10) + "\n1,2\n", {}, 1, "第 1 行第 2 列含有控制字符：不是文本文件"},
      {"a START without digits", "", {"--serial", "Cod1-=TX", "--count", "3"}, 2, "起始值中没有数字"},
      {"a running number for no item", "", {"--serial", "标题=T1"}, 1, "模板中没有名为“标题”的组件"},
      {"both a data file and a running number", "", {"--serial", "Cod1-=T1", "--data", "x.csv"}, 2,
       "--serial 和 --data 不能同时使用"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options = c.options;
    if (options.empty()) options = {"--data", Write("bad.csv", c.csv).string()};
    const ProcessResult r = Print(options);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("tagwright-cli print: ", 0), 0u) << r.err;
  }
  EXPECT_TRUE(printer_.WaitForJobs(1, std::chrono::seconds(2)).empty());
}
