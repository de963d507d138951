#include "THttpClient.h"

#include "EHttpError.h"
#include "codepage/Codepage.h"

#include <curl/curl.h>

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
// still has a connection of its own.
CURLM* ThreadMulti() {
  struct Multi {
    CURLM* Handle = curl_multi_init();
    ~Multi() { curl_multi_cleanup(Handle); }
  };
  thread_local Multi multi;
  return multi.Handle;
}

// curl_easy_perform's work, in the thread's multi handle.
CURLcode PerformInThreadMulti(CURL* curl) {
  CURLM* multi = ThreadMulti();
  if (!multi || curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
  // curl_multi_poll waits no longer than the transfer's own timeouts allow.
  for (int running = 1; running > 0;) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  CURLcode rc = CURLE_RECV_ERROR;  // when the transfer ended without saying how
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) rc = msg->data.result;
  curl_multi_remove_handle(multi, curl);
  return rc;
}

void Hex(std::string& out, unsigned char c) {
  static const char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[c >> 4];
  out += digits[c & 15];
}

}  // namespace

THttpClient::THttpClient() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  FCurl = curl_easy_init();
  TimeoutMs = TimeoutFromEnvironment();
  ConnectTimeoutMs = TimeoutMs < 10000 ? TimeoutMs : 10000;
}

THttpClient::~THttpClient() { curl_easy_cleanup(static_cast<CURL*>(FCurl)); }

std::string THttpClient::EncodeUrl(const std::string& url, bool forceEncodeParams) {
  std::string ansi = codepage::ToAnsi(url);
  std::string out;
  size_t query = ansi.find('?');
  for (size_t i = 0; i < ansi.size(); ++i) {
    auto c = static_cast<unsigned char>(ansi[i]);
    bool inQuery = query != std::string::npos && i > query;
    bool unsafe = c <= 0x20 || c >= 0x7F;
    if (inQuery && forceEncodeParams)
      unsafe = unsafe || c == '*' || c == '#' || c == '%' || c == '<' || c == '>' || c == '[' || c == ']';
    if (unsafe)
      Hex(out, c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

std::string THttpClient::Get(const std::string& url) { return Perform(url, nullptr); }

std::string THttpClient::Post(const std::string& url, const std::string& body) { return Perform(url, &body); }

std::string THttpClient::Perform(const std::string& url, const std::string* body) {
  auto* curl = static_cast<CURL*>(FCurl);
  if (!curl) throw EHttpError(EHttpError::TKind::Other, "无法创建 HTTP 客户端");
  FResponseCode = 0;
  std::string wire = EncodeUrl(url, ForceEncodeParams);
  std::string answer;

  curl_slist* headers = nullptr;
  std::string accept = "Accept: " + Accept;
  headers = curl_slist_append(headers, accept.c_str());
  std::string contentType = "Content-Type: " + ContentType;
  if (!ContentType.empty()) headers = curl_slist_append(headers, contentType.c_str());
  // Indy never waits for "100 Continue"; curl would for a large body.
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, wire.c_str());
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
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  CURLcode rc = PerformInThreadMulti(curl);
  curl_slist_free_all(headers);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  FResponseCode = static_cast<int>(status);

  if (rc == CURLE_COULDNT_CONNECT) throw EHttpError(EHttpError::TKind::Refused, "连接被拒绝");
  if (rc == CURLE_OPERATION_TIMEDOUT) throw EHttpError(EHttpError::TKind::TimedOut, "连接超时");
  if (rc != CURLE_OK) throw EHttpError(EHttpError::TKind::Other, std::string("HTTP 请求失败：") + curl_easy_strerror(rc));
  if (status < 200 || status > 299)
    throw EHttpError(EHttpError::TKind::Status, "HTTP 状态 " + std::to_string(status), FResponseCode);
  return answer;
}
