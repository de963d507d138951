#include "THttpClient.h"

#include "EHttpError.h"
#include "codepage/Codepage.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

// An answer larger than this is no answer of a cluster center.
constexpr size_t MaxBody = 8 * 1024 * 1024;

long TimeoutFromEnvironment() {
  if (const char* s = std::getenv("SHELFSYNC_HTTP_TIMEOUT_MS"); s && *s) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (*end == '\0' && v > 0) return v;
  }
  return 30000;
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  size_t n = size * count;
  if (body->size() + n > MaxBody) return 0;  // ends the transfer with a write error
  body->append(data, n);
  return n;
}

// The multi handle of the calling thread, kept for the thread's life. A handle's
// curl_easy_perform makes one of its own for every request, and making one opens
// and closes a pair of sockets: a tenth of the time of an upload batch on
// loopback. No connection is kept in it (CURLOPT_FORBID_REUSE), so every request
// still has a connection of its own. A thread runs one request at a time in it.
struct ThreadMulti {
  CURLM* Handle = curl_multi_init();
  bool Busy = false;  // a request of the thread is under way in it
  ~ThreadMulti() { curl_multi_cleanup(Handle); }
};

ThreadMulti& Multi() {
  thread_local ThreadMulti multi;
  return multi;
}

void Hex(std::string& out, unsigned char c) {
  static const char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[c >> 4];
  out += digits[c & 15];
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Does a "%" at `at` begin an escape of two hexadecimal digits?
bool IsEscape(const std::string& s, size_t at) {
  return at + 2 < s.size() && IsHexDigit(s[at + 1]) && IsHexDigit(s[at + 2]);
}

// A wait as a message says it: "30 秒", or "300 毫秒" when not whole seconds.
std::string WaitText(long ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " 秒" : std::to_string(ms) + " 毫秒";
}

}  // namespace

THttpClient::THttpClient() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  FCurl = curl_easy_init();
  TimeoutMs = TimeoutFromEnvironment();
  ConnectTimeoutMs = TimeoutMs < 10000 ? TimeoutMs : 10000;
}

