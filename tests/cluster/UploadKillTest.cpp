// shelfsync --sync-now killed with SIGKILL at random points of a long upload, again
// and again, then run to the end: no change row may be lost, and a kill may cost at
// most a second sending of the one batch that was in flight when it came.
//
// A row leaves DataChange only in the batch update that follows the center's "OK",
// so a kill before that update leaves the batch to be sent again, and a kill after it
// leaves nothing to resend. Kills are aimed at the windows that matter: at the login,
// when a POST reaches the center (sent, not yet answered), up to 5 ms after a POST
// arrived (answered, being deleted, or the next batch under way), and at any time
// from the start.
#include "Process.h"
#include "SampleLibrary.h"
#include "ShelfsyncHome.h"
#include "SqliteFile.h"
#include "TClusterCenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKilledRuns = 30;
// Long enough that the killed runs take a little of the list each and leave the
// rest for the last run, even when the sanitizers slow the child more than the test.
constexpr int kChangeRows = 280;
constexpr int kRecords = 40;  // of each kind in the sample library
constexpr int kBatchRows = 10;

enum class TKillAt {
  Login,        // when the login reaches the center
  PostArrives,  // when POST number `Post` reaches the center, before it is answered
  AfterAnswer,  // `DelayUs` after POST number `Post` arrived: answered, likely being deleted
  AnyTime,      // `DelayUs` after the start
};
// Every plan kills at POST number `Post` at the latest.

struct TKillPlan {
  TKillAt At = TKillAt::PostArrives;
  int Post = 1;
  int DelayUs = 0;
};

// One pending row as the test wrote it, and whether the selection of its kind sends it.
struct TChange {
  std::string Kind, SouId;
  bool Sent = true;
};

// The child of one run and the kill aimed at it. The center's thread and the test's
// thread both fire kills; the lock keeps a kill from reaching a process that is
// already reaped, whose number may belong to another process by then.
class TKiller {
 public:
  // Starts `program` with its output in `log`, aimed at by `plan`; its uploads carry
  // `token`. Requests can only be matched to the run once this returns.
  void Start(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& log,
             const std::string& token, const TKillPlan& plan) {
    std::lock_guard guard(FLock);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : all) argv.push_back(s.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    FToken = token;
    FPlan = plan;
    FPosts = 0;
    FKilled = false;
    FKillAt = plan.At == TKillAt::AnyTime ? Clock::now() + std::chrono::microseconds(plan.DelayUs) : Clock::time_point::max();
  }

  // Called by the center with each request, before it answers.
  void OnRequest(const TCenterRequest& r) {
    std::lock_guard guard(FLock);
    if (FPid == 0) return;
    if (r.Method == "GET") {
      if (FPlan.At == TKillAt::Login) KillLocked();
      return;
    }
    // An upload that a killed child had sent just before it died belongs to no run.
    if (r.Param("DynNum") != FToken) return;
    ++FPosts;
    if (FPosts > FPlan.Post || (FPosts == FPlan.Post && FPlan.At != TKillAt::AfterAnswer)) {
      // Each plan stops at its POST at the latest, so no run takes more than a few
      // batches off the list, whatever the timing.
      KillLocked();
    } else if (FPosts == FPlan.Post) {
      FKillAt = Clock::now() + std::chrono::microseconds(FPlan.DelayUs);
      FWake.notify_all();
    }
  }

