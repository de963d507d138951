// The running copy's local requests, from both ends: the line a peer sends (read
// as exactly a request or refused, never cut to one), the answer a command reads
// (its lines, its "." signs of life, its exit status), and an answer written and
// read back unchanged.
#include "TLocalRequest.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using TRequest = TLocalRequest::TRequest;

// The line each request is, as the peer sends it.
std::string_view LineOf(TRequest r) {
  switch (r) {
    case TRequest::InitWindowDesktop: return "InitWindow 0\n";
    case TRequest::InitWindowService: return "InitWindow 1\n";
    case TRequest::SyncNow: return "SyncNow\n";
    case TRequest::Resync: return "Resync\n";
    default: return {};
  }
}

// `text` as the answer gives it back: each line of it with "\n" after it.
std::string Lines(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    out.append(text.substr(0, end)) += '\n';
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return out;
}

void CheckRequest(std::string_view received) {
  const TRequest r = TLocalRequest::ReadRequest(received);
  const size_t end = received.find('\n');
  if (r == TRequest::Incomplete) {
    if (end != std::string_view::npos || received.size() >= static_cast<size_t>(TLocalRequest::kMaxLineBytes))
      __builtin_trap();
  } else if (r != TRequest::Refused) {
    // Served only for the whole line of a request, whatever follows it.
    if (received.substr(0, LineOf(r).size()) != LineOf(r)) __builtin_trap();
  }
  // What a request is does not depend on what follows its line.
  if (end != std::string_view::npos && TLocalRequest::ReadRequest(received.substr(0, end + 1)) != r) __builtin_trap();
}

void CheckAnswer(std::string_view answer) {
  const TLocalRequest::TAnswer a = TLocalRequest::ReadAnswer(answer);
  if (a.Status && (*a.Status < 0 || *a.Status > 255)) __builtin_trap();
  if (a.Out.size() + a.Err.size() > answer.size() + 2) __builtin_trap();
}

void CheckRoundTrip(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const int status = data[0];
  const size_t keepAlives = data[1] % 4;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t cut = rest.find('\xff');
  const std::string_view out = rest.substr(0, cut), err = cut == std::string_view::npos ? "" : rest.substr(cut + 1);
  // The copy's signs of life come before the answer.
  std::string answer;
  for (size_t i = 0; i < keepAlives; ++i) answer += ".\n";
  answer += TLocalRequest::AnswerText(out, err, status);
  const TLocalRequest::TAnswer a = TLocalRequest::ReadAnswer(answer);
  if (a.Out != Lines(out) || a.Err != Lines(err) || a.Status != status) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: CheckRequest(text); break;
    case 1: CheckAnswer(text); break;
    case 2: CheckRoundTrip(data + 1, size - 1); break;
  }
  return 0;
}