std::string THttpClient::EncodeUrl(const std::string& url, bool forceEncodeParams) {
  std::string ansi = codepage::ToAnsi(url);
  std::string out;
  size_t query = ansi.find('?');
  for (size_t i = 0; i < ansi.size(); ++i) {
    auto c = static_cast<unsigned char>(ansi[i]);
    bool inQuery = query != std::string::npos && i > query;
    bool unsafe = c <= 0x20 || c >= 0x7F;
    if (inQuery && forceEncodeParams)
      unsafe = unsafe || c == '*' || c == '#' || c == '<' || c == '>' || c == '[' || c == ']' ||
               (c == '%' && !IsEscape(ansi, i));
    if (unsafe)
      Hex(out, c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

std::string THttpClient::QueryValue(std::string_view value) {
  std::string out;
  for (const char ch : codepage::ToAnsi(value)) {
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved)
      out += ch;
    else
      Hex(out, c);
  }
  return out;
}

THttpClient::~THttpClient() {
  Remove();
  curl_easy_cleanup(static_cast<CURL*>(FCurl));
}

void THttpClient::Remove() {
  if (FActive) {
    curl_multi_remove_handle(Multi().Handle, static_cast<CURL*>(FCurl));
    FActive = Multi().Busy = false;
  }
  curl_slist_free_all(static_cast<curl_slist*>(FHeaders));
  FHeaders = nullptr;
}

void THttpClient::Wait(int ms) {
  // A request that may be cancelled looks for it often; curl_multi_poll waits no
  // longer than the transfer's own timeouts allow either way.
  constexpr int kCancelCheckMs = 50;
  if (Cancel && *Cancel) {
    Remove();
    throw EHttpError(EHttpError::TKind::Cancelled, "请求已取消");
  }
  curl_multi_poll(Multi().Handle, nullptr, 0, Cancel ? std::min(ms, kCancelCheckMs) : ms, nullptr);
}

std::string THttpClient::Get(const std::string& url) {
  Begin(url, nullptr);
  return End();
}

std::string THttpClient::Post(const std::string& url, const std::string& body) {
  Begin(url, &body);
  return End();
}

void THttpClient::BeginPost(const std::string& url, const std::string& body) {
  Begin(url, &body);
  // The request is on the wire once its body is: what is left is the answer,
  // which the socket keeps until EndPost reads it.
  auto* curl = static_cast<CURL*>(FCurl);
  const auto size = static_cast<curl_off_t>(body.size());
  for (curl_off_t sent = 0; Drive();) {
    if (curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &sent) == CURLE_OK && sent >= size) return;
    Wait(1000);
  }
}

std::string THttpClient::EndPost() { return End(); }

void THttpClient::Begin(const std::string& url, const std::string* body) {
  auto* curl = static_cast<CURL*>(FCurl);
  ThreadMulti& multi = Multi();
  if (!curl || !multi.Handle) throw EHttpError(EHttpError::TKind::Other, "无法创建 HTTP 客户端");
  if (multi.Busy) throw EHttpError(EHttpError::TKind::Other, "这个线程的上一个 HTTP 请求还没有结束");
  FResponseCode = 0;
  FWire = EncodeUrl(url, ForceEncodeParams);
  FAnswer.clear();

  curl_slist_free_all(static_cast<curl_slist*>(FHeaders));
  curl_slist* headers = nullptr;
  FAccept = "Accept: " + Accept;
  headers = curl_slist_append(headers, FAccept.c_str());
  FContentType = "Content-Type: " + ContentType;
  if (!ContentType.empty()) headers = curl_slist_append(headers, FContentType.c_str());
  // Indy never waits for "100 Continue"; curl would for a large body.
  headers = curl_slist_append(headers, "Expect:");
  FHeaders = headers;

  curl_easy_setopt(curl, CURLOPT_URL, FWire.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, UserAgent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // cookies in memory, for this client only
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, TimeoutMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &FAnswer);
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  if (curl_multi_add_handle(multi.Handle, curl) != CURLM_OK)
    throw EHttpError(EHttpError::TKind::Other, "无法开始 HTTP 请求");
  FActive = multi.Busy = true;
}

bool THttpClient::Drive() {
  int running = 0;
  if (curl_multi_perform(Multi().Handle, &running) != CURLM_OK) return false;
  return running > 0;
}

std::string THttpClient::End() {
  auto* curl = static_cast<CURL*>(FCurl);
  CURLM* multi = Multi().Handle;
  if (!FActive) throw EHttpError(EHttpError::TKind::Other, "没有进行中的 HTTP 请求");
  while (Drive()) Wait(1000);
  CURLcode rc = CURLE_RECV_ERROR;  // when the transfer ended without saying how
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) rc = msg->data.result;
  Remove();
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  FResponseCode = static_cast<int>(status);

  if (rc == CURLE_COULDNT_CONNECT) throw EHttpError(EHttpError::TKind::Refused, "连接被拒绝");
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    // A server that took the connection and never answered is not one that could
    // not be reached: the two need different things looked at.
    curl_off_t connected = 0;
    if (curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected) != CURLE_OK || connected == 0)
      throw EHttpError(EHttpError::TKind::TimedOut, "连接超时");
    throw EHttpError(EHttpError::TKind::NoAnswer, "服务器接受了连接，但在 " + WaitText(TimeoutMs) + "内没有回答");
  }
  if (rc != CURLE_OK) throw EHttpError(EHttpError::TKind::Other, std::string("HTTP 请求失败：") + curl_easy_strerror(rc));
  if (status < 200 || status > 299)
    throw EHttpError(EHttpError::TKind::Status, "HTTP 状态 " + std::to_string(status), FResponseCode);
  return std::move(FAnswer);
}
