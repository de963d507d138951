// How the local cluster center answers one kind of request.
#pragma once

#include <string>

struct TCenterAnswer {
  int Status = 200;
  std::string Body;
  // Milliseconds to wait before answering; a stop of the center cuts it short.
  int DelayMs = 0;

  // A login: the quoted "OK" reply carrying a token. An upload: Token("") is "OK".
  static TCenterAnswer Token(const std::string& token) { return {200, "\"OK" + token + "\"", 0}; }
  // The center says no: a quoted message.
  static TCenterAnswer QuotedError(const std::string& message) { return {200, "\"" + message + "\"", 0}; }
  // A refused login or batch, as the center words it.
  static TCenterAnswer Refusal() { return QuotedError("校验失败"); }
  // The demand for a full resynchronisation: the group identifier padded with "0"
  // to 20 characters (or the identifier itself from 20 characters on).
  static TCenterAnswer Resync(const std::string& groupId) {
    std::string signal = groupId;
    // Characters, not bytes, make up the 20.
    size_t chars = 0;
    for (unsigned char c : signal) chars += (c & 0xC0) != 0x80;
    if (chars < 20) signal.append(20 - chars, '0');
    return Token(signal);
  }
  static TCenterAnswer ErrorStatus(int status, const std::string& body = "") { return {status, body, 0}; }
  static TCenterAnswer Raw(const std::string& body) { return {200, body, 0}; }

  TCenterAnswer Delayed(int ms) const {
    TCenterAnswer a = *this;
    a.DelayMs = ms;
    return a;
  }
};
