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

#include <regex>

using ::testing::ElementsAre;

namespace {

// The ChangeId values of one uploaded document, in order.
std::vector<int> ChangeIds(const std::string& xml) {
  std::vector<int> ids;
  static const std::regex id("<ChangeId>([0-9]+)</ChangeId>");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), id); it != std::sregex_iterator(); ++it)
    ids.push_back(std::stoi((*it)[1]));
  return ids;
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
    scheduler.TSerTimer();
    thread.WaitUntilIdle();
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
  scheduler.TSerTimer();
  // While the first batch is on its way, the next tick comes.
  while (Posts().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const size_t logins = Logins();
  scheduler.TSerTimer();
  EXPECT_EQ(GroupRec.DynNum(), "");
  EXPECT_EQ(Logins(), logins);  // no login while the upload runs
  thread.WaitUntilIdle();
  EXPECT_EQ(Posts().size(), 1u);
  EXPECT_EQ(Pending().size(), 15u);
  EXPECT_TRUE(thread.Suspended());

  center_.SetUploadAnswer(TCenterAnswer::Token(""));
  scheduler.TSerTimer();
  thread.WaitUntilIdle();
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

TEST_F(SyncTest, SchedulerStartsOnlyWithAnOpenConnection) {
  MakeLibrary({1, 0, 0, 0, 0, 0});
  {
    TDs ds;
    TSyncScheduler scheduler(nullptr, nullptr);
    EXPECT_TRUE(scheduler.Running());
    EXPECT_EQ(scheduler.TSer.interval(), 120000);
  }
  std::filesystem::remove(home_ / "DataSet.ini");
  TDs ds;
  std::vector<std::string> shown;
  TSyncScheduler scheduler(nullptr, nullptr, [&](const std::string& m) { shown.push_back(m); });
  EXPECT_FALSE(scheduler.Running());
  EXPECT_THAT(shown, ElementsAre("连接数据库失败，请检查数据库配置！"));
}

TEST_F(SyncTest, UnreachableCenterEndsTheTickSilently) {
  MakeLibrary({1, 0, 0, 0, 0, 0});
  db_->Exec("update SystemRul set Content=? where SystemCode=14",
            {"http://127.0.0.1:" + std::to_string(UnusedPort()) + "/"});
  TDs ds;
  TGroupThread thread;
  std::vector<std::string> shown;
  TSyncScheduler scheduler(nullptr, &thread, [&](const std::string& m) { shown.push_back(m); });
  scheduler.TSerTimer();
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
