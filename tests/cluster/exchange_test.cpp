// The cluster exchange helpers against a SQLite library and the local center.
#include "ClusterExchange.h"
#include "SampleLibrary.h"
#include "ShelfsyncHome.h"
#include "SqliteFile.h"
#include "TClusterCenter.h"
#include "TDs.h"
#include "TGroupRec.h"
#include "UnusedPort.h"
#include "http/EAbort.h"
#include "secrets/Secrets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


using ::testing::ElementsAre;

namespace {

// Each test starts from a fresh sample library with two books, a DataSet.ini that points at it,
// and the four GroupRec values set to empty strings, so a value left by an earlier test cannot
// pass for one that LoadGroupSettings loaded.
class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateSampleLibrary(home_ / "library.db", {2, 0, 0, 0, 0, 0});
    WriteSqliteDataSetIni(home_.path(), "library.db");
    GroupRec.SetGroupUrl("");
    GroupRec.SetGroupId("");
    GroupRec.SetGroupPw("");
    GroupRec.SetDynNum("");
  }
  // Each SystemRul row above code 1 comes back as "code|content" in code order, with NULL shown as
  // "<null>", so one match covers both the values and which rows exist.
  std::vector<std::string> ClusterRows() {
    return db().Rows("select SystemCode||'|'||coalesce(Content,'<null>') from SystemRul where SystemCode>1 order by SystemCode");
  }
  // The content is bound as a parameter, so the cases below can pass a default TParamValue for a
  // missing value.
  void SetRow(int code, const TParamValue& content) {
    db().Exec("update SystemRul set Content=? where SystemCode=?", {content, (long long)code});
  }
  // The connection is opened on first use and kept for the fixture's life, so every helper shares
  // it.
  SqliteFile& db() {
    if (!db_) db_ = std::make_unique<SqliteFile>(home_ / "library.db");
    return *db_;
  }

  ShelfsyncHome home_;
  std::unique_ptr<SqliteFile> db_;
};

}  // namespace

TEST_F(ExchangeTest, OpenSqlLeavesRowsForTheCaller) {
  TDs ds;
  // The rows land in the AqLs of the TDs made above and stay there after OpenSql returns.
  ASSERT_TRUE(OpenSql("Select * from Inf_Book order by SortId"));
  EXPECT_EQ(ds.AqLs.RecordCount(), 2);
  EXPECT_EQ(ds.AqLs.FieldByName("SortId").AsString(), "1");
  EXPECT_FALSE(OpenSql("Select * from NoSuchTable"));
  EXPECT_FALSE(ExecSql("update NoSuchTable set a=1"));
  // A statement that yields no row set fails OpenSql, even when it runs.
  EXPECT_FALSE(OpenSql("delete from Inf_Book"));  // no rows to open
}

TEST_F(ExchangeTest, ExecSqlBindsTypedValues) {
  TDs ds;
  LoadGroupSettings();  // creates the four rows
  // The quote and the comment marker are bound as data, so they are stored as written and the
  // other three rows remain.
  const std::string typed = "G1'; delete from SystemRul; --";
  ASSERT_TRUE(ExecSql("update SystemRul set Content=? where SystemCode=15", {typed}));
  EXPECT_THAT(ClusterRows(), ElementsAre("14|Http://", "15|" + typed, "16|<null>", "19|1"));
  // The parameters of one call do not stay for the next.
  EXPECT_TRUE(OpenSql("Select * from SystemRul where SystemCode=15"));
  EXPECT_EQ(ds.AqLs.FieldByName("Content").AsString(), typed);
}

// Before a TDs exists both helpers fail. After it exists but DataSet.ini is gone there is no
// connection, so all three calls fail.
TEST_F(ExchangeTest, WithoutDataModuleOrConnectionNothingRuns) {
  EXPECT_FALSE(OpenSql("select 1"));
  EXPECT_FALSE(ExecSql("select 1"));
  std::filesystem::remove(home_ / "DataSet.ini");
  TDs ds;
  EXPECT_FALSE(OpenSql("select 1"));
  EXPECT_FALSE(ExecSql("select 1"));
  EXPECT_FALSE(LoadGroupSettings());
}

// Without a DataChange table no cluster row is written, and a GroupUrl set before the call stays.
TEST_F(ExchangeTest, NoDataChangeTableNoStatement) {
  db().Exec("drop table DataChange");
  TDs ds;
  GroupRec.SetGroupUrl("http://kept/");
  EXPECT_FALSE(LoadGroupSettings());
  EXPECT_THAT(ClusterRows(), ElementsAre());
  EXPECT_EQ(GroupRec.GroupUrl(), "http://kept/");
}

