// The ADO-like layer over the real unixODBC driver manager and SQLite3 driver.
#include "SqliteFile.h"
#include "TempDir.h"
#include "db/EDatabaseError.h"
#include "db/TAdoQuery.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <thread>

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
      {"Provider=SQLOLEDB.1;Password=\"a;b=c{\";User ID=\" sa\";Data Source=db1\\SQLEXPRESS",
       "DRIVER=FreeTDS;SERVER=db1\\SQLEXPRESS;DATABASE=;UID={ sa};PWD={a;b=c{};TDS_Version=7.4;ClientCharset=UTF-8"},
      {"Provider=SQLite;Password=x;Initial Catalog=lib.db;Data Source=",
       "DRIVER=SQLite3;Database=/home/lib.db;NoCreat=1;Timeout=5000"},
      {"provider=sqlite;Initial Catalog=/data/图书馆.db", "DRIVER=SQLite3;Database=/data/图书馆.db;NoCreat=1;Timeout=5000"},
      {"Provider=SQLite;Initial Catalog={a}=b.db", "DRIVER=SQLite3;Database=/home/{a}=b.db;NoCreat=1;Timeout=5000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TAdoConnection::OdbcConnectionString(c.ado, "/home"), c.odbc) << c.ado;
  EXPECT_THROW(TAdoConnection::OdbcConnectionString("Provider=Oracle;Data Source=x", "/home"), EDatabaseError);
  EXPECT_THROW(TAdoConnection::OdbcConnectionString("Provider=SQLite;Initial Catalog=", "/home"), EDatabaseError);
}

