// Rows per second that shelfsync uploads to a cluster center on loopback: 100,000
// pending rows through the data module, one scheduler tick and the upload thread
// (selection, XML document, POST, batch delete for every ten rows), beside a bare
// libcurl loop that posts the same documents to the same center with a new handle,
// and so a new connection, for each, as the upload thread does. Also the peak
// resident memory of the run up to the end of the upload, which includes the
// in-process center's record of every request of it (reported as center_record_MB).
#include "SampleLibrary.h"
#include "ShelfsyncHome.h"
#include "TClusterCenter.h"
#include "TDs.h"
#include "TGroupThread.h"
#include "TSyncScheduler.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>

#include <chrono>

namespace fs = std::filesystem;

namespace {

// The mix of a full resynchronisation; every second bill is checked out, so
// 20000 bills give 10000 rows. 100,000 DataChange rows in all.
constexpr TSampleCounts kCounts{20000, 20000, 20000, 10000, 20000, 20000};
constexpr long long kRows = 100000;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One library with its pending rows, made once; each run starts from a copy of it.
struct UploadFixture {
  ShelfsyncHome home;
  TClusterCenter center;
  fs::path pristine = home / "library.pristine.db";

  UploadFixture() {
    CreateSampleLibrary(pristine, kCounts);
    TAdoConnection con;
    con.ConnectionString = "Provider=SQLite;Initial Catalog=" + TAdoConnection::QuoteValue(pristine.string());
    con.Open();
    TAdoQuery q(con);
    // The cluster rows point at the center; a check code in clear is accepted.
    const std::pair<long long, std::string> rows[] = {{14, center.Url()}, {15, "G1"}, {16, "secret"}, {19, "1"}};
    for (const auto& [code, content] : rows) {
      q.SQL = "insert into SystemRul (SystemCode,SystemName,Content) values(?,'',?)";
      q.Parameters = {code, content};
      q.ExecSQL();
    }
    q.SQL = "select count(*) from DataChange";
    q.Parameters.clear();
    q.Open();
    if (q.Fields(0).AsInteger() != kRows) throw std::runtime_error("the sample library does not hold 100000 pending rows");
    WriteSqliteDataSetIni(home.path(), "library.db");
  }

  void Refill() { fs::copy_file(pristine, home / "library.db", fs::copy_options::overwrite_existing); }
};

// What shelfsync --sync-now does: connect, one tick (login, reload the list, resume
// the thread), wait until the list is empty. Rows uploaded.
long long SyncNow() {
  TDs ds;
  TGroupThread thread;
  TSyncScheduler scheduler(nullptr, &thread);
  scheduler.TSerTimer();
  thread.WaitUntilIdle();
  return thread.RowsUploaded();
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// POSTs each document with a handle of its own; false when the center refused one.
bool PostAll(const std::string& origin, const std::vector<TCenterRequest>& uploads) {
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml");
  headers = curl_slist_append(headers, "Accept: text/html, */*");
  bool ok = true;
  for (const TCenterRequest& r : uploads) {
    CURL* curl = curl_easy_init();
    std::string answer;
    const std::string url = origin + r.Target;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.Body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.Body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    ok = curl_easy_perform(curl) == CURLE_OK && answer == "\"OK\"" && ok;
    curl_easy_cleanup(curl);
  }
  curl_slist_free_all(headers);
  return ok;
}

double PeakRssMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_Upload100kRows(benchmark::State& state) {
  static UploadFixture f;
  const std::string origin = "http://127.0.0.1:" + std::to_string(f.center.Port());
  double uploadSeconds = 0, curlSeconds = 0, setupPeakMB = 0, peakMB = 0, recordMB = 0;
  size_t batches = 0, recorded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.Refill();
    setupPeakMB = PeakRssMB();
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    const long long uploaded = SyncNow();
    uploadSeconds += Seconds(std::chrono::steady_clock::now() - start);

    state.PauseTiming();
    // Taken before this program copies the center's record for the curl loop.
    peakMB = PeakRssMB();
    if (uploaded != kRows) {
      state.SkipWithError(("uploaded " + std::to_string(uploaded) + " rows of 100000").c_str());
      break;
    }
    std::vector<TCenterRequest> all = f.center.Requests();
    std::vector<TCenterRequest> uploads;
    size_t bytes = 0;
    for (size_t i = recorded; i < all.size(); ++i) {
      bytes += all[i].Target.size() + all[i].Body.size();
      if (all[i].Method == "POST") uploads.push_back(std::move(all[i]));
    }
    recorded = all.size();
    all.clear();
    recordMB = static_cast<double>(bytes) / (1024.0 * 1024.0);
    batches = uploads.size();
    const auto curlStart = std::chrono::steady_clock::now();
    if (!PostAll(origin, uploads)) {
      state.SkipWithError("the center refused a bare POST");
      break;
    }
    curlSeconds += Seconds(std::chrono::steady_clock::now() - curlStart);
    recorded += uploads.size();  // the curl loop's own requests
    state.ResumeTiming();
  }

  const double rows = static_cast<double>(kRows) * static_cast<double>(state.iterations());
  state.counters["rows_per_second"] = rows / uploadSeconds;
  state.counters["curl_rows_per_second"] = rows / curlSeconds;
  state.counters["ratio_to_curl"] = curlSeconds / uploadSeconds;
  state.counters["batches"] = static_cast<double>(batches);
  state.counters["peak_rss_MB"] = peakMB;
  state.counters["setup_peak_rss_MB"] = setupPeakMB;
  state.counters["center_record_MB"] = recordMB;
}

}  // namespace

// One iteration uploads 100,000 rows: tens of seconds.
BENCHMARK(BM_Upload100kRows)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
  // The scheduler's timer wants an application object, as in shelfsync.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
