// shelfsync --sync-now as an operator runs it, a child process against a SQLite
// library and the local cluster center on loopback:
//
// - BM_SyncNowPeakMemory: the child's peak resident memory (wait4's ru_maxrss) with
//   10,000 pending rows, uploaded to the end, and with 1,000,000 pending rows, stopped
//   with SIGTERM once its first 10,000 rows are uploaded. Memory must not grow with
//   the length of the list.
// - BM_UploadAgainstCurl/D: rows per second of the child uploading 10,000 rows to a
//   center that answers each request after D milliseconds, from its login to its
//   end, beside a bare libcurl loop that posts the same documents to the same center
//   with a new handle, and so a new connection, for each, as the upload thread does.
//
// The 10,000 rows are the mix of a full resynchronisation; the million repeats it.
#include "SampleLibrary.h"
#include "ShelfsyncHome.h"
#include "TClusterCenter.h"
#include "db/TAdoQuery.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// 2,000 each of books, periodicals, loans and readers, 1,000 classes, and 2,000
// bills of which every second is checked out: 10,000 DataChange rows.
constexpr TSampleCounts kCounts{2000, 2000, 2000, 1000, 2000, 2000};
constexpr long long kRows = 10000;
constexpr long long kLargeRows = 1000000;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Exec(TAdoConnection& con, const std::string& sql, std::vector<TParamValue> params = {}) {
  TAdoQuery q(con);
  q.SQL = sql;
  q.Parameters = std::move(params);
  q.ExecSQL();
}

long long Count(TAdoConnection& con) {
  TAdoQuery q(con);
  q.SQL = "select count(*) from DataChange";
  q.Open();
  return q.Fields(0).AsInteger();
}

TAdoConnection& Open(TAdoConnection& con, const fs::path& file) {
  con.ConnectionString = "Provider=SQLite;Initial Catalog=" + TAdoConnection::QuoteValue(file.string());
  con.Open();
  return con;
}

// The two libraries, made once; each run starts from a copy of one of them.
struct Libraries {
  ShelfsyncHome home;  // SHELFSYNC_HOME of the children
  TClusterCenter center;
  fs::path small = home / "library.10k.db", large = home / "library.1m.db";

  Libraries() {
    CreateSampleLibrary(small, kCounts);
    {
      TAdoConnection con;
      Open(con, small);
      // The cluster rows point at the center; a check code in clear is accepted.
      const std::pair<long long, std::string> rows[] = {{14, center.Url()}, {15, "G1"}, {16, "secret"}, {19, "1"}};
      for (const auto& [code, content] : rows)
        Exec(con, "insert into SystemRul (SystemCode,SystemName,Content) values(?,'',?)", {code, content});
      if (Count(con) != kRows) throw std::runtime_error("the sample library does not hold 10,000 pending rows");
    }
    fs::copy_file(small, large);
    TAdoConnection con;
    Open(con, large);
    // The same mix 99 times more, in one statement and one transaction.
    Exec(con,
         "insert into DataChange (ContSouType,SouId,CmdType,OldId) "
         "select A.ContSouType,A.SouId,A.CmdType,A.OldId from DataChange A,"
         " (with recursive N(I) as (select 1 union all select I+1 from N where I<99) select I from N) R "
         "order by R.I,A.ChangeId");
    if (Count(con) != kLargeRows) throw std::runtime_error("the large library does not hold 1,000,000 pending rows");
    WriteSqliteDataSetIni(home.path(), "library.db");
  }

  void Use(const fs::path& library) {
    // A log left by a stopped child belongs to the last copy, not to this one.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) fs::remove(home / ("library.db" + std::string(suffix)));
    fs::copy_file(library, home / "library.db", fs::copy_options::overwrite_existing);
  }
};

Libraries& Fixture() {
  static Libraries libraries;
  return libraries;
}

struct ChildRun {
  double Seconds = 0, PeakMB = 0;
  std::chrono::steady_clock::time_point Ended;
  bool Exited = false;  // on its own, with status 0
};

