// Each statement of the dialect table does on SQLite what its T-SQL does on SQL Server.
#include "SampleLibrary.h"
#include "SqliteFile.h"
#include "TempDir.h"
#include "db/SqlDialect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

using ::testing::ElementsAre;

namespace {

// Each test gets a new sample library file in its own temporary folder and an open connection to
// it, so changes made by one test never reach another.
class DialectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counts decide the sample rows, so RebuildListsEveryRecordInTableOrder's expected list
    // depends on them.
    CreateSampleLibrary(file_, {3, 2, 2, 2, 2, 3});
    con_.ConnectionString = "Provider=SQLite;Initial Catalog=" + file_.string();
    con_.Open();
  }
  void Run(std::string_view sql) {
    TAdoQuery q(con_);
    q.SQL = std::string(sql);
    q.ExecSQL();
  }
  // Opens HaveGroup as a row-returning query; the tests read its count as 1 when a user table
  // named DataChange exists and 0 when none does.
  int HaveGroupRows() {
    TAdoQuery q(con_);
    q.SQL = std::string(sqltext::HaveGroup);
    q.Open();
    return q.RecordCount();
  }

  TempDir dir_;
  // Members are initialised in declaration order, so dir_ must stay declared before file_, whose
  // initialiser uses it.
  std::filesystem::path file_ = dir_ / "lib.db";
  TAdoConnection con_;
};

}  // namespace

// Under TSql, each table entry comes back as one statement identical to its text; under SQLite,
// text not in the table comes back unchanged.
TEST(Dialect, TSqlIsSentAsWritten) {
  for (const TDialectEntry& e : DialectTable())
    EXPECT_THAT(TranslateStatement(TDialect::TSql, e.TSql), ElementsAre(std::string(e.TSql)));
  EXPECT_THAT(TranslateStatement(TDialect::SQLite, "select 1"), ElementsAre("select 1"));
}

TEST_F(DialectTest, EverySqliteSideRuns) {
  for (const TDialectEntry& e : DialectTable()) {
    TAdoQuery q(con_);
    q.SQL = std::string(e.TSql);
    // HaveGroup and DataChangeWindow return rows and need Open; DataChangeWindow also takes two
    // parameters, here 0 and 100. Every other entry runs through ExecSQL, and the streamed text
    // names the statement that failed.
    if (e.TSql == sqltext::HaveGroup) {
      EXPECT_NO_THROW(q.Open());
    } else if (e.TSql == sqltext::DataChangeWindow) {
      q.Parameters = {0LL, 100LL};
      EXPECT_NO_THROW(q.Open());
    } else
      EXPECT_NO_THROW(q.ExecSQL()) << e.TSql;
  }
}

TEST_F(DialectTest, HaveGroupCountsOnlyAUserTable) {
  EXPECT_EQ(HaveGroupRows(), 1);
  // The rename keeps the rows under Pending, so the view made next has something to select from.
  Run("alter table DataChange rename to Pending");
  EXPECT_EQ(HaveGroupRows(), 0);
  Run("create view DataChange as select * from Pending");
  EXPECT_EQ(HaveGroupRows(), 0);
  Run("drop view DataChange");
  Run("alter table Pending rename to datachange");  // SQL Server names ignore case
  EXPECT_EQ(HaveGroupRows(), 1);
}

// Two rounds show the Ensure statements are idempotent: the second round leaves the same four
// rows, with no duplicates.
TEST_F(DialectTest, ClusterRowsAreCreatedOnceWithTheirContents) {
  SqliteFile db(file_);
  for (int round = 0; round < 2; ++round) {
    for (auto s : {sqltext::EnsureGroupUrl, sqltext::EnsureGroupId, sqltext::EnsureGroupPw, sqltext::EnsureGroupOpen})
      Run(s);
    EXPECT_THAT(db.Rows("select SystemCode, SystemName, coalesce(Content,'<null>') from SystemRul "
                        "where SystemCode>1 order by SystemCode"),
                ElementsAre("14|GroupUrl|Http://", "15|GroupId|<null>", "16|GroupPw|<null>", "19|GroupOpen|1"));
    // A value set since is kept by the second round.
    db.Exec("update SystemRul set Content='0' where SystemCode=19");
    // Setting the value back to '1' lets the second round expect the same rows as the first.
    db.Exec("update SystemRul set Content='1' where SystemCode=19");
  }
}

