// The upload thread and the scheduler against a SQLite library through ODBC and the
// local cluster center on loopback.
#include "SampleLibrary.h"
#include "ShelfsyncHome.h"
#include "SqliteFile.h"
#include "TClusterCenter.h"
#include "TDs.h"
#include "TGroupRec.h"
#include "TGroupThread.h"
#include "TSyncScheduler.h"
#include "UnusedPort.h"

#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <set>

using ::testing::ElementsAre;

namespace {

// The ChangeId values of one uploaded document, in order.
// Read without std::regex, which g++ 12 inlines at -O2 into 14 -Wmaybe-uninitialized.
std::vector<int> ChangeIds(const std::string& xml) {
  static const std::string open = "<ChangeId>", close = "</ChangeId>";
  std::vector<int> ids;
  for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
    at += open.size();
    const size_t end = xml.find(close, at);
    if (end == std::string::npos) break;
    const std::string digits = xml.substr(at, end - at);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) ids.push_back(std::stoi(digits));
    at = end + close.size();
  }
  return ids;
}

// The pending rows of one batch, each once (a bill gives a document row per copy).
std::vector<int> BatchOf(const std::string& xml) {
  std::vector<int> ids = ChangeIds(xml);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

struct TPendingRow {
  int Id;
  char Kind;
};

// Runs of one kind each, with ChangeIds from 1 on.
std::vector<TPendingRow> Runs(const std::vector<std::pair<char, int>>& runs) {
  std::vector<TPendingRow> rows;
  for (auto [kind, length] : runs)
    for (int i = 0; i < length; ++i) rows.push_back({static_cast<int>(rows.size()) + 1, kind});
  return rows;
}

// The batches that the list read whole gives: runs of up to ten rows of one kind.
std::vector<std::vector<int>> WholeListBatches(const std::vector<TPendingRow>& rows) {
  std::vector<std::vector<int>> batches;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i == 0 || batches.back().size() == 10 || rows[i].Kind != rows[i - 1].Kind) batches.emplace_back();
    batches.back().push_back(rows[i].Id);
  }
  return batches;
}

// Turns the event loop (the scheduler's logins and its watch of the upload thread
// run on it) until `done`, for at most ten seconds.
bool TurnUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// One tick, to its end: its login is answered on the event loop.
void TickOnly(TSyncScheduler& scheduler) {
  scheduler.TSerTimer();
  EXPECT_TRUE(TurnUntil([&] { return !scheduler.Ticking(); }));
}

// One tick and the upload it starts, to their end.
void Tick(TSyncScheduler& scheduler, TGroupThread& thread) {
  TickOnly(scheduler);
  thread.WaitUntilIdle();
}

class SyncTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "sync_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }

  // A library with `counts` records and their DataChange rows, the cluster rows
  // pointing at the local center, automatic upload on.
  void MakeLibrary(const TSampleCounts& counts, const std::string& groupId = "G1") {
    db_.reset();
    std::filesystem::remove(home_ / "library.db");
    CreateSampleLibrary(home_ / "library.db", counts);
    WriteSqliteDataSetIni(home_.path(), "library.db");
    db_ = std::make_unique<SqliteFile>(home_ / "library.db");
    for (auto [code, name, content] : {std::tuple<long long, const char*, std::string>{14, "GroupUrl", center_.Url()},
                                       {15, "GroupId", groupId},
                                       {16, "GroupPw", "secret"},
                                       {19, "GroupOpen", "1"}})
      db_->Exec("insert into SystemRul (SystemCode,SystemName,Content) values(?,?,?)", {code, name, content});
    GroupRec.SetDynNum("");
    UploadPending = false;
  }

  void SetPending(const std::vector<std::pair<std::string, std::string>>& rows) {
    db_->Exec("delete from DataChange");
    for (const auto& [type, souId] : rows)
      db_->Exec("insert into DataChange (ContSouType,SouId,CmdType) values(?,?,'I')", {type, souId});
  }

  // DataChange holds `rows`, each pointing at a record of a library of `records` of
  // each kind, so that every row is sent.
  void WritePending(const std::vector<TPendingRow>& rows, int records) {
    db_->Exec("delete from DataChange");
    std::string values;
    for (size_t i = 0; i < rows.size(); ++i) {
      const TPendingRow& r = rows[i];
      const std::string number = std::to_string(1 + r.Id % records);
      const std::string souId = r.Kind == 'C' || r.Kind == 'R' ? r.Kind + number : number;
      values += (values.empty() ? "" : ",") + ("(" + std::to_string(r.Id) + ",'" + r.Kind + "','" + souId + "','I')");
      if (i + 1 == rows.size() || values.size() > 20000) {
        db_->Exec("insert into DataChange (ChangeId,ContSouType,SouId,CmdType) values" + values);
        values.clear();
      }
    }
    db_->Exec("update B_Destory set checkOut=1");
  }

  // The batches of the uploads from request number `from` on.
  std::vector<std::vector<int>> SentBatches(size_t from = 0) const {
    std::vector<std::vector<int>> batches;
    const auto posts = Posts();
    for (size_t i = from; i < posts.size(); ++i) batches.push_back(BatchOf(posts[i].Body));
    return batches;
  }

  std::vector<TCenterRequest> Posts() const {
    std::vector<TCenterRequest> posts;
    for (const TCenterRequest& r : center_.Requests())
      if (r.Method == "POST") posts.push_back(r);
    return posts;
  }
  size_t Logins() const { return center_.Requests().size() - Posts().size(); }
  std::vector<std::string> Pending() { return db_->Rows("select ChangeId||ContSouType from DataChange order by ChangeId"); }

  // One tick of a scheduler and the upload it starts, to its end.
  void SyncOnce(TGroupThread& thread) {
    TSyncScheduler scheduler(nullptr, &thread);
    Tick(scheduler, thread);
  }

  ShelfsyncHome home_;
  TClusterCenter center_;
  std::unique_ptr<SqliteFile> db_;
};

}  // namespace

TEST_F(SyncTest, BatchesAreRunsOfUpToTenRowsOfOneKind) {
  MakeLibrary({12, 2, 0, 0, 0, 0});
  TDs ds;
  TGroupThread thread;
  SyncOnce(thread);
  const auto posts = Posts();
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_THAT(ChangeIds(posts[0].Body), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
  EXPECT_THAT(ChangeIds(posts[1].Body), ElementsAre(11, 12));
  EXPECT_THAT(ChangeIds(posts[2].Body), ElementsAre(13, 14));
  EXPECT_TRUE(Pending().empty());
  EXPECT_EQ(thread.BatchesSent(), 3);
  EXPECT_EQ(thread.RowsUploaded(), 14);
  EXPECT_FALSE(UploadPending);
  // The request as the center has always received it.
  EXPECT_EQ(posts[0].Target, "/api/StationData?GroupID=G1&DynNum=T1&");
  EXPECT_EQ(posts[0].Header("Content-Type"), "text/xml");
  EXPECT_EQ(posts[0].Header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
  EXPECT_EQ(posts[0].Body.rfind("<XmlTable><rows><StationId>G1</StationId><ChangeId>1</ChangeId><ContSouType>B"
                                "</ContSouType><SouId>1</SouId><CmdType>I</CmdType><OldId></OldId><SortId>1</SortId>",
                                0),
            0u)
      << posts[0].Body.substr(0, 300);
}

TEST_F(SyncTest, KindChangesCutTheBatch) {
  MakeLibrary({2, 2, 0, 0, 0, 0});
  SetPending({{"P", "1"}, {"B", "1"}, {"P", "2"}});
  TDs ds;
  TGroupThread thread;
  SyncOnce(thread);
  const auto posts = Posts();
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_THAT(ChangeIds(posts[0].Body), ElementsAre(5));  // ChangeId goes on after the 4 sample rows
  EXPECT_THAT(ChangeIds(posts[1].Body), ElementsAre(6));
  EXPECT_THAT(ChangeIds(posts[2].Body), ElementsAre(7));
  EXPECT_NE(posts[1].Body.find("<书名>"), std::string::npos);  // the book's own columns
}

TEST_F(SyncTest, RowsWithoutTheirRecordAreDeletedUnsent) {
  MakeLibrary({2, 0, 2, 0, 0, 2});
  db_->Exec("update B_Destory set checkOut=1");
  SetPending({{"B", "999"}, {"J", "1"}, {"J", "999"}, {"D", "999"}, {"D", "1"}});
  db_->Exec("update DataChange set OldId='7' where SouId='999' and ContSouType='J'");
  TDs ds;
  TGroupThread thread;
  SyncOnce(thread);
  const auto posts = Posts();
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0].Body, "<XmlTable></XmlTable>");  // a book that is gone, no OldId
  const int first = ChangeIds(posts[1].Body).at(0);
  // The loan that matched, and the one that did not but has an OldId.
  EXPECT_THAT(ChangeIds(posts[1].Body), ElementsAre(first, first + 1));
  EXPECT_NE(posts[1].Body.find("<OldId>7</OldId><Id></Id>"), std::string::npos);
  // The bill without a B_Destory row is left out; the other one gives a row per withdrawn copy.
  EXPECT_THAT(ChangeIds(posts[2].Body), ElementsAre(first + 3, first + 3));
  EXPECT_NE(posts[2].Body.find("<WorkTime>"), std::string::npos);
  EXPECT_TRUE(Pending().empty());
}

