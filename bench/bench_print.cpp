// Labels per second for a 1000-label job of a template with a barcode, a Chinese
// text, a picture and two lines, printed to a file through libtsclib, beside the
// rate at which a 4-inch-per-second printer feeds the same labels.
#include "DesignerUtils.h"
#include "LabelFile.h"
#include "TMyZip.h"
#include "TPrintLabelTsc.h"

#include <QImage>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr int kLabels = 1000;

struct PrintFixture {
  fs::path root, package, output;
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
    code.BarWidth = 2, code.HaveCode = true, code.Value = "0012345678";
    text.ViewType = "TTextView", text.Leftmm = 2, text.Topmm = 14, text.Rightmm = 20, text.Bottommm = 18;
    text.FontSize = 10, text.Value = "图书馆藏书";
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
  }
  ~PrintFixture() { fs::remove_all(root); }
};

void BM_PrintJob(benchmark::State& state) {
  static PrintFixture f;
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
  // A printer feeding 4 inches (101.6 mm) of paper a second prints a row of
  // LCount labels for every label height plus gap.
  const double rowsPerSecond = 101.6 / (f.rec.LHeightmm + f.rec.PageGap);
  state.counters["printer_labels_per_second"] = rowsPerSecond * f.rec.LCount;
  state.counters["job_bytes"] = static_cast<double>(fs::file_size(f.output));
}

}  // namespace

BENCHMARK(BM_PrintJob)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
