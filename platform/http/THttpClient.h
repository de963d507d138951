// An HTTP client for one request, over libcurl, shaped like the Indy client the
// cluster exchange was written for: its headers are sent as set here, cookies are
// kept for the life of the client, redirects are not followed, and no proxy is
// used. The wait is bounded: SHELFSYNC_HTTP_TIMEOUT_MS milliseconds for the whole
// request (default 30000), at most 10000 of them for the connection; a server that
// takes the connection and does not answer in time is told from one that cannot
// be reached (EHttpError::TKind::NoAnswer, TimedOut). Every request
// has a connection of its own, and a thread runs one request at a time.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

class THttpClient {
 public:
  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  std::string UserAgent = "Mozilla/3.0 (compatible; Indy Library)";
  std::string Accept = "text/html, */*";
  // Sent when not empty, with a GET as well.
  std::string ContentType;
  // Percent-encodes the query of a URL before sending (Indy's hoForceEncodeParams):
  // '*', '#', '<', '>', '[', ']', blanks, controls, every byte above ASCII, and a
  // '%' that does not begin an escape ("%2B" stays as it is, so a value encoded by
  // QueryValue is sent as encoded).
  bool ForceEncodeParams = true;
  long ConnectTimeoutMs;
  long TimeoutMs;
  // When set, another thread may end the request under way by making it true: the
  // request then raises EHttpError::TKind::Cancelled within a twentieth of a second.
  const std::atomic<bool>* Cancel = nullptr;

  // The answer body as received. Raise EHttpError.
  std::string Get(const std::string& url);
  std::string Post(const std::string& url, const std::string& body);
  // A POST in two halves, for a caller with other work while the server answers:
  // BeginPost returns once the request is on the wire (or has already ended);
  // EndPost waits for the answer and gives it, or raises, as Post. `body` must
  // live until EndPost, which comes on the same thread before any other request
  // of that thread.
  void BeginPost(const std::string& url, const std::string& body);
  std::string EndPost();
  int ResponseCode() const { return FResponseCode; }

  // The URL as it goes on the wire: CP936, percent-encoded as described above.
  static std::string EncodeUrl(const std::string& url, bool forceEncodeParams);
  // A value to put into a query, in CP936 with every byte but letters, digits and
  // "-._~" percent-encoded, so that a server that reads its query the standard way
  // reads the value as it was: "+" is no blank there, "&" and "=" end no value.
  static std::string QueryValue(std::string_view value);

 private:
  // A request runs in the multi handle of the thread: Begin sets it up and sends
  // what it can, End drives it to its end.
  void Begin(const std::string& url, const std::string* body);
  std::string End();
  // Runs the transfer as far as it goes without waiting; false once it has ended.
  bool Drive();
  // Waits for the transfer's sockets, at most `ms` (less when it may be cancelled);
  // raises EHttpError::TKind::Cancelled, the request taken off, once it is.
  void Wait(int ms);
  void Remove();

  void* FCurl;
  void* FHeaders = nullptr;  // of the request under way, with the strings below
  bool FActive = false;
  std::string FWire, FAccept, FContentType, FAnswer;
  int FResponseCode = 0;
};