// A value the driver cannot be given as it is is refused with a message that says
// why and names the setting, never the password.
TEST(ConnectionString, ValuesTheDriverCannotCarryAreRefused) {
  struct Case {
    std::string ado;
    const char* message;
  } cases[] = {
      {"Provider=SQLite;Initial Catalog=\"x.db;NoCreat=0;LoadExt=/tmp/evil.so;y=\"", "数据库文件名不能含有分号"},
      // Named as what it is, not as the "}" the two share a refusal with.
      {std::string("Provider=SQLOLEDB.1;Password=\"Geheim\0-42\";Data Source=db1", 57), "密码不能含有空字符（U+0000）"},
      {"Provider=SQLOLEDB.1;Password=\"Geheim}-42\";Data Source=db1", "密码不能含有“}”"},
      {"Provider=SQLOLEDB.1;User ID=\"s}a\";Data Source=db1", "登陆用户不能含有“}”"},
      {"Provider=SQLOLEDB.1;Initial Catalog=\"Li}b;x\";Data Source=db1", "数据库名不能含有“}”"},
      {"Provider=SQLOLEDB.1;Data Source=\"db}1\"", "服务器名不能含有“}”"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ado);
    try {
      TAdoConnection::OdbcConnectionString(c.ado, "/home");
      ADD_FAILURE() << "accepted";
    } catch (const EDatabaseError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      EXPECT_THAT(e.what(), Not(HasSubstr("Geheim")));
    }
  }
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

// What is no SQLite database is refused before the driver opens it: SQLite took a
// device for an empty database and waited on a pipe for good. An empty file is a
// new database to write into, but none to look at, and looking leaves it empty.
TEST(Connection, OnlyARegularFileThatIsASqliteDatabaseOpens) {
  TempDir dir;
  WriteBytes(dir / "empty.db", "");
  WriteBytes(dir / "text.db", std::string(100, 'x'));
  WriteBytes(dir / "lib.db", "");
  SqliteFile(dir / "lib.db").Exec("create table T (x integer)");
  ASSERT_EQ(mkfifo((dir / "pipe.db").c_str(), 0600), 0);
  const std::string notAFile = " 不是普通文件（是设备、管道或套接字），不是 SQLite 数据库";
  struct Case {
    std::string file;
    bool readOnly;
    std::string error;  // empty: opens
  } cases[] = {
      {"/dev/zero", false, "数据库文件 /dev/zero" + notAFile},
      {"/dev/null", true, "数据库文件 /dev/null" + notAFile},
      {"/dev/urandom", true, "数据库文件 /dev/urandom" + notAFile},
      {"pipe.db", false, "数据库文件 " + (dir / "pipe.db").string() + notAFile},
      {"text.db", false, "文件 " + (dir / "text.db").string() + " 不是 SQLite 数据库"},
      {"empty.db", true, "数据库文件 " + (dir / "empty.db").string() + " 是空的，不是 SQLite 数据库"},
      {"empty.db", false, ""},
      {"lib.db", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.readOnly ? " read-only" : ""));
    TAdoConnection con;
    con.ConnectionString = "Provider=SQLite;Initial Catalog=" + TAdoConnection::QuoteValue(c.file);
    con.DatabaseFolder = dir.path();
    con.ReadOnly = c.readOnly;
    try {
      con.Open();
      EXPECT_EQ(c.error, "");
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
    EXPECT_EQ(con.Connected(), c.error.empty());
    if (c.file == "empty.db" && c.readOnly) {
      EXPECT_EQ(std::filesystem::file_size(dir / "empty.db"), 0u);
    }
  }
}

// A connection that only looks writes nothing into the database: its journal mode
// stays, a write is refused, the file is byte for byte as it was.
TEST(Connection, AReadOnlyConnectionWritesNothing) {
  TempDir dir;
  WriteBytes(dir / "lib.db", "");
  {
    SqliteFile lib(dir / "lib.db");
    lib.Exec("create table T (x integer)");
    lib.Exec("insert into T values(1)");
    lib.Exec("pragma journal_mode=delete");
  }
  const std::string before = ReadBytes(dir / "lib.db");
  TAdoConnection con;
  con.ConnectionString = "Provider=SQLite;Initial Catalog=lib.db";
  con.DatabaseFolder = dir.path();
  con.ReadOnly = true;
  con.Open();
  TAdoQuery q(con);
  q.SQL = "select count(*) from T";
  q.Open();
  EXPECT_EQ(q.Fields(0).AsString(), "1");
  q.SQL = "pragma journal_mode";
  q.Open();
  EXPECT_EQ(q.Fields(0).AsString(), "delete");
  q.SQL = "insert into T values(2)";
  EXPECT_THROW(q.ExecSQL(), EDatabaseError);
  con.Close();
  EXPECT_EQ(ReadBytes(dir / "lib.db"), before);
}

// The file under an open connection replaced (another renamed over it), moved
// away or removed: the next statement or transaction fails saying so, the
// connection is closed, and it stays so with that reason. What it committed before
// is in the file it opened; what it was about to write is nowhere; the replacement
// is whole, and its own (no log of the old file is left to be read into it).
TEST(Connection, AFileReplacedUnderTheConnectionIsNoLongerWritten) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> change;
  } cases[] = {
      {"replaced", [](const TempDir& d) { std::filesystem::rename(d / "other.db", d / "lib.db"); }},
      {"moved", [](const TempDir& d) { std::filesystem::rename(d / "lib.db", d / "moved.db"); }},
      {"removed", [](const TempDir& d) { std::filesystem::remove(d / "lib.db"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes(dir / "other.db", "");
    SqliteFile(dir / "other.db").Exec("create table Other (y integer)");
    WriteBytes(dir / "lib.db", "");
    TAdoConnection con;
    con.ConnectionString = "Provider=SQLite;Initial Catalog=lib.db";
    con.DatabaseFolder = dir.path();
    con.Open();
    TAdoQuery q(con);
    for (const char* sql : {"create table T (x integer)", "insert into T values(1)"}) {
      q.SQL = sql;
      q.ExecSQL();
    }
    // The inode the connection opened, under a name of its own.
    std::filesystem::create_hard_link(dir / "lib.db", dir / "opened.db");
    c.change(dir);
    const std::string lost = "数据库文件 " + (dir / "lib.db").string() +
                             " 已不是连接时打开的那个文件（被替换、移走或删除），连接已断开";
    q.SQL = "insert into T values(2)";
    try {
      q.ExecSQL();
      ADD_FAILURE() << "written";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.what(), lost);
    }
    EXPECT_FALSE(con.Connected());
    q.SQL = "select count(*) from T";
    try {
      q.Open();
      ADD_FAILURE() << "read";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.what(), lost);
    }
    EXPECT_EQ(SqliteFile(dir / "opened.db").Rows("select x from T"), std::vector<std::string>{"1"});
    if (std::string(c.name) == "replaced") {
      SqliteFile now(dir / "lib.db");
      EXPECT_EQ(now.Rows("pragma integrity_check"), std::vector<std::string>{"ok"});
      EXPECT_EQ(now.Value("select count(*) from Other"), "0");
    }
  }
  TempDir dir;
  WriteBytes(dir / "lib.db", "");
  TAdoConnection con;
  con.ConnectionString = "Provider=SQLite;Initial Catalog=lib.db";
  con.DatabaseFolder = dir.path();
  con.Open();
  std::filesystem::remove(dir / "lib.db");
  EXPECT_THROW(con.BeginTrans(), EDatabaseError);
  EXPECT_FALSE(con.InTransaction());
}

