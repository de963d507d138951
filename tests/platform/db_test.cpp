// The ADO-like layer over the real unixODBC driver manager and SQLite3 driver.
#include "SqliteFile.h"
#include "TempDir.h"
#include "db/EDatabaseError.h"
#include "db/TAdoQuery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(file_, "");
    con_.ConnectionString = "Provider=SQLite;Initial Catalog=lib.db";
    con_.DatabaseFolder = dir_.path();
    con_.Open();
  }
  void Exec(const std::string& sql) {
    TAdoQuery q(con_);
    q.SQL = sql;
    q.ExecSQL();
  }
  std::vector<std::string> Column(TAdoQuery& q, const std::string& name) {
    std::vector<std::string> v;
    for (q.First(); !q.Eof(); q.Next()) v.push_back(q.FieldByName(name).AsString());
    return v;
  }

  TempDir dir_;
  std::filesystem::path file_ = dir_ / "lib.db";
  TAdoConnection con_;
};

}  // namespace

TEST(ConnectionString, OdbcFormsOfTheProviders) {
  struct Case {
    const char* ado;
    const char* odbc;
  } cases[] = {
      {"Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;Initial Catalog=Lib;Data Source=db1",
       "DRIVER=FreeTDS;SERVER=db1;DATABASE=Lib;UID=sa;PWD=pw;TDS_Version=7.4;ClientCharset=UTF-8"},
      {"Provider=SQLOLEDB.1;Password=;User ID=;Initial Catalog=;Data Source=db1,1433",
       "DRIVER=FreeTDS;SERVER=db1;PORT=1433;DATABASE=;UID=;PWD=;TDS_Version=7.4;ClientCharset=UTF-8"},
      {"Provider=SQLOLEDB.1;Password=\"a;b}c\";Data Source=db1\\SQLEXPRESS",
       "DRIVER=FreeTDS;SERVER=db1\\SQLEXPRESS;DATABASE=;UID=;PWD={a;b}}c};TDS_Version=7.4;ClientCharset=UTF-8"},
      {"Provider=SQLite;Password=x;Initial Catalog=lib.db;Data Source=",
       "DRIVER=SQLite3;Database=/home/lib.db;NoCreat=1;Timeout=5000"},
      {"provider=sqlite;Initial Catalog=/data/图书馆.db", "DRIVER=SQLite3;Database=/data/图书馆.db;NoCreat=1;Timeout=5000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TAdoConnection::OdbcConnectionString(c.ado, "/home"), c.odbc) << c.ado;
  EXPECT_THROW(TAdoConnection::OdbcConnectionString("Provider=Oracle;Data Source=x", "/home"), EDatabaseError);
  EXPECT_THROW(TAdoConnection::OdbcConnectionString("Provider=SQLite;Initial Catalog=", "/home"), EDatabaseError);
}

TEST(ConnectionString, QuotedValuesComeBackWhole) {
  for (std::string v : {"plain", "semi;colon", "say \"hi\"", "it's", " blank ", "", "x;User ID=sa"}) {
    auto parsed = TAdoConnection::ParseConnectionString("Password=" + TAdoConnection::QuoteValue(v) + ";User ID=u");
    EXPECT_EQ(parsed["password"], v);
    EXPECT_EQ(parsed["user id"], "u") << v;
  }
}

TEST(Connection, MissingDatabaseFileFailsAndIsNotCreated) {
  TempDir dir;
  TAdoConnection con;
  con.ConnectionString = "Provider=SQLite;Password=Geheim-42;Initial Catalog=none.db";
  con.DatabaseFolder = dir.path();
  try {
    con.Open();
    FAIL() << "opened a missing database";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.what(), Not(HasSubstr("Geheim-42")));
  }
  EXPECT_FALSE(con.Connected());
  EXPECT_FALSE(std::filesystem::exists(dir / "none.db"));
}

TEST(Connection, RefusedSqlServerFailsWithoutThePassword) {
  // Nobody listens on port 1 of loopback: FreeTDS is refused at once.
  TAdoConnection con;
  con.ConnectionString = "Provider=SQLOLEDB.1;Password=Geheim-42;User ID=sa;Initial Catalog=Lib;Data Source=127.0.0.1,1";
  con.LoginTimeoutSeconds = 2;
  try {
    con.Open();
    FAIL() << "connected to nothing";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.what(), Not(HasSubstr("Geheim-42")));
  }
  EXPECT_FALSE(con.Connected());
}

TEST_F(DbTest, ReportsSqliteDialect) { EXPECT_EQ(con_.Dialect(), TDialect::SQLite); }

