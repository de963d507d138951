/*
 * Runs an HTTP server on loopback on its own thread and answers each request from a per-endpoint
 * answer list. The handler copies every request into a TCenterRequest, then records it and picks
 * its answer under FLock. It then calls the OnRequest callback and waits out any delay. Stop sets
 * FStopped, wakes delayed answers through FStopping and joins the thread. Setters take the same
 * lock, so they may run while requests are served.
 */
#include "TClusterCenter.h"

#include "text/AsciiText.h"

#include <httplib.h>

#include <chrono>
#include <functional>
#include <stdexcept>

using asciitext::Lower;

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes a query piece and turns '+' into a space, so "a%2Bb+c" gives "a+b c"; a '%' not
// followed by two hex digits, as in "%zz" or a trailing "%4", is kept as it is.
std::string Decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    int hi = -1, lo = -1;
    if (s[i] == '%' && i + 2 < s.size() && (hi = HexValue(s[i + 1])) >= 0 && (lo = HexValue(s[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

// The query of the request line only: a form body is no part of it.
std::multimap<std::string, std::string> QueryParams(const std::string& target) {
  std::multimap<std::string, std::string> params;
  // Everything after the first '?' is split at '&'; empty pieces are skipped, a name without '='
  // gets an empty value, and repeated names are all kept, so "?a=1&&b&a=2" gives a=1, a=2 and
  // b="".
  size_t q = target.find('?');
  if (q == std::string::npos) return params;
  std::string_view query = std::string_view(target).substr(q + 1);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      params.emplace(Decode(pair.substr(0, eq)), eq == std::string_view::npos ? "" : Decode(pair.substr(eq + 1)));
    }
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return params;
}

}  // namespace

std::string TCenterRequest::Header(const std::string& name) const {
  for (const auto& [k, v] : Headers)
    if (asciitext::SameText(k, name)) return v;
  return {};
}

TClusterCenter::TClusterCenter(int port) : FServer(std::make_unique<httplib::Server>()) {
  FLogin.Answers = {TCenterAnswer::Token("T1")};
  FUpload.Answers = {TCenterAnswer::Token("")};
  FOther.Answers = {TCenterAnswer::ErrorStatus(404)};

  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    TCenterRequest r;
    r.Method = req.method;
    r.Path = req.path;
    r.Target = req.target;
    r.Params = QueryParams(req.target);
    r.Headers.insert(req.headers.begin(), req.headers.end());
    r.Body = req.body;
    std::string path = Lower(req.path);
    TCenterAnswer answer = TCenterAnswer::ErrorStatus(404);
    std::function<void(const TCenterRequest&)> callback;
    {
      std::lock_guard guard(FLock);
      FRequests.push_back(r);
      callback = FOnRequest;
      if (req.method == "GET" && path == "/api/grouplogin") {
        answer = Take(FLogin);
        // A login with the wrong GroupId or Pw is refused, yet the list still advances and the
        // refusal keeps the delay of the answer taken.
        if (FCheckCredentials && (r.Param("GroupId") != FGroupId || r.Param("Pw") != FCheckCode))
          answer = TCenterAnswer::Refusal().Delayed(answer.DelayMs);
      } else if (req.method == "POST" && path == "/api/stationdata") {
        answer = Take(FUpload);
      } else if (req.method == "GET") {
        answer = Take(FOther);
      }
    }
    // Called after FLock is released, since std::mutex is not recursive, so the callback may call
    // Requests() or a setter.
    if (callback) callback(r);
    if (answer.DelayMs > 0) {
      std::unique_lock lock(FLock);
      // The predicate ends the wait as soon as Stop sets FStopped, so a long delay never holds up
      // the stop.
      FStopping.wait_for(lock, std::chrono::milliseconds(answer.DelayMs), [this] { return FStopped; });
    }
    res.status = answer.Status;
    // The center answers its quoted texts as JSON strings do.
    res.set_content(answer.Body, "application/json; charset=utf-8");
  };
  // One request per connection: clients make a new one for each request anyway, and
  // a stop never waits for an idle connection to time out.
  FServer->set_keep_alive_max_count(1);
  FServer->Get(".*", handler);
  FServer->Post(".*", handler);

  // bind_to_any_port returns the chosen port or -1, and a fixed port that fails to bind is also
  // turned into -1.
  FPort = port == 0 ? FServer->bind_to_any_port("127.0.0.1") : (FServer->bind_to_port("127.0.0.1", port) ? port : -1);
  if (FPort <= 0) throw std::runtime_error("the cluster center cannot listen on 127.0.0.1:" + std::to_string(port));
  FThread = std::thread([this] { FServer->listen_after_bind(); });
  // A stop before the server runs would be missed by it, and the accept loop
  // would never end.
  while (!FServer->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TClusterCenter::~TClusterCenter() { Stop(); }

std::string TClusterCenter::Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/"; }

TCenterAnswer TClusterCenter::Take(Endpoint& e) {
  // Answers are served in order and the last one repeats: with [A, B] the calls give A, B, B,
  // because Next stops at the size and min clamps the index to the last answer. The list must not
  // be empty.
  TCenterAnswer a = e.Answers[std::min(e.Next, e.Answers.size() - 1)];
  if (e.Next < e.Answers.size()) ++e.Next;
  return a;
}

void TClusterCenter::SetLoginAnswers(std::vector<TCenterAnswer> answers) {
  if (answers.empty()) throw std::invalid_argument("no answer");
  std::lock_guard guard(FLock);
  // Setting a list restarts it from its first answer.
  FLogin = {std::move(answers), 0};
}

void TClusterCenter::SetUploadAnswers(std::vector<TCenterAnswer> answers) {
  if (answers.empty()) throw std::invalid_argument("no answer");
  std::lock_guard guard(FLock);
  FUpload = {std::move(answers), 0};
}

void TClusterCenter::SetOtherAnswer(TCenterAnswer a) {
  std::lock_guard guard(FLock);
  FOther = {{std::move(a)}, 0};
}

void TClusterCenter::SetCredentials(std::string groupId, std::string checkCode) {
  std::lock_guard guard(FLock);
  FGroupId = std::move(groupId);
  FCheckCode = std::move(checkCode);
  FCheckCredentials = true;
}

std::vector<TCenterRequest> TClusterCenter::Requests() const {
  std::lock_guard guard(FLock);
  return FRequests;
}

void TClusterCenter::OnRequest(std::function<void(const TCenterRequest&)> callback) {
  std::lock_guard guard(FLock);
  FOnRequest = std::move(callback);
}

void TClusterCenter::Stop() {
  {
    std::lock_guard guard(FLock);
    // Only the first call stops the server; the destructor's later call returns here.
    if (FStopped) return;
    FStopped = true;
  }
  // Waking delayed handlers first lets them answer, so the server's stop and the join do not wait
  // for their delays.
  FStopping.notify_all();
  FServer->stop();
  if (FThread.joinable()) FThread.join();
}