// Database files whose names hold "{", "}" or "=" open (and it is that file that
// opens); one whose name holds ";" is refused, and a name that tries to add
// settings of its own creates nothing.
TEST(Connection, SqliteFileNamesReachTheDriverAsTheyAre) {
  TempDir dir;
  for (const char* name : {"{a}.db", "b}c.db", "x=y.db", "图书{馆}.db"}) {
    SCOPED_TRACE(name);
    WriteBytes(dir / name, "");
    TAdoConnection con;
    con.ConnectionString = "Provider=SQLite;Initial Catalog=" + TAdoConnection::QuoteValue(name);
    con.DatabaseFolder = dir.path();
    ASSERT_NO_THROW(con.Open());
    TAdoQuery q(con);
    q.SQL = "create table t(x)";
    q.ExecSQL();
    con.Close();
    EXPECT_GT(std::filesystem::file_size(dir / name), 0u);
  }
  WriteBytes(dir / "x.db", "");
  for (const char* name : {"semi;colon.db", "x.db;NoCreat=0;y="}) {
    SCOPED_TRACE(name);
    WriteBytes(dir / name, "");
    TAdoConnection con;
    con.ConnectionString = "Provider=SQLite;Initial Catalog=" + TAdoConnection::QuoteValue(name);
    con.DatabaseFolder = dir.path();
    EXPECT_THROW(con.Open(), EDatabaseError);
    EXPECT_FALSE(con.Connected());
  }
  EXPECT_EQ(std::filesystem::file_size(dir / "x.db"), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "y="));
}

namespace {

// A listener that plays SQL Server as far as FreeTDS's login: it answers the
// pre-login and keeps the fields of the login packet, then hangs up. It shows the
// connection values exactly as the driver read them from the connection string.
class TdsLoginCatcher {
 public:
  TdsLoginCatcher() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("cannot listen");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TdsLoginCatcher() {
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  // The login's user, password and database, once the login has come.
  std::map<std::string, std::string> Login() {
    thread_.join();
    thread_ = std::thread([] {});
    return login_;
  }

 private:
  bool ReadPacket(int c, std::string& body) {
    for (;;) {
      unsigned char head[8];
      if (!ReadAll(c, head, 8)) return false;
      std::string part((head[2] << 8 | head[3]) - 8, '\0');
      if (!ReadAll(c, part.data(), part.size())) return false;
      body += part;
      if (head[1] & 1) return true;  // end of message
    }
  }
  static bool ReadAll(int c, void* to, size_t n) {
    for (size_t done = 0; done < n;) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return false;
      const ssize_t r = read(c, static_cast<char*>(to) + done, n - done);
      if (r <= 0) return false;
      done += static_cast<size_t>(r);
    }
    return true;
  }
  // A UTF-16LE field of the login packet, ASCII only; the password is stored with
  // each byte's halves swapped and XORed with 0xA5.
  static std::string Field(const std::string& body, int index, bool password = false) {
    const size_t at = 36 + 4 * static_cast<size_t>(index);
    const auto u16 = [&](size_t i) { return static_cast<unsigned char>(body[i]) | static_cast<unsigned char>(body[i + 1]) << 8; };
    std::string out;
    for (size_t i = 0; i < static_cast<size_t>(u16(at + 2)); ++i) {
      unsigned char b = static_cast<unsigned char>(body[u16(at) + 2 * i]);
      if (password) b ^= 0xA5, b = static_cast<unsigned char>(b << 4 | b >> 4);
      out += static_cast<char>(b);
    }
    return out;
  }
  void Serve() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return;
    const int c = accept(fd_, nullptr, nullptr);
    std::string prelogin, login;
    // The answer to the pre-login: version 15.0.2000, no encryption.
    const char answer[] = "\x04\x01\x00\x1a\x00\x00\x01\x00"
                          "\x00\x00\x0b\x00\x06\x01\x00\x11\x00\x01\xff"
                          "\x0f\x00\x07\xd0\x00\x00\x02";
    if (ReadPacket(c, prelogin) && write(c, answer, sizeof answer - 1) == sizeof answer - 1 && ReadPacket(c, login) &&
        login.size() >= 94)
      login_ = {{"user", Field(login, 1)}, {"password", Field(login, 2, true)}, {"database", Field(login, 8)}};
    close(c);
  }

