// The HTTP client against the local cluster center on loopback.
#include "TClusterCenter.h"
#include "TempDir.h"
#include "UnusedPort.h"
#include "http/EHttpError.h"
#include "http/THttpClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>


using ::testing::HasSubstr;
using ::testing::Not;

namespace {

EHttpError::TKind FailureOf(THttpClient& http, const std::string& url) {
  try {
    http.Get(url);
  } catch (const EHttpError& e) {
    EXPECT_THAT(e.what(), Not(HasSubstr("Pw=")));
    return e.Kind;
  }
  ADD_FAILURE() << "no failure";
  return EHttpError::TKind::Other;
}

}  // namespace

TEST(HttpClient, GetSendsTheClientsHeaders) {
  TClusterCenter center;
  THttpClient http;
  http.UserAgent = "Mozilla/5.0 (compatible; Indy Library)";
  http.ContentType = "application/x-www-form-urlencoded";
  EXPECT_EQ(http.Get(center.Url() + "Api/GroupLogin?GroupId=G1&Pw=x"), "\"OKT1\"");
  EXPECT_EQ(http.ResponseCode(), 200);
  auto r = center.Requests().at(0);
  EXPECT_EQ(r.Method, "GET");
  EXPECT_EQ(r.Target, "/Api/GroupLogin?GroupId=G1&Pw=x");
  EXPECT_EQ(r.Header("User-Agent"), "Mozilla/5.0 (compatible; Indy Library)");
  EXPECT_EQ(r.Header("Accept"), "text/html, */*");
  EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(HttpClient, PostSendsTheBodyAsItIs) {
  TClusterCenter center;
  THttpClient http;
  http.ContentType = "text/xml";
  // Larger than the size at which curl would otherwise wait for "100 Continue".
  std::string xml = "<XmlTable>";
  for (int i = 0; i < 200; ++i) xml += "<rows><书名>图书" + std::to_string(i) + "</书名></rows>";
  xml += "</XmlTable>";
  EXPECT_EQ(http.Post(center.Url() + "api/StationData?GroupID=G1&DynNum=T1&", xml), "\"OK\"");
  auto r = center.Requests().at(0);
  EXPECT_EQ(r.Method, "POST");
  EXPECT_EQ(r.Body, xml);
  EXPECT_EQ(r.Header("Content-Type"), "text/xml");
  EXPECT_EQ(r.Header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
  EXPECT_EQ(r.Header("Expect"), "");
}

// The upload thread sends a batch, selects the next one while the center answers,
// then reads the answer.
TEST(HttpClient, APostInTwoHalves) {
  TClusterCenter center;
  center.SetUploadAnswer(TCenterAnswer::Token("").Delayed(100));
  const std::string xml = "<XmlTable><rows><a>1</a></rows></XmlTable>";
  {
    THttpClient http;
    http.BeginPost(center.Url() + "api/StationData?GroupID=G1&DynNum=T1&", xml);
    // The request is on the wire before the caller goes on with its own work:
    // the center gets it with nobody driving the client.
    for (int i = 0; i < 500 && center.Requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(center.Requests().size(), 1u);
    // Another request of the same thread must wait for this one's end.
    THttpClient other;
    EXPECT_THROW(other.Get(center.Url() + "Api/GroupLogin"), EHttpError);
    EXPECT_EQ(http.EndPost(), "\"OK\"");
    EXPECT_EQ(center.Requests().at(0).Body, xml);
    EXPECT_EQ(other.Get(center.Url() + "Api/GroupLogin"), "\"OKT1\"");
  }
  // A failure shows at the end; a client dropped half-way frees the thread.
  THttpClient refused;
  refused.BeginPost("http://127.0.0.1:" + std::to_string(UnusedPort()) + "/api/StationData", xml);
  try {
    refused.EndPost();
    ADD_FAILURE() << "no failure";
  } catch (const EHttpError& e) {
    EXPECT_EQ(e.Kind, EHttpError::TKind::Refused);
  }
  {
    THttpClient dropped;
    dropped.BeginPost(center.Url() + "api/StationData?GroupID=G1&DynNum=T1&", xml);
  }
  THttpClient next;
  EXPECT_EQ(next.Get(center.Url() + "Api/GroupLogin"), "\"OKT1\"");
}

TEST(HttpClient, QueryIsEncodedAsTheCenterExpects) {
  struct Case {
    const char* url;
    bool force;
    const char* wire;
  } cases[] = {
      {"http://h/Api/GroupLogin?GroupId=G1&Pw=a b", true, "http://h/Api/GroupLogin?GroupId=G1&Pw=a%20b"},
      {"http://h/p?Pw=100%#[x]<*>", true, "http://h/p?Pw=100%25%23%5Bx%5D%3C%2A%3E"},
      {"http://h/p?Pw=100%#", false, "http://h/p?Pw=100%#"},
      // Chinese text goes as its GB2312 bytes.
      {"http://h/p?GroupId=图书馆", true, "http://h/p?GroupId=%CD%BC%CA%E9%B9%DD"},
      {"http://h/a b?x=1", true, "http://h/a%20b?x=1"},
      {"http://h/p?a=1&b=2+3", true, "http://h/p?a=1&b=2+3"},
      // An escape is one already: a value encoded whole goes as it is.
      {"http://h/p?Pw=a%2Bb%2b%zz%2", true, "http://h/p?Pw=a%2Bb%2b%25zz%252"},
  };
  for (const Case& c : cases) EXPECT_EQ(THttpClient::EncodeUrl(c.url, c.force), c.wire) << c.url;
}

TEST(HttpClient, EncodedValuesArriveDecodedAtTheCenter) {
  TClusterCenter center;
  THttpClient http;
  http.Get(center.Url() + "Api/GroupLogin?GroupId=G 1&Pw=50%off#1");
  auto r = center.Requests().at(0);
  EXPECT_EQ(r.Param("GroupId"), "G 1");
  EXPECT_EQ(r.Param("Pw"), "50%off#1");
}

TEST(HttpClient, FailuresAreTold) {
  TClusterCenter center;
  center.SetLoginAnswers({TCenterAnswer::ErrorStatus(500, "\"OKx\""), TCenterAnswer::ErrorStatus(302),
                          TCenterAnswer::Raw(std::string(9 * 1024 * 1024, 'x'))});
  std::string url = center.Url() + "Api/GroupLogin?GroupId=G1&Pw=secret";
  THttpClient http;
  EXPECT_EQ(FailureOf(http, url), EHttpError::TKind::Status);
  EXPECT_EQ(http.ResponseCode(), 500);
  EXPECT_EQ(FailureOf(http, url), EHttpError::TKind::Status);  // a redirect is not followed
  EXPECT_EQ(http.ResponseCode(), 302);
  EXPECT_EQ(FailureOf(http, url), EHttpError::TKind::Other);  // an answer too large
  EXPECT_EQ(center.Requests().size(), 3u);
}

TEST(HttpClient, RefusedConnection) {
  THttpClient http;
  EXPECT_EQ(FailureOf(http, "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/Api/GroupLogin?Pw=secret"),
            EHttpError::TKind::Refused);
  TClusterCenter center;
  std::string url = center.Url();
  center.Stop();
  EXPECT_EQ(FailureOf(http, url + "x"), EHttpError::TKind::Refused);
}

// The wait is bounded, and what ran out is told: a server that took the
// connection and did not answer in time, or one that could not be connected to in
// time (a listener whose queue is full takes no more connections).
TEST(HttpClient, TheWaitIsBoundedAndWhatRanOutIsTold) {
  TClusterCenter center;
  center.SetLoginAnswer(TCenterAnswer::Token("late").Delayed(60000));
  const int full = socket(AF_INET, SOCK_STREAM, 0), queued = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(full, 0), 0);
  ASSERT_EQ(getsockname(full, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_EQ(connect(queued, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ScopedEnv bound("SHELFSYNC_HTTP_TIMEOUT_MS", "300");
  struct Case {
    std::string url;
    EHttpError::TKind kind;
    const char* message;
  } cases[] = {
      {center.Url() + "Api/GroupLogin?Pw=secret", EHttpError::TKind::NoAnswer,
       "服务器接受了连接，但在 300 毫秒内没有回答"},
      {"http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/Api/GroupLogin?Pw=secret",
       EHttpError::TKind::TimedOut, "连接超时"},
  };
  for (const Case& c : cases) {
    THttpClient http;
    try {
      http.Get(c.url);
      ADD_FAILURE() << c.url;
    } catch (const EHttpError& e) {
      EXPECT_EQ(e.Kind, c.kind) << c.url;
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  close(queued);
  close(full);
}

// A request another thread no longer wants ends at once, whichever half it is in:
// waiting for the answer of a GET or of a POST. The scheduler cancels its login so
// when it ends, rather than waiting the request's whole bound.
TEST(HttpClient, ACancelledRequestEndsAtOnce) {
  TClusterCenter center;
  center.SetLoginAnswer(TCenterAnswer::Token("late").Delayed(60000));
  center.SetUploadAnswer(TCenterAnswer::Token("").Delayed(60000));
  for (const bool post : {false, true}) {
    SCOPED_TRACE(post ? "POST" : "GET");
    std::atomic<bool> cancel{false};
    THttpClient http;
    http.Cancel = &cancel;
    std::thread later([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    try {
      if (post) {
        http.BeginPost(center.Url() + "api/StationData?GroupID=G1&DynNum=T1&", "<XmlTable></XmlTable>");
        http.EndPost();
      } else {
        http.Get(center.Url() + "Api/GroupLogin?GroupId=G1&Pw=x");
      }
      ADD_FAILURE() << "answered";
    } catch (const EHttpError& e) {
      EXPECT_EQ(e.Kind, EHttpError::TKind::Cancelled);
    }
    later.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The thread's next request goes as any other.
    center.SetLoginAnswer(TCenterAnswer::Token("T1"));
    EXPECT_EQ(THttpClient().Get(center.Url() + "Api/GroupLogin?GroupId=G1&Pw=x"), "\"OKT1\"");
    center.SetLoginAnswer(TCenterAnswer::Token("late").Delayed(60000));
  }
}

// A value put into a query goes in CP936 with every byte but letters, digits and
// "-._~" escaped; the escapes pass the client's own encoding of the query as they
// are, and the center reads the values back as they were.
TEST(HttpClient, QueryValuesAreEncodedWhole) {
  struct Case {
    const char* value;
    const char* wire;
  } cases[] = {
      {"G1", "G1"},
      {"a-b.c_d~e", "a-b.c_d~e"},
      {"a+b", "a%2Bb"},
      {"a&Pw=b", "a%26Pw%3Db"},
      {"50% off#1", "50%25%20off%231"},
      {"%2B", "%252B"},
      {"图书馆", "%CD%BC%CA%E9%B9%DD"},
      {"", ""},
  };
  TClusterCenter center;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(THttpClient::QueryValue(c.value), c.wire);
    THttpClient http;
    http.Get(center.Url() + "Api/GroupLogin?GroupId=G1&Pw=" + THttpClient::QueryValue(c.value));
    const TCenterRequest r = center.Requests().back();
    EXPECT_EQ(r.Target, std::string("/Api/GroupLogin?GroupId=G1&Pw=") + c.wire);
    if (std::string(c.value) != "图书馆") {  // the center keeps that one's CP936 bytes
      EXPECT_EQ(r.Param("Pw"), c.value);
    }
  }
}

TEST(HttpClient, NoProxyIsUsedWhateverTheEnvironmentSays) {
  TClusterCenter center;
  std::string proxy = "http://127.0.0.1:" + std::to_string(UnusedPort());
  ScopedEnv p1("http_proxy", proxy), p2("HTTP_PROXY", proxy), p3("ALL_PROXY", proxy), p4("no_proxy", "");
  THttpClient http;
  EXPECT_EQ(http.Get(center.Url() + "Api/GroupLogin"), "\"OKT1\"");
}