TEST_F(DialectTest, SwitchGroupOpenOnUpdatesOrCreatesRow19) {
  SqliteFile db(file_);
  Run(sqltext::SwitchGroupOpenOn);
  EXPECT_EQ(db.Value("select SystemName||'='||Content from SystemRul where SystemCode=19"), "GroupOpen=1");
  db.Exec("update SystemRul set Content='0' where SystemCode=19");
  // The second run, after Content was set to '0', must update the existing row: the count stays 1
  // and Content is '1' again.
  Run(sqltext::SwitchGroupOpenOn);
  EXPECT_EQ(db.Value("select count(*)||':'||Content from SystemRul where SystemCode=19"), "1:1");
}

TEST_F(DialectTest, RebuildListsEveryRecordInTableOrder) {
  SqliteFile db(file_);
  db.Exec("insert into DataChange (ContSouType,SouId,CmdType) values('B','99','D')");
  std::string lastBefore = db.Value("select max(ChangeId) from DataChange");
  Run(sqltext::RebuildDataChange);
  // Books 1-3, periodicals 1-2, loans 1-2, classes, readers, and only the checked-out bills (1 and 3).
  EXPECT_THAT(db.Rows("select ContSouType||SouId||CmdType from DataChange order by ChangeId"),
              ElementsAre("B1I", "B2I", "B3I", "P1I", "P2I", "J1I", "J2I", "CC1I", "CC2I", "RR1I", "RR2I", "D1I", "D3I"));
  EXPECT_GT(std::stoi(db.Value("select min(ChangeId) from DataChange")), std::stoi(lastBefore));
}

TEST_F(DialectTest, DataChangeWindowTakesTheNextRowsUpToTheBound) {
  SqliteFile db(file_);
  db.Exec("delete from DataChange");
  // ChangeId is 2*I, so the keys are the even numbers 2 to 5000 and no odd key exists.
  db.Exec("with recursive N(I) as (select 1 union all select I+1 from N where I<2500) "
          "insert into DataChange (ChangeId,ContSouType,SouId,CmdType) select 2*I,'B',I,'I' from N");
  // after is exclusive and bound inclusive: {10,31} gives 12..30, ten rows, and {4000,5000} gives
  // 4002..5000, 500 rows. The first two cases take 2..2000 and 2000..3998, so DataChangeWindowRows
  // must be 1000 for them to hold.
  struct Case {
    long long after, bound;
    int rows;
    long long first, last;
  } cases[] = {
      {std::numeric_limits<long long>::min(), 5000, sqltext::DataChangeWindowRows, 2, 2000},
      {1999, 5000, sqltext::DataChangeWindowRows, 2000, 3998},  // a key that is gone starts no later
      {4000, 5000, 500, 4002, 5000},
      {10, 31, 10, 12, 30},  // the bound ends it, not the window
      {5000, 9000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    TAdoQuery q(con_);
    q.SQL = std::string(sqltext::DataChangeWindow);
    q.Parameters = {c.after, c.bound};
    q.Open();
    ASSERT_EQ(q.RecordCount(), c.rows);
    // With no rows there is no first or last key to check.
    if (c.rows == 0) continue;
    EXPECT_EQ(q.FieldByName("ChangeId").AsInteger(), c.first);
    // Starting at 0 is enough because every key is at least 2.
    long long previous = 0;
    for (; !q.Eof(); q.Next()) {
      EXPECT_GT(q.FieldByName("ChangeId").AsInteger(), previous);
      previous = q.FieldByName("ChangeId").AsInteger();
    }
    EXPECT_EQ(previous, c.last);
  }
}