  // Waits for the child to end, firing the timed kill when it is due; true when
  // SIGKILL ended it. A child that outlives `limit` is killed and reported as hung.
  bool Wait(Clock::duration limit, bool& hung) {
    const Clock::time_point giveUp = Clock::now() + limit;
    hung = false;
    for (;;) {
      siginfo_t info{};
      // WNOWAIT: the child stays a zombie, its number ours, until the kills are off.
      if (waitid(P_PID, FPid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == FPid) break;
      std::unique_lock lock(FLock);
      FWake.wait_until(lock, std::min({FKillAt, giveUp, Clock::now() + std::chrono::milliseconds(1)}));
      if (Clock::now() >= FKillAt) KillLocked();
      if (Clock::now() >= giveUp && !FKilled) hung = true, KillLocked();
    }
    pid_t pid;
    {
      std::lock_guard guard(FLock);
      pid = FPid;
      FPid = 0;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  void KillLocked() {
    if (FKilled || FPid == 0) return;
    ::kill(FPid, SIGKILL);
    FKilled = true;
  }

  std::mutex FLock;
  std::condition_variable FWake;
  pid_t FPid = 0;
  std::string FToken;
  TKillPlan FPlan;
  int FPosts = 0;
  bool FKilled = false;
  Clock::time_point FKillAt = Clock::time_point::max();
};

// The text of every <Tag>...</Tag> in a document, in order.
std::vector<std::string> Elements(std::string_view xml, const std::string& tag) {
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  std::vector<std::string> values;
  for (size_t at = xml.find(open); at != std::string_view::npos; at = xml.find(open, at)) {
    at += open.size();
    const size_t end = xml.find(close, at);
    if (end == std::string_view::npos) break;
    values.emplace_back(xml.substr(at, end - at));
  }
  return values;
}

class UploadKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateSampleLibrary(home_ / "library.db", TSampleCounts::All(kRecords), /*changes=*/false);
    WriteSqliteDataSetIni(home_.path(), "library.db");
    db_ = std::make_unique<SqliteFile>(home_ / "library.db");
    const std::pair<int, std::string> rows[] = {
        {14, center_.Url()}, {15, "G1"}, {16, "secret"}, {19, "1"}};  // a check code in clear is accepted
    for (const auto& [code, content] : rows)
      db_->Exec("insert into SystemRul (SystemCode,SystemName,Content) values(?,'',?)", {(long long)code, content});
    FillDataChange();
    center_.OnRequest([this](const TCenterRequest& r) { killer_.OnRequest(r); });
  }

  // Runs of one kind of random length, so that batches are cut by the ten-row
  // limit and by kind changes alike. Now and then a row points at no record: a
  // book, periodical or loan row without OldId and a bill row are then deleted
  // without being sent; the others are sent with empty source columns.
  void FillDataChange() {
    const std::string kinds = "BPJCRD";
    long long id = 0;
    std::string values;
    std::vector<TParamValue> params;
    while (static_cast<int>(changes_.size()) < kChangeRows) {
      const std::string kind(1, kinds[rng_() % kinds.size()]);
      const int run = 1 + static_cast<int>(rng_() % 14);
      for (int i = 0; i < run && static_cast<int>(changes_.size()) < kChangeRows; ++i) {
        id += 1 + (rng_() % 5 == 0);  // a gap now and then, as deleted rows leave them
        const bool orphan = rng_() % 12 == 0;
        const std::string number = orphan ? "9999" : std::to_string(1 + rng_() % kRecords);
        const std::string souId = (kind == "C" || kind == "R") ? kind + number : number;
        TParamValue oldId;
        if (orphan && rng_() % 2) oldId = std::string("7");
        const bool sent = !orphan || kind == "C" || kind == "R" || (kind != "D" && oldId.index() != 0);
        changes_[id] = {kind, souId, sent};
        values += values.empty() ? "(?,?,?,'U',?)" : ",(?,?,?,'U',?)";
        params.insert(params.end(), {id, kind, souId, oldId});
        if (params.size() >= 400) FlushChanges(values, params);
      }
    }
    FlushChanges(values, params);
  }
  void FlushChanges(std::string& values, std::vector<TParamValue>& params) {
    if (values.empty()) return;
    db_->Exec("insert into DataChange (ChangeId,ContSouType,SouId,CmdType,OldId) values" + values, params);
    values.clear();
    params.clear();
  }

  std::set<long long> Pending() {
    std::set<long long> ids;
    for (const std::string& row : db_->Rows("select ChangeId from DataChange")) ids.insert(std::stoll(row));
    return ids;
  }

  TKillPlan RandomPlan() {
    TKillPlan plan;
    const int pick = static_cast<int>(rng_() % 20);
    plan.At = pick < 2 ? TKillAt::Login : pick < 9 ? TKillAt::PostArrives : pick < 16 ? TKillAt::AfterAnswer : TKillAt::AnyTime;
    plan.Post = 1 + static_cast<int>(rng_() % 4);
    plan.DelayUs = plan.At == TKillAt::AnyTime ? static_cast<int>(rng_() % 400000) : static_cast<int>(rng_() % 5000);
    return plan;
  }

  ShelfsyncHome home_;
  std::mt19937 rng_{20240605};
  std::map<long long, TChange> changes_;
  std::unique_ptr<SqliteFile> db_;
  TKiller killer_;
  // Last, so that it stops, and calls the killer no more, before the rest goes.
  TClusterCenter center_;
};

}  // namespace