// The first call inserts rows 14, 15, 16 and 19 with their defaults. The second call finds them
// and changes nothing.
TEST_F(ExchangeTest, TheFourRowsAreCreated) {
  TDs ds;
  EXPECT_FALSE(LoadGroupSettings());  // "Http://" names no center yet
  EXPECT_THAT(ClusterRows(), ElementsAre("14|Http://", "15|<null>", "16|<null>", "19|1"));
  EXPECT_EQ(db().Value("select SystemName from SystemRul where SystemCode=19"), "GroupOpen");
  EXPECT_EQ(GroupRec.GroupUrl(), "Http://");
  EXPECT_EQ(GroupRec.GroupId(), "");
  EXPECT_EQ(GroupRec.GroupPw(), "");
  EXPECT_FALSE(LoadGroupSettings());
  EXPECT_EQ(GroupRec.GroupUrl(), "Http://");
}

TEST_F(ExchangeTest, AddressAndSwitchDecideTheAnswer) {
  struct Case {
    TParamValue url, open;
    bool result;
    const char* groupUrl;
  } cases[] = {
      {"http://center/", "1", true, "http://center/"},
      {"http://center", "1", true, "http://center/"},
      {"http://center/api", "1", true, "http://center/api/"},
      {"Http://", "1", false, "Http://"},
      {"Http:/", "1", true, "Http:/"},  // a close miss is an address like any other
      {"http://", "1", true, "http://"},
      {"HTTP://", "1", true, "HTTP://"},
      {"http://center/", "0", false, "http://center/"},
      {"http://center/", "", false, "http://center/"},
      {"http://center/", TParamValue(), false, "http://center/"},
      {"http://center/", " 1", false, "http://center/"},
      {"http://center/", "1 ", false, "http://center/"},
      {"http://center/", "11", false, "http://center/"},
      {"", "1", false, ""},
      {TParamValue(), "1", false, ""},
  };
  TDs ds;
  // This first call creates the rows that SetRow then updates.
  LoadGroupSettings();
  for (const Case& c : cases) {
    SetRow(14, c.url);
    SetRow(19, c.open);
    EXPECT_EQ(LoadGroupSettings(), c.result) << GroupRec.GroupUrl();
    EXPECT_EQ(GroupRec.GroupUrl(), c.groupUrl);
  }
}

// Row 16 is handed over in clear. A protected value yields its plaintext and an unprotected one is
// taken as it is. A prefixed text that does not unprotect gives an empty code, never the stored
// text.
TEST_F(ExchangeTest, CheckCodeIsReadInClear) {
  TDs ds;
  LoadGroupSettings();
  SetRow(15, "图书馆01");
  struct Case {
    std::string stored, code;
  } cases[] = {
      {secrets::Protect("abc123"), "abc123"},
      {"plain-code", "plain-code"},  // written before protection existed
      {"", ""},
      {std::string(secrets::Prefix) + "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", ""},  // never the stored text
  };
  for (const Case& c : cases) {
    SetRow(16, c.stored);
    LoadGroupSettings();
    EXPECT_EQ(GroupRec.GroupPw(), c.code) << c.stored;
    EXPECT_EQ(GroupRec.GroupId(), "图书馆01");
  }
}

TEST_F(ExchangeTest, MissingRow19MeansOff) {
  // The trigger blocks only row 19, so the other rows and GroupUrl are still written.
  db().Exec("create trigger no19 before insert on SystemRul when new.SystemCode=19 begin select raise(abort,'no'); end");
  TDs ds;
  db().Exec("insert into SystemRul (SystemCode,SystemName,Content) values(14,'GroupUrl','http://center/')");
  EXPECT_FALSE(LoadGroupSettings());
  EXPECT_THAT(ClusterRows(), ElementsAre("14|http://center/", "15|<null>", "16|<null>"));
  EXPECT_EQ(GroupRec.GroupUrl(), "http://center/");
}

