// What the running copy keeps of its sync and says of it: when the oldest waiting
// row was first seen, a state file that holds what cannot be read or is no file,
// and the journal's lines while failures last.
#include "ShelfsyncHome.h"
#include "TFailureJournal.h"
#include "TSyncState.h"

#include <QJsonDocument>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const QDateTime kStart = QDateTime::fromString("2026-12-17T08:00:00+08:00", Qt::ISODate);

QDateTime Minutes(int m) { return kStart.addSecs(60LL * m); }

}  // namespace

// Counts at ten-minute steps: rows are dated by the first count that saw them,
// and the date goes with the rows as older ones are uploaded.
TEST(SyncState, TheOldestWaitingRowIsDatedByTheFirstCountThatSawIt) {
  struct Count {
    long long rows, smallest, largest;
    QDateTime oldest;  // what the state says after the count
  };
  struct Case {
    const char* name;
    std::vector<Count> counts;
  } cases[] = {
      {"rows that wait on", {{3, 1, 3, Minutes(0)}, {5, 1, 5, Minutes(0)}, {5, 1, 5, Minutes(0)}}},
      {"the oldest uploaded: the next ones date from their first count",
       {{3, 1, 3, Minutes(0)}, {5, 1, 5, Minutes(0)}, {2, 4, 5, Minutes(10)}, {1, 5, 5, Minutes(10)}}},
      {"all uploaded, then new rows", {{3, 1, 3, Minutes(0)}, {0, 0, 0, {}}, {1, 9, 9, Minutes(20)}}},
      {"rows no count has seen yet", {{2, 1, 2, Minutes(0)}, {0, 0, 0, {}}, {4, 3, 6, Minutes(20)}}},
      {"a count that fails learns nothing", {{3, 1, 3, Minutes(0)}, {-1, 0, 0, Minutes(0)}, {3, 1, 3, Minutes(0)}}},
      // A full resynchronisation deletes every row and lists them anew.
      {"a rebuilt list", {{3, 1, 3, Minutes(0)}, {900, 4, 903, Minutes(10)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSyncState state;
    for (size_t i = 0; i < c.counts.size(); ++i) {
      const Count& n = c.counts[i];
      state.NotePending(n.rows, n.smallest, n.largest, Minutes(10 * static_cast<int>(i)));
      EXPECT_EQ(state.Pending, n.rows);
      EXPECT_EQ(state.OldestPendingAt.At, n.oldest) << "count " << i;
    }
    // Written and read back, the counts date the same rows.
    const TSyncState back = TSyncState::FromJson(state.ToJson());
    EXPECT_EQ(back.OldestPendingAt.At, state.OldestPendingAt.At);
    EXPECT_EQ(back.SeenSince(c.counts.back().smallest), state.SeenSince(c.counts.back().smallest));
  }
}

// A month of counts during an outage, each seeing new rows: the state stays small,
// the oldest row keeps its date, and no row is ever dated earlier than it was seen.
TEST(SyncState, CountsOfALongOutageAreKeptShort) {
  TSyncState state;
  for (int i = 0; i < 30 * 24 * 30; ++i) state.NotePending(i + 1, 1, i + 1, Minutes(2 * i));
  EXPECT_LE(state.PendingSeen.size(), 64u);
  EXPECT_EQ(state.OldestPendingAt.At, Minutes(0));
  for (long long row : {2LL, 1000LL, 20000LL}) EXPECT_GE(state.SeenSince(row), Minutes(2 * static_cast<int>(row - 1)));
}

// A time the file holds that cannot be read is said to be so, with what it held,
// not taken for none.
TEST(SyncState, ATimeThatCannotBeReadIsSaidToBeSo) {
  struct Case {
    const char* name;
    QJsonValue at;
    QJsonValue json;
    std::string text;
  } cases[] = {
      {"a time", "2026-12-17T08:00:00+08:00", "2026-12-17T08:00:00+08:00", ""},
      {"none", QJsonValue::Null, QJsonValue::Null, "无"},
      {"the year 10000", "10000-01-01T00:00:00+08:00", "unreadable: 10000-01-01T00:00:00+08:00",
       "时间无法读取（10000-01-01T00:00:00+08:00）"},
      {"a number", 17, "unreadable: [17]", "时间无法读取（[17]）"},
      {"an escape sequence", "\x1b[2J", "unreadable: \x1b[2J", "时间无法读取（ [2J）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TSyncState state = TSyncState::FromJson(
        QJsonObject{{"last_failure", QJsonObject{{"at", c.at}, {"cause", "c"}, {"kind", "network"}}}});
    ASSERT_TRUE(state.LastFailure.has_value());
    EXPECT_EQ(state.LastFailure->Kind, TFailureKind::Network);
    EXPECT_EQ(TSyncState::IsoTime(state.LastFailure->At), c.json);
    if (!c.text.empty()) {
      EXPECT_EQ(TSyncState::LocalTime(state.LastFailure->At), c.text);
    }
    // Written again as it was read.
    EXPECT_EQ(state.ToJson()["last_failure"].toObject()["at"], c.json);
  }
}

// SyncState.json is read without waiting and only as a regular file: a named pipe
// put there held --status for good.
TEST(SyncState, OnlyARegularFileIsRead) {
  ShelfsyncHome home;
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string problem;  // %F% is the file
  } cases[] = {
      {"no file", [](const auto&) {}, ""},
      {"a named pipe", [](const auto& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, "%F% 不是普通文件，没有读取"},
      {"a folder", [](const auto& f) { std::filesystem::create_directory(f); }, "无法读取 %F%：Is a directory"},
      {"no state", [](const auto& f) { WriteBytes(f, "[1]"); }, "%F% 不是运行状态文件"},
      {"past the bound", [](const auto& f) { WriteBytes(f, std::string((1 << 20) + 1, ' ')); }, "%F% 太大，没有读取"},
  };
  const std::filesystem::path file = TSyncState::File();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(file);
    c.make(file);
    auto load = std::async(std::launch::async, [] {
      std::string problem;
      const bool read = TSyncState::Load(&problem).has_value();
      return std::pair{read, problem};
    });
    if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "still waiting";
      const int unblock = open(file.c_str(), O_WRONLY | O_NONBLOCK);
      close(unblock);
    }
    const auto [read, problem] = load.get();
    EXPECT_FALSE(read);
    std::string expected = c.problem;
    if (const size_t at = expected.find("%F%"); at != std::string::npos) expected.replace(at, 3, file.string());
    EXPECT_EQ(problem, expected);
  }
  std::filesystem::remove_all(file);
  TSyncState state;
  state.Outcome = "success";
  state.Save();
  ASSERT_TRUE(TSyncState::Load().has_value());
  EXPECT_EQ(TSyncState::Load()->Outcome, "success");
}

// The journal hears a failure once, then once an hour while failures last (the
// cause as it is then), and the recovery once.
TEST(FailureJournal, SaysAFailureOnceThenEveryHourThenItsEnd) {
  const auto failed = [](const std::string& cause, const QDateTime& at) {
    TSyncState s;
    s.Outcome = "failure";
    s.LastFailure = TSyncState::TFailure{at, cause, TFailureKind::Network};
    s.LastResult = cause;
    return s;
  };
  TSyncState recovered;
  recovered.Outcome = "success";
  recovered.LastResult = "已上传 3 行，待上传 0 行";
  struct Step {
    TSyncState state;
    QDateTime now;
    std::vector<TFailureJournal::TLine> lines;
  } steps[] = {
      {failed("A", Minutes(0)), Minutes(0), {{LOG_WARNING, "A"}}},
      {failed("A", Minutes(2)), Minutes(2), {}},
      {failed("A", Minutes(58)), Minutes(58), {}},
      {failed("A", Minutes(60)), Minutes(60), {{LOG_WARNING, "仍未恢复：A，已持续 1 小时"}}},
      {failed("A", Minutes(62)), Minutes(62), {}},
      {failed("B", Minutes(90)), Minutes(90), {{LOG_WARNING, "B"}}},
      {failed("B", Minutes(120)), Minutes(120), {{LOG_WARNING, "仍未恢复：B，已持续 2 小时"}}},
      // Ticks that find an upload under way publish the state as it stands.
      {failed("B", Minutes(120)), Minutes(185), {{LOG_WARNING, "仍未恢复：B，已持续 3 小时"}}},
      {recovered, Minutes(190), {{LOG_INFO, "同步已恢复：已上传 3 行，待上传 0 行"}}},
      {recovered, Minutes(192), {}},
      {failed("A", Minutes(300)), Minutes(300), {{LOG_WARNING, "A"}}},
      {failed("A", Minutes(359)), Minutes(359), {}},
      {failed("A", Minutes(360)), Minutes(360), {{LOG_WARNING, "仍未恢复：A，已持续 1 小时"}}},
  };
  TFailureJournal journal;
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(journal.Lines(steps[i].state, steps[i].now), steps[i].lines);
  }
  // A failure said by other means at start counts as said.
  TFailureJournal started;
  started.Said("A", Minutes(0));
  EXPECT_THAT(started.Lines(failed("A", Minutes(2)), Minutes(2)), IsEmpty());
  EXPECT_THAT(started.Lines(failed("A", Minutes(64)), Minutes(64)),
              ElementsAre(TFailureJournal::TLine{LOG_WARNING, "仍未恢复：A，已持续 1 小时"}));
}