TEST_F(DbTest, SqliteWritesALogAheadAndSyncsItAtCheckpoints) {
  TAdoQuery q(con_);
  q.SQL = "pragma journal_mode";
  q.Open();
  EXPECT_EQ(q.Fields(0).AsString(), "wal");
  q.SQL = "pragma synchronous";
  q.Open();
  EXPECT_EQ(q.Fields(0).AsString(), "1");  // NORMAL
  // A commit is in the log, and another connection sees it at once; the last
  // connection to close folds the log into the file.
  Exec("create table T (x integer)");
  Exec("insert into T values(1)");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "lib.db-wal"));
  EXPECT_EQ(SqliteFile(file_).Value("select count(*) from T"), "1");
  con_.Close();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "lib.db-wal"));
}

TEST_F(DbTest, FieldNamesAsTheDriverReportsThemInColumnOrder) {
  Exec("create table inf_Class (班级编号 varchar(20), 班级名称 varchar(50))");
  Exec("create table DataChange (ChangeId integer primary key, SouId varchar(20))");
  Exec("insert into inf_Class values('C1','一班')");
  Exec("insert into DataChange values(1,'C1')");
  Exec("insert into DataChange values(2,'C9')");
  TAdoQuery q(con_);
  q.SQL = "select 'G1' as StationId, A.ChangeId, B.* from DataChange A left join inf_Class B on A.SouId=B.班级编号 "
          "order by A.ChangeId";
  q.Open();
  std::vector<std::string> names;
  for (int i = 0; i < q.FieldCount(); ++i) names.push_back(q.Fields(i).FieldName());
  EXPECT_THAT(names, ElementsAre("StationId", "ChangeId", "班级编号", "班级名称"));
  ASSERT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(q.FieldByName("班级名称").AsString(), "一班");
  EXPECT_EQ(q.FieldByName("stationid").AsString(), "G1");
  q.Next();
  EXPECT_TRUE(q.FieldByName("班级名称").IsNull());
  EXPECT_EQ(q.FieldByName("班级名称").AsString(), "");
  q.Next();
  EXPECT_TRUE(q.Eof());
  EXPECT_THROW(q.FieldByName("ChangeId"), EDatabaseError);
  q.First();
  EXPECT_THROW(q.FieldByName("Missing"), EDatabaseError);
}

TEST_F(DbTest, TextFormOfEveryKindOfValue) {
  Exec("create table T (n integer, d datetime, day date, m numeric(10,2), f float, b bit, t varchar(50))");
  struct Case {
    const char* column;
    const char* stored;  // SQL literal
    const char* text;
  } cases[] = {
      {"n", "42", "42"},
      {"n", "null", ""},
      {"d", "'2024-01-05 10:20:30'", "2024-01-05 10:20:30"},
      {"d", "'2024-01-05 00:00:00'", "2024-01-05"},
      {"d", "'2024-01-05 10:20:30.250'", "2024-01-05 10:20:30"},
      {"d", "'2024-01-05T08:09'", "2024-01-05 08:09:00"},
      {"d", "'not a date'", "not a date"},
      {"day", "'2024-12-31'", "2024-12-31"},
      {"m", "12.50", "12.5"},
      {"m", "3", "3"},
      {"f", "3.0", "3"},
      {"f", "0.25", "0.25"},
      {"b", "1", "True"},
      {"b", "0", "False"},
      {"t", "'书页<破损> & 污渍'", "书页<破损> & 污渍"},
      {"t", "''", ""},
  };
  for (const Case& c : cases) {
    Exec("delete from T");
    Exec(std::string("insert into T (") + c.column + ") values(" + c.stored + ")");
    TAdoQuery q(con_);
    q.SQL = std::string("select ") + c.column + " from T";
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.Fields(0).AsString(), c.text) << c.column << " " << c.stored;
  }
}

TEST_F(DbTest, LongValuesArriveWhole) {
  Exec("create table T (t text)");
  std::string big;
  for (int i = 0; i < 3000; ++i) big += "图书" + std::to_string(i);
  TAdoQuery q(con_);
  q.SQL = "insert into T values(?)";
  q.Parameters = {big};
  q.ExecSQL();
  q.SQL = "select t from T";
  q.Parameters.clear();
  q.Open();
  EXPECT_EQ(q.Fields(0).AsString(), big);
}