// Success needs a leading quote followed by OK. The first and last characters are dropped, then a
// leading OK is cut: "\"OKabc" gives "OKab" and then "ab", and "错误" loses both its characters. The
// reply is overwritten every time.
TEST(CutReply, TheCentersReplyRule) {
  struct Case {
    const char* text;
    bool ok;
    const char* reply;
  } cases[] = {
      {"\"OKT123\"", true, "T123"},
      {"\"OK\"", true, ""},
      {"\"OK", true, ""},
      {"\"OKx", true, ""},
      {"\"OK令牌号\"", true, "令牌号"},
      {"\"OKabc", true, "ab"},
      {"OK", false, ""},
      {"OKT123", false, "KT12"},
      {"\"ok\"", false, "ok"},
      {"\"校验码错误\"", false, "校验码错误"},
      {"\"", false, ""},
      {"\"\"", false, ""},
      {"", false, ""},
      {"错", false, ""},
      {"错误", false, ""},
      {"\"错\"", false, "错"},
  };
  for (const Case& c : cases) {
    // "stale" shows whether the call overwrote the reply.
    std::string reply = "stale";
    EXPECT_EQ(CutReply(c.text, reply), c.ok) << c.text;
    EXPECT_EQ(reply, c.reply) << c.text;
  }
}

// The body is read as GB2312 and then cut by the reply rule. A non-2xx status gives false and an
// empty reply, even with an OK body. For example, "\"OKT1\" trailing" loses its ends and keeps
// "T1\" trailin".
TEST(HttpGetReply, ReadsTheCentersAnswers) {
  TClusterCenter center;
  struct Case {
    TCenterAnswer answer;
    bool ok;
    std::string reply;
  } cases[] = {
      {TCenterAnswer::Token("T77"), true, "T77"},
      {TCenterAnswer::Token(""), true, ""},
      {TCenterAnswer::QuotedError("校验码错误"), false, "校验码错误"},
      {TCenterAnswer::Raw(""), false, ""},
      {TCenterAnswer::Raw("OK"), false, ""},
      {TCenterAnswer::Raw("\"OKT1\" trailing"), true, "T1\" trailin"},
      {TCenterAnswer::ErrorStatus(500, "\"OKT1\""), false, ""},
      {TCenterAnswer::ErrorStatus(404), false, ""},
      {TCenterAnswer::ErrorStatus(302), false, ""},
      // What GB2312 cannot hold is lost; bytes that are no UTF-8 do not break the reading.
      {TCenterAnswer::Token("T\xF0\x9F\x98\x80"), true, "T?"},
      {TCenterAnswer::Raw(std::string("\"OK\xff\xfe\x00\x01", 7) + "\""), true, std::string("??\0\x01", 4)},
      {TCenterAnswer::Raw(std::string(100000, '\x80')), false, std::string(99998, '?')},
  };
  for (const Case& c : cases) {
    center.SetLoginAnswer(c.answer);
    std::string reply = "stale";
    // The answer body in the message shows which case failed.
    EXPECT_EQ(HttpGetReply(center.Url() + "Api/GroupLogin?GroupId=G1&Pw=x", reply), c.ok) << c.answer.Body;
    EXPECT_EQ(reply, c.reply) << c.answer.Body;
  }
}

// The GB2312 bytes of the group name, the space and the # are percent-encoded, and the headers are
// fixed.
TEST(HttpGetReply, SendsTheLoginAsTheCenterExpects) {
  TClusterCenter center;
  std::string reply;
  ASSERT_TRUE(HttpGetReply(center.Url() + "Api/GroupLogin?GroupId=图书馆&Pw=a b#1", reply));
  auto r = center.Requests().at(0);
  EXPECT_EQ(r.Target, "/Api/GroupLogin?GroupId=%CD%BC%CA%E9%B9%DD&Pw=a%20b%231");
  EXPECT_EQ(r.Header("User-Agent"), "Mozilla/5.0 (compatible; Indy Library)");
  EXPECT_EQ(r.Header("Accept"), "text/html, */*");
  EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(HttpGetReply, AnUnreachableCenterEndsTheActionSilently) {
  TClusterCenter slow;
  slow.SetLoginAnswer(TCenterAnswer::Token("late").Delayed(60000));
  // The variable bounds the wait to 300 ms, well short of the 60 s delay.
  ScopedEnv bound("SHELFSYNC_HTTP_TIMEOUT_MS", "300");
  // A closed port and a center that answers late both abort the action with EAbort and leave the
  // connection-failed text in reply.
  for (std::string url : {"http://127.0.0.1:" + std::to_string(UnusedPort()) + "/", slow.Url()}) {
    std::string reply = "stale";
    EXPECT_THROW(HttpGetReply(url + "Api/GroupLogin?GroupId=G1&Pw=x", reply), EAbort) << url;
    EXPECT_EQ(reply, "连接服务器失败");
  }
}
