// Packing and unpacking a template of about 1 MB, beside plain zlib compression
// and decompression of the same bytes in the same run: the container's own cost
// is the difference.
#include "TMyZip.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// Builds a temporary program folder holding a settings file and four pictures, packs it once with
// the password "pw", and keeps the package's bytes, split into compressed stream and decompressed
// payload, for the zlib baselines.
struct Template {
  fs::path root, folder, package, out;
  std::string payload;  // the bytes the package compresses
  std::string compressed;

  Template() {
    std::string tmpl = (fs::temp_directory_path() / "tw-bench-XXXXXX").string();
    root = mkdtemp(tmpl.data());
    folder = root / "LabelTemp";
    package = root / "t.Lab";
    out = root / "printLabel";
    fs::create_directories(folder);
    // Points the program folder at the temporary root before anything is packed or unpacked.
    setenv("TAGWRIGHT_HOME", root.c_str(), 1);
    // A settings file and four 1-bit pictures of about 256 KB each: large flat
    // areas with some noise, as scanned logos are.
    std::mt19937 rng(42);
    std::ofstream(folder / "Label", std::ios::binary) << "[LabelRec]\r\nPageWidth=110\r\nControlCount=4\r\n";
    for (int p = 0; p < 4; ++p) {
      std::string bmp(256 * 1024, '\xFF');
      for (size_t i = 0; i < bmp.size(); ++i)
        if ((i / 512 + p) % 3 == 0) bmp[i] = static_cast<char>(rng());
      std::ofstream(folder / ("Pic" + std::to_string(p) + ".Bmp"), std::ios::binary) << bmp;
    }
    TMyZip().PackFolder(folder, package, "pw");
    std::ifstream in(package, std::ios::binary);
    compressed.assign(std::istreambuf_iterator<char>(in), {});
    // The package is read as a zlib stream followed by four bytes giving its decompressed length;
    // that length sizes payload, the stream before it is inflated into it, and compressed keeps
    // only the stream.
    payload.resize(static_cast<size_t>(*reinterpret_cast<const int32_t*>(compressed.data() + compressed.size() - 4)));
    uLongf len = payload.size();
    uncompress(reinterpret_cast<Bytef*>(payload.data()), &len, reinterpret_cast<const Bytef*>(compressed.data()),
               compressed.size() - 4);
    compressed.resize(compressed.size() - 4);
  }
  ~Template() { fs::remove_all(root); }
};

// Built once on first use and shared by all four benchmarks, so the setup is not timed.
Template& Fixture() {
  static Template t;
  return t;
}

void BM_PackFolder(benchmark::State& state) {
  Template& t = Fixture();
  for (auto _ : state) benchmark::DoNotOptimize(TMyZip().PackFolder(t.folder, t.package, "pw"));
  // Every benchmark counts the uncompressed payload as its bytes, so their rates compare directly.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.payload.size()));
}

void BM_ZlibCompress(benchmark::State& state) {
  Template& t = Fixture();
  // compressBound is zlib's worst-case size, so compress2 cannot run out of room.
  std::string out(compressBound(t.payload.size()), '\0');
  for (auto _ : state) {
    // Reset each pass: compress2 overwrites len with the bytes it wrote.
    uLongf len = out.size();
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(t.payload.data()),
              t.payload.size(), Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(len);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.payload.size()));
}

void BM_UnpackPackage(benchmark::State& state) {
  Template& t = Fixture();
  // Each pass unpacks to the same out path, over the previous pass's files.
  for (auto _ : state) benchmark::DoNotOptimize(TMyZip().UnpackPackage(t.package, t.out, "pw"));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.payload.size()));
}

void BM_ZlibUncompress(benchmark::State& state) {
  Template& t = Fixture();
  std::string out(t.payload.size(), '\0');
  for (auto _ : state) {
    uLongf len = out.size();
    uncompress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(t.compressed.data()),
               t.compressed.size());
    benchmark::DoNotOptimize(len);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.payload.size()));
}

}  // namespace

BENCHMARK(BM_PackFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackPackage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
