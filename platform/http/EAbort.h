// The silent abort: ends the calling action, and the event loop that catches it
// shows nothing. Raised when the cluster center cannot be reached.
#pragma once

#include <exception>

class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};
