// Labels per second for a 1000-label job of a template with a barcode, a Chinese
// text, a picture and two lines, printed to a file through libtsclib, beside the
// rate at which a 4-inch-per-second printer feeds the same labels; and for a
// 10,000-label batch from a data file in which every label's barcode and call
// number differ, the call number split into three lines (中图法, centred, bold,
// shrunk to fit its width) on every label, checked and bound as tagwright-cli
// print --data does it; and one label
// of the largest picture a job makes (kMaxPictureDots), turned a quarter, which
// took 74 s when the turn went dot by dot through trigonometry.
#include "DesignerUtils.h"
#include "LabelFile.h"
#include "TLabelData.h"
#include "TMyZip.h"
#include "TPrintLabelTsc.h"

#include <QImage>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr int kLabels = 1000;
constexpr int kBatchLabels = 10000;

struct PrintFixture {
  fs::path root, package, callPackage, output, data;
  TLabelRec rec;

  PrintFixture() {
    std::string tmpl = (fs::temp_directory_path() / "tw-bench-print-XXXXXX").string();
    root = mkdtemp(tmpl.data());
    setenv("TAGWRIGHT_HOME", root.c_str(), 1);
    unsetenv("TSCLIB_TRACE");
    package = root / "t.Lab";
    output = root / "job.prn";
    rec.PageWidth = 110, rec.PageGap = 3, rec.LRSpace = 1, rec.LWidthmm = 32, rec.LHeightmm = 25, rec.LCount = 3;
    rec.LShape = 1, rec.Direction = "F", rec.PDotMM = 12;
    TViewRec code, text, pic, across, down;
    code.ViewType = "TCodeView", code.Leftmm = 2, code.Topmm = 2, code.Rightmm = 30, code.Bottommm = 10;
    code.BarWidth = 2, code.HaveCode = true, code.Value = "0012345678", code.Name = "Cod1-";
    text.ViewType = "TTextView", text.Leftmm = 2, text.Topmm = 14, text.Rightmm = 20, text.Bottommm = 18;
    text.FontSize = 10, text.Value = "图书馆藏书", text.Name = "书名";
    pic.ViewType = "TPicView", pic.Name = "Logo", pic.PicFile = "Logo.Bmp";
    pic.Leftmm = 22, pic.Topmm = 13, pic.Rightmm = 30, pic.Bottommm = 19, pic.Rotation = 90;
    across.ViewType = "TLineImage", across.Leftmm = 1, across.Topmm = 12, across.Rightmm = 31, across.Bottommm = 12;
    down.ViewType = "TLineImage", down.Leftmm = 21, down.Topmm = 12, down.Rightmm = 21, down.Bottommm = 24;
    rec.Views = {code, text, pic, across, down};
    rec.ControlCount = 5;

    const fs::path folder = root / "LabelTemp";
    fs::create_directories(folder);
    WriteLabelFile(folder / "Label", rec);
    QImage logo(160, 120, QImage::Format_Mono);
    logo.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    logo.fill(1);
    for (int y = 20; y < 100; ++y)
      for (int x = 40; x < 120; ++x) logo.setPixel(x, y, ((x / 8 + y / 8) & 1) ? 0 : 1);
    logo.save(QString::fromStdString((folder / "Logo.Bmp").string()), "BMP");
    TMyZip().PackFolder(folder, package, ReadPackagePassword());

    // The same label with the text a call number of its own width.
    TLabelRec spine = rec;
    TViewRec& number = spine.Views[1];
    number.Name = "索书号", number.Value = "I247.5/3000", number.CallNumber = "CLC";
    number.Topmm = 13, number.Bottommm = 24, number.FontSize = 8;
    number.Align = "C", number.FitWidth = number.Bold = true;
    WriteLabelFile(folder / "Label", spine);
    callPackage = root / "spine.Lab";
    TMyZip().PackFolder(folder, callPackage, ReadPackagePassword());

    // A delivery of books: accession numbers and call numbers, all different.
    data = root / "books.csv";
    std::ofstream csv(data, std::ios::binary);
    csv << "Cod1-,索书号\r\n";
    for (int i = 0; i < kBatchLabels; ++i) {
      char row[64];
      std::snprintf(row, sizeof row, "T%07d,I247.5/%d 第%d册\r\n", 12001 + i, 3000 + i, i % 9 + 1);
      csv << row;
    }
  }
  ~PrintFixture() { fs::remove_all(root); }
};

