// A network label printer on 127.0.0.1 for tests: it keeps every job it receives,
// and answers each <ESC>!? with the next of the answers it was given (the last one
// again once they run out): a status byte, several bytes (garbage), or nothing at
// all (empty: it never answers, as many compatible printers do).
#pragma once

#include "SocketSink.h"

#include <chrono>
#include <string>
#include <vector>

class TestPrinter : public SocketSink {
 public:
  explicit TestPrinter(std::vector<std::string> answers) : SocketSink(std::move(answers)) {}

  std::string Uri() const { return "socket://127.0.0.1:" + std::to_string(port()); }
  // The jobs received so far, without waiting.
  std::vector<std::string> Jobs() { return WaitForJobs(0, std::chrono::seconds(0)); }
};