TEST_F(UploadKillTest, KilledUploadsLoseNoRowAndResendOnlyTheBatchInFlight) {
  const std::string shelfsync = (std::filesystem::path(TEST_BIN_DIR) / "shelfsync").string();
  std::set<int> killedRuns;
  for (int run = 0; run < kKilledRuns; ++run) {
    const TKillPlan plan = RandomPlan();
    // Each run logs in with a token of its own, so its uploads are known by their DynNum.
    center_.SetLoginAnswer(TCenterAnswer::Token("K" + std::to_string(run)));
    killer_.Start(shelfsync, {"--sync-now"}, home_ / ("run" + std::to_string(run) + ".log"), "K" + std::to_string(run), plan);
    bool hung = false;
    const bool killed = killer_.Wait(std::chrono::seconds(60), hung);
    ASSERT_FALSE(hung) << "run " << run << " hung:\n" << ReadBytes(home_ / ("run" + std::to_string(run) + ".log"));
    if (killed) killedRuns.insert(run);
    else EXPECT_NE(ReadBytes(home_ / ("run" + std::to_string(run) + ".log")).find("待上传 0 行"), std::string::npos) << "run " << run;

    // Whatever the kill interrupted, a row that is gone from the list has reached
    // the center.
    std::set<long long> received;
    for (const TCenterRequest& r : center_.Requests())
      for (const std::string& v : Elements(r.Body, "ChangeId")) received.insert(std::stoll(v));
    const std::set<long long> pending = Pending();
    for (const auto& [id, change] : changes_) {
      if (change.Sent && !pending.count(id)) {
        ASSERT_TRUE(received.count(id)) << "ChangeId " << id << " lost by run " << run;
      }
    }
  }

  center_.SetLoginAnswer(TCenterAnswer::Token("FINAL"));
  const ProcessResult last = RunProcess(shelfsync, {"--sync-now"});
  EXPECT_EQ(last.exitCode, 0) << last.out << last.err;
  EXPECT_NE(last.out.find("待上传 0 行"), std::string::npos) << last.out;
  EXPECT_EQ(db_->Value("select count(*) from DataChange"), "0");

  // What the center received: per upload, its run's token and the ChangeIds it
  // carried (a bill row gives one XML row per withdrawn copy, so ids repeat within
  // one document).
  std::map<long long, int> timesReceived;
  std::map<std::string, std::set<long long>> lastUploadOfRun;
  for (const TCenterRequest& r : center_.Requests()) {
    if (r.Method != "POST") continue;
    std::set<long long> ids;
    for (const std::string& xmlRow : Elements(r.Body, "rows")) {
      const long long id = std::stoll(Elements(xmlRow, "ChangeId").at(0));
      const auto change = changes_.find(id);
      ASSERT_NE(change, changes_.end()) << "unknown ChangeId " << id;
      EXPECT_TRUE(change->second.Sent) << "ChangeId " << id << " has no record and must not be sent";
      EXPECT_EQ(Elements(xmlRow, "SouId").at(0), change->second.SouId) << "ChangeId " << id;
      EXPECT_EQ(Elements(xmlRow, "ContSouType").at(0), change->second.Kind) << "ChangeId " << id;
      ids.insert(id);
    }
    for (long long id : ids) ++timesReceived[id];
    lastUploadOfRun[r.Param("DynNum")] = ids;
  }

  for (const auto& [id, change] : changes_) {
    if (change.Sent) {
      EXPECT_TRUE(timesReceived.count(id)) << "ChangeId " << id << " (" << change.Kind << ") never reached the center";
    }
  }

  // A batch can only be sent twice when a kill caught it between its POST and the
  // batch update: it is then the last upload of the killed run. Caught by two kills
  // in a row, it is sent three times.
  std::map<long long, int> inFlightAtKills;
  for (int run : killedRuns)
    for (long long id : lastUploadOfRun["K" + std::to_string(run)]) ++inFlightAtKills[id];
  int duplicated = 0;
  for (const auto& [id, times] : timesReceived) {
    if (times == 1) continue;
    ++duplicated;
    EXPECT_LE(times, 1 + inFlightAtKills[id]) << "ChangeId " << id << " was sent " << times << " times";
  }
  EXPECT_LE(duplicated, static_cast<int>(killedRuns.size()) * kBatchRows);
  // Kills that come as a POST arrives always leave a batch to send again; none means
  // the kills missed the upload altogether.
  EXPECT_GT(duplicated, 0);
  RecordProperty("kills", static_cast<int>(killedRuns.size()));
  RecordProperty("duplicated_change_ids", duplicated);
}