  int fd_ = -1, port_ = 0;
  std::thread thread_;
  std::map<std::string, std::string> login_;
};

}  // namespace

// Braced values reach FreeTDS whole: ";", "=", "{" and edge blanks in a user name,
// password or database name arrive at the server as they were typed.
TEST(Connection, SqlServerValuesReachTheServerAsTheyAre) {
  TdsLoginCatcher server;
  TAdoConnection con;
  const std::string user = " us;er=1 ", password = "p{w;x=y", database = "Lib;Data Source=other";
  con.ConnectionString = "Provider=SQLOLEDB.1;Password=" + TAdoConnection::QuoteValue(password) +
                         ";User ID=" + TAdoConnection::QuoteValue(user) + ";Initial Catalog=" +
                         TAdoConnection::QuoteValue(database) + ";Data Source=127.0.0.1," + std::to_string(server.port());
  con.LoginTimeoutSeconds = 5;
  EXPECT_THROW(con.Open(), EDatabaseError);
  EXPECT_EQ(server.Login(), (std::map<std::string, std::string>{{"user", user}, {"password", password}, {"database", database}}));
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

// The connection keeps a statement it ran, for the next run of the same text.
TEST_F(DbTest, AStatementRunAgainSeesItsNewValuesAndTheTableAsItIsNow) {
  Exec("create table T (k integer, v varchar(10))");
  Exec("insert into T values(1,'a')");
  const std::string select = "select * from T where k>=? order by k";
  auto rows = [&](long long from) {
    TAdoQuery q(con_);
    q.SQL = select;
    q.Parameters = {from};
    q.Open();
    std::vector<std::string> out;
    for (; !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) row += (i ? "," : "") + q.Fields(i).FieldName() + "=" + q.Fields(i).AsString();
      out.push_back(row);
    }
    return out;
  };
  EXPECT_THAT(rows(1), ElementsAre("k=1,v=a"));
  Exec("insert into T values(2,'b')");
  EXPECT_THAT(rows(2), ElementsAre("k=2,v=b"));
  EXPECT_THAT(rows(0), ElementsAre("k=1,v=a", "k=2,v=b"));
  // A column added under a kept statement.
  Exec("alter table T add column y integer");
  Exec("update T set y=7");
  EXPECT_THAT(rows(2), ElementsAre("k=2,v=b,y=7"));
  // The table gone, the same text fails; made again with other columns, it reads them.
  Exec("drop table T");
  EXPECT_THROW(rows(0), EDatabaseError);
  Exec("create table T (k integer, w varchar(10), x integer)");
  Exec("insert into T values(3,'c',4)");
  EXPECT_THAT(rows(0), ElementsAre("k=3,w=c,x=4"));
  // Changed by another connection.
  SqliteFile(file_).Exec("insert into T values(5,'e',6)");
  EXPECT_THAT(rows(0), ElementsAre("k=3,w=c,x=4", "k=5,w=e,x=6"));
  SqliteFile(file_).Exec("alter table T add column z varchar(5) default 'zz'");
  // The driver takes a statement's columns as it prepares it, before SQLite sees
  // another connection's change, so the first run after one may give the old
  // columns, kept statement or not; the run after it has the new ones.
  rows(0);
  EXPECT_THAT(rows(0), ElementsAre("k=3,w=c,x=4,z=zz", "k=5,w=e,x=6,z=zz"));
  // A closed and reopened connection prepares afresh.
  con_.Close();
  con_.Open();
  EXPECT_THAT(rows(3), ElementsAre("k=3,w=c,x=4,z=zz", "k=5,w=e,x=6,z=zz"));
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

// A long list's deletes go in several statements, all in one transaction.
TEST_F(BatchTest, ALongBatchDeletesAllOrNothing) {
  for (int i = 0; i < 244; ++i) Exec("insert into DataChange (ContSouType) values('B')");
  list_.Open();
  ASSERT_EQ(list_.RecordCount(), 250);
  Exec("create trigger keep230 before delete on DataChange when old.ChangeId=230 begin select raise(abort,'kept'); end");
  list_.First();
  for (int i = 0; i < 240; ++i) list_.Delete();
  EXPECT_THROW(list_.UpdateBatch(), EDatabaseError);
  EXPECT_EQ(Stored().size(), 250u);
  EXPECT_FALSE(con_.InTransaction());
  Exec("drop trigger keep230");
  list_.UpdateBatch();
  EXPECT_THAT(Stored(), ElementsAre("241", "242", "243", "244", "245", "246", "247", "248", "249", "250"));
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
