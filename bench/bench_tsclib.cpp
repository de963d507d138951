// Labels per second through libtsclib for a 1000-label job of one template, each
// label a Chinese text, a barcode, a picture and a line, written to a file. The
// text that repeats on every label is rasterised once; DistinctText gives every
// label its own text and so shows the cost the cache saves.
#include "TsclibApi.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

void PrintJob(benchmark::State& state, bool distinctText) {
  TsclibApi& lib = TsclibApi::Get();
  char folder[] = "/tmp/tw-bench-XXXXXX";
  if (!mkdtemp(folder)) throw std::runtime_error("mkdtemp");
  const std::string picture = std::string(folder) + "/ViewPic.bmp";
  std::ofstream(picture, std::ios::binary) << std::string(2000, '\x55');
  const std::string port = std::string("file:") + folder + "/job.prn";
  const std::string face = "\xcb\xce\xcc\xe5";                           // 宋体
  const std::string title = "\xcd\xbc\xca\xe9\xb9\xdd\xb2\xd8\xca\xe9";  // 图书馆藏书
  for (auto _ : state) {
    lib.openport(port.c_str());
    lib.setup("110", "25", "2.0", "5", "0", "3", "1");
    lib.clearbuffer();
    for (int i = 0; i < 1000; ++i) {
      std::string text = distinctText ? title + std::to_string(i) : title;
      lib.windowsfont(24, 160, 40, 0, 0, 0, face.c_str(), text.c_str());
      lib.barcode("24", "36", "128", "120", "1", "0", "2", "2", std::to_string(1000000 + i).c_str());
      lib.downloadpcx(picture.c_str(), "Pic.Bmp");
      lib.sendcommand("PUTBMP 600,36,\"Pic.Bmp\"");
      lib.sendcommand("KILL \"Pic.Bmp\"");
      lib.sendcommand("BAR 24,240,1200,3");
      lib.printlabel("1", "1");
      lib.clearbuffer();
    }
    lib.closeport();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  std::filesystem::remove_all(folder);
}

void BM_Job1000Labels(benchmark::State& state) { PrintJob(state, false); }
void BM_Job1000LabelsDistinctText(benchmark::State& state) { PrintJob(state, true); }

BENCHMARK(BM_Job1000Labels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Job1000LabelsDistinctText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