TEST_F(SyncTest, ValuesLoseAngleBracketsAndAmpersandsOnly) {
  MakeLibrary({0, 0, 0, 1, 0, 0});
  db_->Exec("update inf_Class set 班级名称=?", {std::string("<初一> \"1\" & '2' 班")});
  TDs ds;
  TGroupThread thread;
  SyncOnce(thread);
  const auto posts = Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_NE(posts[0].Body.find("<班级名称>初一 \"1\"  '2' 班</班级名称>"), std::string::npos) << posts[0].Body;
}

TEST_F(SyncTest, OnlyTheExactQuotedOkDeletesTheBatch) {
  struct Case {
    const char* name;
    TCenterAnswer answer;
  } cases[] = {
      {"OK without quotes", TCenterAnswer::Raw("OK")},
      {"OK with trailing text", TCenterAnswer::Raw("\"OK\" ")},
      {"a quoted refusal", TCenterAnswer::Refusal()},
      {"an empty body", TCenterAnswer::Raw("")},
  };
  MakeLibrary({3, 0, 0, 0, 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    center_.SetUploadAnswer(c.answer);
    TDs ds;
    TGroupThread thread;
    const size_t before = Posts().size();
    SyncOnce(thread);
    EXPECT_EQ(Posts().size(), before + 1);  // one try, then the thread stops
    EXPECT_TRUE(thread.Suspended());
    EXPECT_FALSE(UploadPending);
    EXPECT_EQ(Pending().size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(home_ / "LS2.xml"));
  }
}

TEST_F(SyncTest, FailedPostLeavesTheDocumentInLs2) {
  MakeLibrary({1, 0, 0, 0, 0, 0});
  center_.SetUploadAnswer(TCenterAnswer::ErrorStatus(500));
  TDs ds;
  TGroupThread thread;
  SyncOnce(thread);
  ASSERT_EQ(Posts().size(), 1u);
  EXPECT_EQ(ReadBytes(home_ / "LS2.xml"), Posts()[0].Body);
  EXPECT_EQ(Pending().size(), 1u);
  EXPECT_TRUE(thread.Suspended());

  // The next login resumes it and the batch goes.
  center_.SetUploadAnswer(TCenterAnswer::Token(""));
  SyncOnce(thread);
  EXPECT_TRUE(Pending().empty());
}

TEST_F(SyncTest, WithoutATokenNothingIsSent) {
  MakeLibrary({2, 0, 0, 0, 0, 0});
  TDs ds;
  TGroupThread thread;
  ASSERT_TRUE(ds.ReloadDataChange());
  thread.Resume();
  thread.WaitUntilIdle();
  EXPECT_TRUE(Posts().empty());
  EXPECT_FALSE(UploadPending);
  EXPECT_TRUE(thread.Suspended());
}

TEST_F(SyncTest, UnknownKindsAreDroppedAndTheRestGoes) {
  MakeLibrary({1, 0, 0, 0, 0, 0});
  SetPending({{"X", "1"}, {"", "2"}, {"B", "1"}});
  TDs ds;
  TGroupThread thread;
  SyncOnce(thread);
  const auto posts = Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_THAT(ChangeIds(posts[0].Body), ElementsAre(4));
  EXPECT_TRUE(Pending().empty());
}

TEST_F(SyncTest, TickDuringAnUploadClearsTheTokenAndTheThreadStopsAfterItsBatch) {
  MakeLibrary({25, 0, 0, 0, 0, 0});
  center_.SetUploadAnswer(TCenterAnswer::Token("").Delayed(300));
  TDs ds;
  TGroupThread thread;
  TSyncScheduler scheduler(nullptr, &thread);
  TickOnly(scheduler);
  // While the first batch is on its way, the next tick comes.
  while (Posts().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const size_t logins = Logins();
  TickOnly(scheduler);
  EXPECT_EQ(GroupRec.DynNum(), "");
  EXPECT_EQ(Logins(), logins);  // no login while the upload runs
  thread.WaitUntilIdle();
  EXPECT_EQ(Posts().size(), 1u);
  EXPECT_EQ(Pending().size(), 15u);
  EXPECT_TRUE(thread.Suspended());

  center_.SetUploadAnswer(TCenterAnswer::Token(""));
  Tick(scheduler, thread);
  EXPECT_TRUE(Pending().empty());
}

TEST_F(SyncTest, ResyncSignalRebuildsOnceAndTheSecondAnswerIsTheToken) {
  MakeLibrary({2, 1, 1, 1, 1, 2}, "G7");
  db_->Exec("update B_Destory set checkOut=1 where BillId=1");
  db_->Exec("delete from DataChange");
  const std::string signal = TSyncScheduler::ResyncSignal("G7");
  center_.SetLoginAnswers({TCenterAnswer::Token(signal), TCenterAnswer::Token(signal)});
  center_.SetUploadAnswer(TCenterAnswer::QuotedError("暂停"));  // keep the rebuilt list
  TDs ds;
  TGroupThread thread;
  SyncOnce(thread);
  EXPECT_EQ(Logins(), 2u);
  EXPECT_EQ(GroupRec.DynNum(), signal);
  // Books, periodicals, loans, classes, readers, then checked-out bills.
  const std::vector<std::string> rows = db_->Rows("select ContSouType||SouId from DataChange order by ChangeId");
  EXPECT_THAT(rows, ElementsAre("B1", "B2", "P1", "J1", "C" + db_->Value("select 班级编号 from inf_Class"),
                                "R" + db_->Value("select 读者编号 from Inf_Reader"), "D1"));
}

TEST_F(SyncTest, TheSignalIsExact) {
  EXPECT_EQ(TSyncScheduler::ResyncSignal("G1"), "G1000000000000000000");
  EXPECT_EQ(TSyncScheduler::ResyncSignal("图书馆"), "图书馆" + std::string(17, '0'));
  EXPECT_EQ(TSyncScheduler::ResyncSignal("ABCDEFGHIJKLMNOPQRSTUV"), "ABCDEFGHIJKLMNOPQRSTUV");
  MakeLibrary({1, 0, 0, 0, 0, 0});
  for (const std::string& almost : {std::string("G1") + std::string(17, '0'), std::string("G1") + std::string(19, '0')}) {
    SCOPED_TRACE(almost);
    center_.SetLoginAnswer(TCenterAnswer::Token(almost));
    TDs ds;
    TGroupThread thread;
    SyncOnce(thread);
    EXPECT_EQ(GroupRec.DynNum(), almost);  // an ordinary token: no rebuild
  }
  EXPECT_EQ(Logins(), 2u);
}

TEST_F(SyncTest, TicksThatSendNothing) {
  struct Case {
    const char* name;
    const char* sql;
  } cases[] = {
      {"automatic upload off", "update SystemRul set Content='0' where SystemCode=19"},
      {"no center address", "update SystemRul set Content='Http://' where SystemCode=14"},
      {"no DataChange table", "drop table DataChange"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeLibrary({2, 0, 0, 0, 0, 0});
    db_->Exec(c.sql);
    const size_t before = center_.Requests().size();
    TDs ds;
    TGroupThread thread;
    SyncOnce(thread);
    EXPECT_EQ(center_.Requests().size(), before);
    EXPECT_EQ(GroupRec.DynNum(), "");
  }
}

TEST_F(SyncTest, SchedulerStartsWithAnOpenConnection) {
  MakeLibrary({1, 0, 0, 0, 0, 0});
  TDs ds;
  std::vector<std::string> shown;
  TSyncScheduler scheduler(nullptr, nullptr, [&](const std::string& m) { shown.push_back(m); });
  EXPECT_TRUE(scheduler.Running());
  EXPECT_EQ(scheduler.TSer.interval(), 120000);
  EXPECT_TRUE(shown.empty());
}

// Started before its database exists (at boot, or before the library file is
// there), the scheduler says so once and syncs from the first tick that connects.
TEST_F(SyncTest, DatabaseThatComesUpLateIsSyncedAtTheNextTick) {
  MakeLibrary({3, 0, 0, 0, 0, 0});
  db_.reset();
  std::filesystem::rename(home_ / "library.db", home_ / "later.db");
  TDs ds;
  ASSERT_FALSE(ds.AcData.Connected());
  ASSERT_FALSE(HaveGroup);
  TGroupThread thread;
  std::vector<std::string> shown;
  TSyncScheduler scheduler(nullptr, &thread, [&](const std::string& m) { shown.push_back(m); });
  // What to check, then what is wrong.
  const std::string said = "连接数据库失败，请检查数据库配置！\n数据库没有连接：数据库文件 " + (home_ / "library.db").string() + " 不存在";
  EXPECT_THAT(shown, ElementsAre(said));
  EXPECT_TRUE(scheduler.Running());

  ::testing::internal::CaptureStderr();
  TickOnly(scheduler);
  TickOnly(scheduler);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // said once, not at every tick
  EXPECT_TRUE(center_.Requests().empty());

  std::filesystem::rename(home_ / "later.db", home_ / "library.db");
  Tick(scheduler, thread);
  EXPECT_TRUE(ds.AcData.Connected());
  EXPECT_TRUE(HaveGroup);
  EXPECT_EQ(Posts().size(), 1u);
  db_ = std::make_unique<SqliteFile>(home_ / "library.db");
  EXPECT_TRUE(Pending().empty());
  EXPECT_THAT(shown, ElementsAre(said));
}

TEST_F(SyncTest, UnreachableCenterEndsTheTickSilently) {
  MakeLibrary({1, 0, 0, 0, 0, 0});
  db_->Exec("update SystemRul set Content=? where SystemCode=14",
            {"http://127.0.0.1:" + std::to_string(UnusedPort()) + "/"});
  TDs ds;
  TGroupThread thread;
  std::vector<std::string> shown;
  TSyncScheduler scheduler(nullptr, &thread, [&](const std::string& m) { shown.push_back(m); });
  TickOnly(scheduler);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(GroupRec.DynNum(), "");
  EXPECT_TRUE(thread.Suspended());
}

TEST_F(SyncTest, TheWithdrawalBillSelectionFindsItsCopiesByIndex) {
  MakeLibrary({0, 0, 0, 0, 0, 4});
  std::string selection = TGroupThread::BatchSelection('D');
  selection.replace(selection.find('?'), 1, "'G1'");
  selection.replace(selection.find('?'), 1, "10");
  const std::vector<std::string> plan = db_->Rows("explain query plan " + selection);
  std::string text;
  for (const std::string& step : plan) text += step + "\n";
  // Without it SQLite builds a temporary index over every withdrawn copy for each batch.
  EXPECT_NE(text.find("USING INDEX IX_s_Destory_BillId"), std::string::npos) << text;
  EXPECT_EQ(text.find("AUTOMATIC"), std::string::npos) << text;
}

// The list is read a thousand rows at a time, and what is sent must not show it.
TEST_F(SyncTest, AListOfManyWindowsGoesInTheBatchesOfTheWholeList) {
  std::mt19937 rng(1212);
  std::vector<TPendingRow> mixed;
  int id = 0;
  while (mixed.size() < 3500) {
    const char kind = "BPJCRD"[rng() % 6];
    for (int run = 1 + static_cast<int>(rng() % 14); run > 0; --run) {
      id += 1 + (rng() % 5 == 0);  // a gap now and then, as deleted rows leave them
      mixed.push_back({id, kind});
    }
  }
  struct Case {
    const char* name;
    std::vector<TPendingRow> rows;
  } cases[] = {
      // Rows 994 to 1003 make one batch across the end of the first window.
      {"a window boundary inside a batch of one kind", Runs({{'P', 3}, {'B', 1200}})},
      {"a mix of kinds over several windows", mixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeLibrary(TSampleCounts::All(40));
    WritePending(c.rows, 40);
    const size_t before = Posts().size();
    TDs ds;
    TGroupThread thread;
    SyncOnce(thread);
    const auto sent = SentBatches(before);
    const auto expected = WholeListBatches(c.rows);
    ASSERT_EQ(sent.size(), expected.size());
    for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(sent[i], expected[i]) << "batch " << i;
    EXPECT_TRUE(Pending().empty());
    EXPECT_EQ(thread.RowsUploaded(), static_cast<long long>(c.rows.size()));
    EXPECT_FALSE(UploadPending);
  }
}

TEST_F(SyncTest, RowsAddedDuringTheUploadWaitForTheNextReload) {
  MakeLibrary(TSampleCounts::All(40));
  const auto rows = Runs({{'C', 1005}});
  WritePending(rows, 40);
  // While the first batch is posted, the library adds seven rows of the kind of the
  // list's last batch, which they would lengthen.
  std::mutex lock;
  bool added = false;
  center_.OnRequest([&](const TCenterRequest& r) {
    std::lock_guard guard(lock);
    if (r.Method != "POST" || added) return;
    SqliteFile(home_ / "library.db")
        .Exec("insert into DataChange (ContSouType,SouId,CmdType) select ContSouType,SouId,CmdType from DataChange "
              "where ChangeId<=7 order by ChangeId");
    added = true;
  });
  {
    TDs ds;
    TGroupThread thread;
    SyncOnce(thread);
    EXPECT_EQ(thread.RowsUploaded(), 1005);
  }
  center_.OnRequest(nullptr);
  {
    std::lock_guard guard(lock);
    ASSERT_TRUE(added);
  }
  EXPECT_EQ(SentBatches(), WholeListBatches(rows));
  EXPECT_EQ(Pending().size(), 7u);

  const size_t before = Posts().size();
  TDs ds;
  TGroupThread thread;
  SyncOnce(thread);
  EXPECT_THAT(SentBatches(before), ElementsAre(std::vector<int>{1006, 1007, 1008, 1009, 1010, 1011, 1012}));
  EXPECT_TRUE(Pending().empty());
}

TEST_F(SyncTest, RowsDeletedByOthersDuringTheUploadAreNotSent) {
  MakeLibrary(TSampleCounts::All(40));
  const auto rows = Runs({{'R', 1200}});
  WritePending(rows, 40);
  // Gone while the first batch is posted: one in the window being uploaded, three
  // across its end, one in the next window, and the last row of the list.
  const std::set<int> gone = {55, 999, 1000, 1001, 1100, 1200};
  std::mutex lock;
  bool deleted = false;
  center_.OnRequest([&](const TCenterRequest& r) {
    std::lock_guard guard(lock);
    if (r.Method != "POST" || deleted) return;
    SqliteFile(home_ / "library.db").Exec("delete from DataChange where ChangeId in (55,999,1000,1001,1100,1200)");
    deleted = true;
  });
  TDs ds;
  TGroupThread thread;
  SyncOnce(thread);
  center_.OnRequest(nullptr);
  {
    std::lock_guard guard(lock);
    ASSERT_TRUE(deleted);
  }
  std::vector<int> sent, expected;
  for (const auto& batch : SentBatches()) {
    EXPECT_LE(batch.size(), 10u);
    sent.insert(sent.end(), batch.begin(), batch.end());
  }
  for (const TPendingRow& r : rows)
    if (!gone.count(r.Id)) expected.push_back(r.Id);
  EXPECT_EQ(sent, expected);  // every other row once, in order
  EXPECT_TRUE(Pending().empty());
  EXPECT_FALSE(UploadPending);
}

TEST_F(SyncTest, ABatchIsTheSameDocumentWhetherSelectedDuringTheLastPostOrAfterIt) {
  MakeLibrary(TSampleCounts::All(40));
  WritePending(Runs({{'D', 10}, {'D', 5}, {'B', 3}}), 40);
  // The second batch is refused; the next round selects it again on its own.
  center_.SetUploadAnswers({TCenterAnswer::Token(""), TCenterAnswer::Refusal(), TCenterAnswer::Token("")});
  TDs ds;
  TGroupThread thread;
  SyncOnce(thread);
  EXPECT_TRUE(thread.Suspended());
  SyncOnce(thread);
  const auto posts = Posts();
  ASSERT_EQ(posts.size(), 4u);
  EXPECT_EQ(SentBatches(), (std::vector<std::vector<int>>{
                               {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}, {11, 12, 13, 14, 15}, {16, 17, 18}}));
  EXPECT_EQ(posts[1].Body, posts[2].Body);
  EXPECT_EQ(ChangeIds(posts[1].Body).size(), 10u);  // two withdrawn copies a bill
  EXPECT_TRUE(Pending().empty());
}

// A tick that comes while the thread uploads clears the token under it: the end of
// a stretch, not a failure. The round goes on at the next tick and counts all it
// sent.
TEST_F(SyncTest, TickThatCutsAnUploadShortIsNoFailure) {
  MakeLibrary({25, 0, 0, 0, 0, 0});
  std::atomic<bool> posted{false};
  center_.OnRequest([&](const TCenterRequest& r) { posted = posted || r.Method == "POST"; });
  center_.SetUploadAnswers({TCenterAnswer::Token("").Delayed(1000), TCenterAnswer::Token("")});
  TDs ds;
  TGroupThread thread;
  TSyncScheduler scheduler(nullptr, &thread);
  std::vector<std::string> outcomes;
  scheduler.OnStateChanged = [&](const TSyncState& s) { outcomes.push_back(s.Outcome); };
  TickOnly(scheduler);
  ASSERT_TRUE(TurnUntil([&] { return posted.load(); }));
  TickOnly(scheduler);  // during the first batch
  EXPECT_EQ(scheduler.LastFailure(), "上一轮上传还没有结束");
  const size_t told = outcomes.size();
  thread.WaitUntilIdle();
  EXPECT_EQ(thread.LastFailure(), NoTokenText);
  EXPECT_EQ(thread.RowsUploaded(), 10);
  ASSERT_TRUE(TurnUntil([&] { return outcomes.size() > told; }));  // the watch has seen the thread stop
  EXPECT_FALSE(scheduler.State().LastFailure.has_value());
  EXPECT_TRUE(std::find(outcomes.begin(), outcomes.end(), "failure") == outcomes.end());

  TickOnly(scheduler);
  ASSERT_TRUE(TurnUntil([&] { return scheduler.State().Outcome == "success"; }));
  EXPECT_TRUE(Pending().empty());
  ASSERT_TRUE(scheduler.State().LastUpload.has_value());
  EXPECT_EQ(scheduler.State().LastUpload->Batches, 3);
  EXPECT_EQ(scheduler.State().LastUpload->Rows, 25);
  EXPECT_EQ(scheduler.State().LastResult, "已上传 25 行，待上传 0 行");
  EXPECT_FALSE(scheduler.State().LastFailure.has_value());
}

// DataSet.ini written while the program runs (by the dialog, or --set-database)
// takes effect at the next tick: the connection is made anew, between two batches.
TEST_F(SyncTest, NewDatabaseSettingsAreTakenAtTheNextTick) {
  MakeLibrary({3, 0, 0, 0, 0, 0});
  CreateSampleLibrary(home_ / "other.db", {0, 2, 0, 0, 0, 0});
  SqliteFile(home_ / "other.db").AddClusterRows(center_.Url(), "G2", "secret");
  TDs ds;
  TGroupThread thread;
  TSyncScheduler scheduler(nullptr, &thread);
  Tick(scheduler, thread);
  ASSERT_EQ(Posts().size(), 1u);
  WriteSqliteDataSetIni(home_.path(), "other.db");
  Tick(scheduler, thread);
  ASSERT_EQ(Posts().size(), 2u);
  EXPECT_EQ(Posts()[1].Target, "/api/StationData?GroupID=G2&DynNum=T1&");
  EXPECT_EQ(SqliteFile(home_ / "other.db").Value("select count(*) from DataChange"), "0");
  // Unchanged, it is not made again.
  Tick(scheduler, thread);
  EXPECT_EQ(Posts().size(), 2u);
  EXPECT_TRUE(ds.AcData.Connected());
}

// The library file replaced under the connection, as the center takes the first
// batch and again between two ticks: nothing more goes to the old file (the batch
// is not deleted there, no other batch is read from it), the new file stays whole
// (no log of the old one is left beside it to be read as its own), the round or
// tick that finds it fails and says why, and the tick after it connects to the new
// file and uploads its rows.
TEST_F(SyncTest, ALibraryFileReplacedUnderTheConnectionIsLeftAndTheNextTickTakesTheNewOne) {
  MakeLibrary({25, 0, 0, 0, 0, 0});
  db_.reset();
  const std::filesystem::path library = home_ / "library.db";
  // A library of its own, with `periodicals` rows pending, put in place by rename.
  const auto replacement = [&](const std::string& name, int periodicals) {
    CreateSampleLibrary(home_ / name, {0, periodicals, 0, 0, 0, 0});
    SqliteFile(home_ / name).AddClusterRows(center_.Url(), "G1", "secret");
    return home_ / name;
  };
  const auto whole = [&](const std::string& pending) {
    SqliteFile now(library);
    EXPECT_EQ(now.Rows("pragma integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(now.Value("select count(*) from DataChange"), pending);
  };
  const std::filesystem::path first = replacement("first.db", 3);
  std::atomic<bool> replaced{false};
  center_.OnRequest([&](const TCenterRequest& r) {
    if (r.Method == "POST" && !replaced.exchange(true)) std::filesystem::rename(first, library);
  });
  TDs ds;
  TGroupThread thread;
  TSyncScheduler scheduler(nullptr, &thread);
  Tick(scheduler, thread);
  EXPECT_EQ(Posts().size(), 1u);
  EXPECT_EQ(thread.RowsUploaded(), 0);
  EXPECT_NE(thread.LastFailure().find("数据库文件 " + library.string() + " 已不是连接时打开的那个文件"),
            std::string::npos)
      << thread.LastFailure();
  EXPECT_FALSE(ds.AcData.Connected());
  whole("3");

  Tick(scheduler, thread);
  ASSERT_EQ(Posts().size(), 2u);
  EXPECT_THAT(BatchOf(Posts()[1].Body), ElementsAre(1, 2, 3));
  ASSERT_TRUE(TurnUntil([&] { return scheduler.State().Outcome == "success"; }));  // the round is over
  whole("0");

  std::filesystem::rename(replacement("second.db", 4), library);
  const size_t requests = center_.Requests().size();
  TickOnly(scheduler);
  EXPECT_EQ(scheduler.LastFailure(), "数据库没有连接：数据库文件 " + library.string() +
                                         " 已不是连接时打开的那个文件（被替换、移走或删除），连接已断开；下一轮重新连接");
  EXPECT_EQ(center_.Requests().size(), requests) << "nothing is sent for the tick that notices";
  Tick(scheduler, thread);
  ASSERT_EQ(Posts().size(), 3u);
  EXPECT_THAT(BatchOf(Posts()[2].Body), ElementsAre(1, 2, 3, 4));
  whole("0");
}

// Every value goes into the query percent-encoded, so that a center that reads its
// query the standard way reads it as it is: a group identifier with "&" and "=",
// a token with "+", "/", a blank and what looks like an escape.
TEST_F(SyncTest, GroupAndTokenReachTheCenterAsTheyAre) {
  MakeLibrary({2, 0, 0, 0, 0, 0}, "G&DynNum=1");
  center_.SetLoginAnswer(TCenterAnswer::Token("T+1/ %2B&"));
  TDs ds;
  TGroupThread thread;
  SyncOnce(thread);
  const std::vector<TCenterRequest> requests = center_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Param("GroupId"), "G&DynNum=1");
  EXPECT_EQ(requests[0].Param("Pw"), "secret");
  EXPECT_EQ(requests[1].Param("GroupID"), "G&DynNum=1");
  EXPECT_EQ(requests[1].Param("DynNum"), "T+1/ %2B&");
  EXPECT_EQ(requests[1].Target, "/api/StationData?GroupID=G%26DynNum%3D1&DynNum=T%2B1%2F%20%252B%26&");
  EXPECT_TRUE(Pending().empty());
}
