// A cluster center on loopback for development and tests. It serves the login
// (GET Api/GroupLogin) and the upload (POST api/StationData) with answers set per
// endpoint, and records every request it receives. Paths match without regard to
// case, as the real center's do; the record keeps them as sent.
#pragma once

#include "TCenterAnswer.h"
#include "TCenterRequest.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

class TClusterCenter {
 public:
  // Listens on 127.0.0.1:`port`; 0 takes a free port. Raises std::runtime_error
  // when the port cannot be had.
  explicit TClusterCenter(int port = 0);
  ~TClusterCenter();
  TClusterCenter(const TClusterCenter&) = delete;
  TClusterCenter& operator=(const TClusterCenter&) = delete;

  int Port() const { return FPort; }
  // "http://127.0.0.1:PORT/": the address to store as GroupUrl.
  std::string Url() const;

  // Answers used in turn, the last one for every later request. Defaults: a login
  // gives Token("T1"), an upload Token("") (that is, "OK").
  void SetLoginAnswers(std::vector<TCenterAnswer> answers);
  void SetUploadAnswers(std::vector<TCenterAnswer> answers);
  void SetLoginAnswer(TCenterAnswer a) { SetLoginAnswers({std::move(a)}); }
  void SetUploadAnswer(TCenterAnswer a) { SetUploadAnswers({std::move(a)}); }
  // The answer to a GET of any other path (default: status 404), so that the
  // center can stand for another web service, such as a monitor's heartbeat.
  void SetOtherAnswer(TCenterAnswer a);
  // When set, a login with another identifier or check code gets Refusal().
  void SetCredentials(std::string groupId, std::string checkCode);

  std::vector<TCenterRequest> Requests() const;
  // Called with each request as it is recorded (on a server thread).
  void OnRequest(std::function<void(const TCenterRequest&)> callback);

  // Stops listening; later connections are refused. Waiting answers end at once.
  void Stop();

 private:
  struct Endpoint {
    std::vector<TCenterAnswer> Answers;
    size_t Next = 0;
  };
  TCenterAnswer Take(Endpoint& e);

  std::unique_ptr<httplib::Server> FServer;
  std::thread FThread;
  int FPort = 0;
  mutable std::mutex FLock;
  std::condition_variable FStopping;
  bool FStopped = false;
  Endpoint FLogin, FUpload, FOther;
  std::string FGroupId, FCheckCode;
  bool FCheckCredentials = false;
  std::vector<TCenterRequest> FRequests;
  std::function<void(const TCenterRequest&)> FOnRequest;
};