TEST_F(DbTest, BoundParametersNeverBecomeStatementText) {
  Exec("create table SystemRul (SystemCode integer, Content varchar(255))");
  const std::string hostile = "x'); drop table SystemRul; --";
  TAdoQuery q(con_);
  q.SQL = "insert into SystemRul values(?,?)";
  q.Parameters = {15LL, hostile};
  q.ExecSQL();
  q.Parameters = {16LL, TParamValue()};
  q.ExecSQL();
  q.SQL = "select Content from SystemRul where SystemCode=? or Content=? order by SystemCode";
  q.Parameters = {16LL, hostile};
  q.Open();
  ASSERT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(q.Fields(0).AsString(), hostile);
  q.Next();
  EXPECT_TRUE(q.Fields(0).IsNull());
}

TEST_F(DbTest, ErrorsRaiseAndLeaveTheQueryClosed) {
  TAdoQuery q(con_);
  q.SQL = "select * from NoSuchTable";
  EXPECT_THROW(q.Open(), EDatabaseError);
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(q.RecordCount(), 0);
  q.SQL = "create table";
  EXPECT_THROW(q.ExecSQL(), EDatabaseError);
  // A statement without rows cannot be opened as a query.
  q.SQL = "create table X (a integer)";
  EXPECT_THROW(q.Open(), EDatabaseError);
  TAdoConnection closed;
  TAdoQuery none(closed);
  none.SQL = "select 1";
  EXPECT_THROW(none.Open(), EDatabaseError);
}

TEST_F(DbTest, IntegerFields) {
  TAdoQuery q(con_);
  q.SQL = "select 19 as a, '19' as b, 'x' as c, null as d, '' as e";
  q.Open();
  EXPECT_EQ(q.FieldByName("a").AsInteger(), 19);
  EXPECT_EQ(q.FieldByName("b").AsInteger(), 19);
  for (const char* f : {"c", "d", "e"}) EXPECT_THROW(q.FieldByName(f).AsInteger(), EDatabaseError) << f;
}

class BatchTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    Exec("create table DataChange (ChangeId integer primary key autoincrement, ContSouType varchar(10))");
    for (int i = 0; i < 6; ++i) Exec("insert into DataChange (ContSouType) values('B')");
    list_.SQL = "select * from DataChange order by ChangeId";
    list_.SetUpdateTarget("DataChange", "ChangeId");
    list_.Open();
  }
  std::vector<std::string> Stored() {
    return SqliteFile(file_).Rows("select ChangeId from DataChange order by ChangeId");
  }
  TAdoQuery list_{con_};
};

TEST_F(BatchTest, LocalDeletesReachTheDatabaseOnlyWithUpdateBatch) {
  list_.First();
  list_.Delete();
  list_.Delete();
  list_.Delete();
  EXPECT_EQ(list_.RecordCount(), 3);
  EXPECT_EQ(list_.FieldByName("ChangeId").AsString(), "4");  // the cursor moved on
  EXPECT_EQ(Stored().size(), 6u);
  list_.UpdateBatch();
  EXPECT_THAT(Stored(), ElementsAre("4", "5", "6"));
  EXPECT_EQ(list_.PendingDeletes(), 0);
  list_.UpdateBatch();  // nothing pending: nothing happens
  EXPECT_THAT(Stored(), ElementsAre("4", "5", "6"));
}

TEST_F(BatchTest, AFailingBatchDeletesNothing) {
  Exec("create trigger keep3 before delete on DataChange when old.ChangeId=3 begin select raise(abort,'kept'); end");
  list_.First();
  for (int i = 0; i < 3; ++i) list_.Delete();
  EXPECT_THROW(list_.UpdateBatch(), EDatabaseError);
  EXPECT_EQ(Stored().size(), 6u);
  EXPECT_EQ(list_.PendingDeletes(), 3);
  EXPECT_FALSE(con_.InTransaction());
  // The connection works on after the rollback.
  Exec("drop trigger keep3");
  list_.UpdateBatch();
  EXPECT_THAT(Stored(), ElementsAre("4", "5", "6"));
}

TEST_F(BatchTest, CancelBatchBringsRowsBackInOrder) {
  list_.First();
  list_.Next();
  list_.Delete();
  list_.Next();
  list_.Delete();
  list_.CancelBatch();
  EXPECT_THAT(Column(list_, "ChangeId"), ElementsAre("1", "2", "3", "4", "5", "6"));
  list_.UpdateBatch();
  EXPECT_EQ(Stored().size(), 6u);
}

TEST_F(DbTest, UpdateTargetMustBeNames) {
  TAdoQuery q(con_);
  EXPECT_THROW(q.SetUpdateTarget("DataChange; drop table x", "ChangeId"), EDatabaseError);
  EXPECT_THROW(q.SetUpdateTarget("DataChange", ""), EDatabaseError);
}