// Runs bin/shelfsync --sync-now. `started` gets its process id while it runs.
//
// The child is started by a shell that leaves it behind, and this process, a
// subreaper, reaps it: a process started straight from this one is charged by the
// kernel with this one's peak memory (taken over until the program is loaded),
// and this process holds the center's record of every request.
ChildRun SyncNow(std::atomic<pid_t>& started) {
  static const bool subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  if (!subreaper) throw std::runtime_error("cannot become a subreaper");
  const std::string program = (fs::path(TEST_BIN_DIR) / "shelfsync").string();
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                  const_cast<char*>("\"$0\" --sync-now >/dev/null & echo $!"), const_cast<char*>(program.c_str()),
                  nullptr};
  pid_t shell = 0;
  const auto start = std::chrono::steady_clock::now();
  const int rc = posix_spawn(&shell, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string pid;
  char buf[32];
  for (ssize_t n; rc == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0;) pid.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  if (rc != 0) throw std::runtime_error("cannot start /bin/sh");
  waitpid(shell, nullptr, 0);
  const pid_t child = static_cast<pid_t>(std::atol(pid.c_str()));
  if (child <= 0) throw std::runtime_error("cannot start " + program);
  started = child;
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  started = 0;
  ChildRun run;
  run.Ended = std::chrono::steady_clock::now();
  run.Seconds = Seconds(run.Ended - start);
  run.PeakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.Exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The uploads of one run, known by the token its login got.
std::vector<TCenterRequest> UploadsOf(const TClusterCenter& center, const std::string& token) {
  std::vector<TCenterRequest> uploads;
  for (TCenterRequest& r : center.Requests())
    if (r.Method == "POST" && r.Param("DynNum") == token) uploads.push_back(std::move(r));
  return uploads;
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

void BM_SyncNowPeakMemory(benchmark::State& state) {
  Libraries& f = Fixture();
  f.center.SetUploadAnswer(TCenterAnswer::Token(""));
  std::atomic<pid_t> child{0};
  std::atomic<long long> stopAfter{-1}, posts{0};
  static int run = 0;
  std::mutex largeLock;
  std::string largeToken;
  // Stops the large run as the first upload past its first 10,000 rows arrives:
  // those rows have been answered and deleted by then.
  f.center.OnRequest([&](const TCenterRequest& r) {
    if (r.Method != "POST") return;
    {
      std::lock_guard guard(largeLock);
      if (r.Param("DynNum") != largeToken) return;
    }
    if (++posts == stopAfter + 1 && child != 0) ::kill(child, SIGTERM);
  });
  ChildRun small, large;
  for (auto _ : state) {
    f.Use(f.small);
    // Tokens never used before in the process: the center keeps every request.
    std::string token("M");  // appended, as in BM_UploadAgainstCurl
    token += std::to_string(++run);
    f.center.SetLoginAnswer(TCenterAnswer::Token(token + "-10k"));
    small = SyncNow(child);
    const long long batches = static_cast<long long>(UploadsOf(f.center, token + "-10k").size());
    if (!small.Exited) {
      state.SkipWithError("the 10,000-row run did not upload everything");
      break;
    }
    f.Use(f.large);
    {
      std::lock_guard guard(largeLock);
      largeToken = token + "-1M";
    }
    f.center.SetLoginAnswer(TCenterAnswer::Token(token + "-1M"));
    posts = 0;
    stopAfter = batches;
    large = SyncNow(child);
    stopAfter = -1;
    if (posts <= batches) {
      state.SkipWithError("the 1,000,000-row run ended before its first 10,000 rows were uploaded");
      break;
    }
  }
  f.center.OnRequest(nullptr);
  state.counters["peak_rss_10k_MB"] = small.PeakMB;
  state.counters["peak_rss_1M_MB"] = large.PeakMB;
  state.counters["ratio_1M_to_10k"] = large.PeakMB / small.PeakMB;
  state.counters["seconds_10k"] = small.Seconds;
}

void BM_UploadAgainstCurl(benchmark::State& state) {
  Libraries& f = Fixture();
  const int delayMs = static_cast<int>(state.range(0));
  const std::string origin = "http://127.0.0.1:" + std::to_string(f.center.Port());
  f.center.SetUploadAnswer(TCenterAnswer::Token("").Delayed(delayMs));
  double uploadSeconds = 0, curlSeconds = 0;
  size_t batches = 0;
  // The center keeps every request of the process: a token used once is never used
  // again, or a repetition would count the uploads of the runs before it.
  static int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.Use(f.small);
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "U" + std::to_string(...).
    std::string token("U");
    token += std::to_string(delayMs);
    token += '-';
    token += std::to_string(++run);
    f.center.SetLoginAnswer(TCenterAnswer::Token(token).Delayed(delayMs));
    std::atomic<pid_t> child{0};
    // The upload is timed from the login that starts the round, as the bare loop
    // is timed from its first POST: starting the program is no part of either.
    std::mutex lock;
    std::chrono::steady_clock::time_point login;
    f.center.OnRequest([&](const TCenterRequest& r) {
      std::lock_guard guard(lock);
      if (r.Method == "GET" && login == std::chrono::steady_clock::time_point()) login = std::chrono::steady_clock::now();
    });
    state.ResumeTiming();

    const ChildRun upload = SyncNow(child);

    state.PauseTiming();
    f.center.OnRequest(nullptr);
    if (!upload.Exited) {
      state.SkipWithError("the upload did not send every row");
      break;
    }
    {
      std::lock_guard guard(lock);
      uploadSeconds += Seconds(upload.Ended - login);
    }
    const std::vector<TCenterRequest> uploads = UploadsOf(f.center, token);
    batches = uploads.size();
    const auto curlStart = std::chrono::steady_clock::now();
    if (!PostAll(origin, uploads)) {
      state.SkipWithError("the center refused a bare POST");
      break;
    }
    curlSeconds += Seconds(std::chrono::steady_clock::now() - curlStart);
    state.ResumeTiming();
  }
  f.center.SetUploadAnswer(TCenterAnswer::Token(""));
  f.center.SetLoginAnswer(TCenterAnswer::Token("T1"));

  const double rows = static_cast<double>(kRows) * static_cast<double>(state.iterations());
  state.counters["rows_per_second"] = rows / uploadSeconds;
  state.counters["curl_rows_per_second"] = rows / curlSeconds;
  state.counters["ratio_to_curl"] = curlSeconds / uploadSeconds;
  state.counters["batches"] = static_cast<double>(batches);
}

}  // namespace

// Two children: one uploads 10,000 rows, the other reads a million-row list and is
// stopped after as many.
BENCHMARK(BM_SyncNowPeakMemory)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
// On loopback, three uploads of 10,000 rows; against a center that takes 20 ms to
// answer, one (about 20 s, and as long again for the bare loop).
BENCHMARK(BM_UploadAgainstCurl)->Arg(0)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UploadAgainstCurl)->Arg(20)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
