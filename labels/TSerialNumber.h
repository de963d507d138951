// A running number for one item of a label: "NAME=START[:STEP]". The last run of
// digits in START is the number; what stands before and after it is kept as it
// is, and the number keeps START's count of digits as its least width, zeros in
// front ("T0999" -> "T1000", "A9" -> "A10", "B07-X" -> "B08-X").
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class TSerialNumber {
 public:
  // What is wrong with a running number as given (no "=", no digits, a bad step).
  struct ESyntax : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // The largest step: Value(n) of any label a job can hold then stays in 64 bits.
  static constexpr int64_t kMaxStep = 1000000000;

  // Spec: "NAME=START" or "NAME=START:STEP" (STEP 1 when absent). Raises ESyntax.
  explicit TSerialNumber(const std::string& Spec);

  const std::string& Name() const { return FName; }
  const std::string& Start() const { return FStart; }
  // The value of label Index (from 0): START + Index * STEP.
  std::string Value(int64_t Index) const;
  // The same running number counting from another START (ESyntax when it holds
  // no digits).
  TSerialNumber WithStart(const std::string& Start) const;

 private:
  std::string FName;
  std::string FStart;
  std::string FPrefix, FDigits, FSuffix;
  int64_t FStep = 1;
};
