// cluster-center: a cluster center on 127.0.0.1 for trying shelfsync by hand.
//
//   cluster-center [--port N] [--port-file FILE] [--login ANSWER] [--upload ANSWER]
//                  [--delay MS] [--credentials ID:CODE] [--record FILE]
//
// ANSWER is one of  token:TEXT  error:TEXT  refusal  resync:GROUPID  status:CODE  raw:BODY
// (defaults: --login token:T1, --upload token: which answers "OK").
// Prints the address it listens on, then one line per request (check codes masked).
// --record appends every request in full, as one JSON line each, to FILE (mode 0600).
// Runs until interrupted.
#include "TClusterCenter.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

bool ParseAnswer(const std::string& s, TCenterAnswer& a) {
  size_t colon = s.find(':');
  std::string kind = s.substr(0, colon), value = colon == std::string::npos ? "" : s.substr(colon + 1);
  if (kind == "token") a = TCenterAnswer::Token(value);
  else if (kind == "error") a = TCenterAnswer::QuotedError(value);
  else if (kind == "refusal") a = TCenterAnswer::Refusal();
  else if (kind == "resync") a = TCenterAnswer::Resync(value);
  else if (kind == "status") a = TCenterAnswer::ErrorStatus(std::atoi(value.c_str()));
  else if (kind == "raw") a = TCenterAnswer::Raw(value);
  else return false;
  return true;
}

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string JsonLine(const TCenterRequest& r) {
  std::string params;
  for (const auto& [k, v] : r.Params) {
    if (!params.empty()) params += ',';
    params += Json(k);
    params += ':';
    params += Json(v);
  }
  // Appended piece by piece: g++ 12 warns of an overlapping copy (-Wrestrict) in
  // a sum that starts with a literal, here and in the parameters above.
  std::string line = "{\"method\":";
  line += Json(r.Method);
  line += ",\"target\":" + Json(r.Target);
  line += ",\"params\":{" + params;
  line += "},\"user_agent\":" + Json(r.Header("User-Agent"));
  line += ",\"content_type\":" + Json(r.Header("Content-Type"));
  line += ",\"body\":" + Json(r.Body);
  line += '}';
  return line;
}

int Usage() {
  std::fprintf(stderr,
               "usage: cluster-center [--port N] [--port-file FILE] [--login ANSWER] [--upload ANSWER]\n"
               "                      [--delay MS] [--credentials ID:CODE] [--record FILE]\n"
               "ANSWER: token:TEXT | error:TEXT | refusal | resync:GROUPID | status:CODE | raw:BODY\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0, delay = 0;
  std::string portFile, record, credentials;
  TCenterAnswer login = TCenterAnswer::Token("T1"), upload = TCenterAnswer::Token("");
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string v = argv[++i];
    if (a == "--port") port = std::atoi(v.c_str());
    else if (a == "--port-file") portFile = v;
    else if (a == "--login") { if (!ParseAnswer(v, login)) return Usage(); }
    else if (a == "--upload") { if (!ParseAnswer(v, upload)) return Usage(); }
    else if (a == "--delay") delay = std::atoi(v.c_str());
    else if (a == "--credentials") credentials = v;
    else if (a == "--record") record = v;
    else return Usage();
  }

  // Signals are taken by sigwait below, never by the server's threads.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    TClusterCenter center(port);
    center.SetLoginAnswer(login.Delayed(delay));
    center.SetUploadAnswer(upload.Delayed(delay));
    if (size_t colon = credentials.find(':'); colon != std::string::npos)
      center.SetCredentials(credentials.substr(0, colon), credentials.substr(colon + 1));
    int recordFd = -1;
    if (!record.empty()) {
      recordFd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (recordFd < 0) throw std::runtime_error("cannot write " + record);
    }
    center.OnRequest([recordFd](const TCenterRequest& r) {
      std::string shown = r.Method + " " + r.Path;
      for (const auto& [k, v] : r.Params) shown += " " + k + "=" + (k == "Pw" ? std::string("***") : v);
      std::printf("%s (%zu bytes)\n", shown.c_str(), r.Body.size());
      std::fflush(stdout);
      if (recordFd >= 0) {
        std::string line = JsonLine(r) + "\n";
        if (::write(recordFd, line.data(), line.size()) < 0) std::perror("record");
      }
    });
    if (!portFile.empty()) std::ofstream(portFile) << center.Port() << "\n";
    std::printf("cluster center listening on %s\n", center.Url().c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&signals, &sig);
    center.Stop();
    if (recordFd >= 0) ::close(recordFd);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cluster-center: %s\n", e.what());
    return 1;
  }
}
