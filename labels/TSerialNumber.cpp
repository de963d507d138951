#include "TSerialNumber.h"

#include "text/AsciiText.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

TSerialNumber::TSerialNumber(const std::string& Spec) {
  const size_t eq = Spec.find('=');
  if (eq == std::string::npos) throw ESyntax("流水号应写作 组件名称=起始值[:步长]：" + Spec);
  FName = std::string(asciitext::Trim(std::string_view(Spec).substr(0, eq)));
  if (FName.empty()) throw ESyntax("流水号缺少组件名称：" + Spec);
  std::string start = Spec.substr(eq + 1);
  // The step follows the last colon, when what follows it is a number; a colon
  // inside START ("A:0001") is then part of START.
  if (const size_t colon = start.rfind(':'); colon != std::string::npos) {
    const std::string step = start.substr(colon + 1);
    bool digits = !step.empty() && step.size() <= 10;
    for (char c : step) digits = digits && IsDigit(c);
    if (!digits || std::stoll(step) < 1 || std::stoll(step) > kMaxStep)
      throw ESyntax("流水号“" + FName + "”的步长应为 1 到 " + std::to_string(kMaxStep) + " 的整数：" + step);
    FStep = std::stoll(step);
    start.resize(colon);
  }
  FStart = start;
  size_t end = start.size();
  while (end > 0 && !IsDigit(start[end - 1])) --end;
  if (end == 0) throw ESyntax("流水号“" + FName + "”的起始值中没有数字：" + start);
  size_t begin = end;
  while (begin > 0 && IsDigit(start[begin - 1])) --begin;
  FPrefix = start.substr(0, begin);
  FDigits = start.substr(begin, end - begin);
  FSuffix = start.substr(end);
}

std::string TSerialNumber::Value(int64_t Index) const {
  // Added digit by digit, so a START of any length counts on without overflow.
  uint64_t add = static_cast<uint64_t>(Index) * static_cast<uint64_t>(FStep);
  std::string digits = FDigits;
  for (size_t i = digits.size(); i-- > 0 && add > 0;) {
    const uint64_t sum = static_cast<uint64_t>(digits[i] - '0') + add % 10;
    digits[i] = static_cast<char>('0' + sum % 10);
    add = add / 10 + sum / 10;
  }
  if (add > 0) digits.insert(0, std::to_string(add));
  return FPrefix + digits + FSuffix;
}

TSerialNumber TSerialNumber::WithStart(const std::string& Start) const {
  return TSerialNumber(FName + "=" + Start + ":" + std::to_string(FStep));
}
