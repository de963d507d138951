// The error every database operation raises: what the driver said, never a password.
#pragma once

#include <stdexcept>
#include <string>

class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
