// A failed HTTP request. The message never holds the URL: a login URL carries the
// check code.
#pragma once

#include <stdexcept>
#include <string>

class EHttpError : public std::runtime_error {
 public:
  enum class TKind {
    Refused,   // nobody accepted the connection (Winsock's 10061)
    TimedOut,  // no connection within the bound (10060)
    NoAnswer,  // connected, but no complete answer within the bound
    Status,    // the server answered with a status other than 2xx
    Cancelled,  // the caller ended it (THttpClient::Cancel)
    Other,     // anything else: a broken answer, an answer too large, a bad address
  };
  EHttpError(TKind kind, const std::string& message, int status = 0)
      : std::runtime_error(message), Kind(kind), StatusCode(status) {}

  TKind Kind;
  int StatusCode;
};