PrintFixture& Fixture() {
  static PrintFixture f;
  return f;
}

// The rate a 4-inch-per-second printer feeds labels: a row of LCount labels for
// every label height plus gap.
double PrinterLabelsPerSecond(const TLabelRec& rec) { return 101.6 / (rec.LHeightmm + rec.PageGap) * rec.LCount; }

void BM_PrintJob(benchmark::State& state) {
  PrintFixture& f = Fixture();
  for (auto _ : state) {
    auto job = TPrintLabelTsc::Create("file:" + f.output.string());
    TLabelRec rec;
    job->LoadTemplate(f.package, rec);
    job->BeginJob();
    for (int i = 0; i < kLabels; ++i) job->PrintNextLabel();
    job->EndJob();
  }
  state.counters["labels_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kLabels, benchmark::Counter::kIsRate);
  state.counters["printer_labels_per_second"] = PrinterLabelsPerSecond(f.rec);
  state.counters["job_bytes"] = static_cast<double>(fs::file_size(f.output));
}

void BM_DataFileJob(benchmark::State& state) {
  PrintFixture& f = Fixture();
  for (auto _ : state) {
    auto job = TPrintLabelTsc::Create("file:" + f.output.string());
    TLabelRec rec;
    job->LoadTemplate(f.callPackage, rec);
    const TLabelData batch = TLabelData::FromCsv(rec, TCsvTable::Read(f.data), 1, [&](size_t item, const std::string& v) {
      return job->ValueRefused(item, v);
    });
    job->BeginJob();
    for (int64_t i = 0; i < batch.Count(); ++i) {
      for (const auto& [item, value] : batch.Values(i)) job->SetItemValue(item, value);
      job->PrintNextLabel();
    }
    job->EndJob();
  }
  state.counters["labels_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBatchLabels, benchmark::Counter::kIsRate);
  state.counters["printer_labels_per_second"] = PrinterLabelsPerSecond(f.rec);
  // How many times the printer's rate: labels_per_second / printer_labels_per_second.
  state.counters["times_printer_rate"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBatchLabels / PrinterLabelsPerSecond(f.rec),
      benchmark::Counter::kIsRate);
  state.counters["job_bytes"] = static_cast<double>(fs::file_size(f.output));
}

// One label of a picture of 1000 x 300 mm at 12 dots a millimetre, turned 90
// degrees to fit a paper of 300 x 1000 mm: a bitmap of kMaxPictureDots made,
// turned and sent.
void BM_LargestPictureTurned(benchmark::State& state) {
  PrintFixture& f = Fixture();
  const fs::path folder = f.root / "Largest", package = f.root / "largest.Lab";
  if (!fs::exists(package)) {
    TLabelRec rec;
    rec.PageWidth = rec.LWidthmm = 300, rec.LHeightmm = 1000, rec.LCount = 1, rec.PDotMM = 12;
    TViewRec pic;
    pic.ViewType = "TPicView", pic.Name = "Logo", pic.PicFile = "Logo.Bmp", pic.Rotation = 90;
    pic.Leftmm = 0, pic.Topmm = 300, pic.Rightmm = 1000, pic.Bottommm = 600;
    rec.Views = {pic};
    rec.ControlCount = 1;
    fs::create_directories(folder);
    WriteLabelFile(folder / "Label", rec);
    fs::copy_file(f.root / "LabelTemp" / "Logo.Bmp", folder / "Logo.Bmp", fs::copy_options::overwrite_existing);
    TMyZip().PackFolder(folder, package, ReadPackagePassword());
  }
  for (auto _ : state) {
    auto job = TPrintLabelTsc::Create("file:" + f.output.string());
    TLabelRec rec;
    job->LoadTemplate(package, rec);
    job->BeginJob();
    job->PrintNextLabel();
    job->EndJob();
  }
  state.counters["picture_dots"] = static_cast<double>(TPrintLabelTsc::kMaxPictureDots);
  state.counters["job_bytes"] = static_cast<double>(fs::file_size(f.output));
}

}  // namespace

BENCHMARK(BM_LargestPictureTurned)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DataFileJob)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrintJob)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
