/*
 * Describes each barcode symbology a label item can use as one row of a static table: its TSPL
 * names, drawing kind, layout limits, and the functions that refuse a value, turn it into what is
 * sent and adjust running numbers. Find picks the row by the item's CodeType, ignoring case.
 * Refused judges the item's layout fields. CannotCarry passes a value to the row's Refuse function
 * and quotes a shortened copy of the value in the message. For an unknown CodeType, CannotCarry
 * returns what Refused says.
 */
#include "TSymbology.h"

#include "labelPrintRec.h"

#include <zint.h>

#include <algorithm>

namespace {

// The character of Value at byte I as a message names it: a blank or a control
// character by what it is, any other (a Chinese one whole) in quotes.
std::string Named(std::string_view Value, size_t I) {
  const auto b = static_cast<unsigned char>(Value[I]);
  if (b == ' ') return "空格";
  if (b < 0x20 || b == 0x7f) return "控制字符";
  size_t end = I + 1;
  // A lead byte of 0xC0 or more takes its continuation bytes along, so a multi-byte UTF-8
  // character is quoted whole.
  if (b >= 0xC0)
    while (end < Value.size() && (static_cast<unsigned char>(Value[end]) & 0xC0) == 0x80) ++end;
  return "“" + std::string(Value.substr(I, end - I)) + "”";
}

// The first character of Value outside Allowed, or -1.
int FirstOutside(std::string_view Value, std::string_view Allowed) {
  for (size_t i = 0; i < Value.size(); ++i)
    if (Allowed.find(Value[i]) == std::string_view::npos) return static_cast<int>(i);
  return -1;
}

std::string RefuseCode128(std::string_view Value, const TViewRec&) {
  // Only printable ASCII from 0x20 to 0x7e passes; every byte of a multi-byte UTF-8 character lies
  // above that range.
  for (char c : Value)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
      return "Code 128 条码只能含 ASCII 字母、数字和符号";
  return {};
}

// The characters Code 39 prints alike as TSPL's standard and full ASCII Code 39:
// "$", "/", "+" and "%" are shifts in full ASCII, which newer printers use for
// "39", and would print as other symbols there than on older ones.
constexpr std::string_view kCode39 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ -.";

std::string RefuseCode39(std::string_view Value, const TViewRec&) {
  if (const int i = FirstOutside(Value, kCode39); i >= 0)
    return "Code 39 条码只能含数字、大写字母 A–Z、空格和 - . 符号，不能含" + Named(Value, static_cast<size_t>(i));
  return {};
}

constexpr std::string_view kCodabarEnds = "ABCD";
constexpr std::string_view kCodabar = "0123456789-$:/.+";

std::string RefuseCodabar(std::string_view Value, const TViewRec&) {
  // Example: "A123B" passes with the inner part "123". "AB" has both ends but nothing between
  // them, and "123" has no ends at all.
  if (Value.size() < 2 || kCodabarEnds.find(Value.front()) == std::string_view::npos ||
      kCodabarEnds.find(Value.back()) == std::string_view::npos)
    return "Codabar 条码应以起止符 A、B、C 或 D 开头并结尾";
  const std::string_view inner = Value.substr(1, Value.size() - 2);
  if (inner.empty()) return "Codabar 条码的起止符之间没有内容";
  // The index found is within inner, so the character is named from inner, not from Value.
  if (const int i = FirstOutside(inner, kCodabar); i >= 0)
    return "Codabar 条码的起止符之间只能含数字和 - $ : / . + 符号，不能含" + Named(inner, static_cast<size_t>(i));
  return {};
}

// The digits of an EAN-13 value: an ISBN may be typed with its hyphens.
std::string Ean13Digits(std::string_view Value) {
  std::string digits;
  for (char c : Value)
    if (c != '-') digits += c;
  return digits;
}

std::string RefuseEan13(std::string_view Value, const TViewRec&) {
  const std::string digits = Ean13Digits(Value);
  // An empty value leaves no digits and is refused for its length of 0.
  if (const int i = FirstOutside(digits, "0123456789"); i >= 0)
    return "EAN-13 条码只能含数字（ISBN 中的连字符 - 会被去掉），不能含" + Named(digits, static_cast<size_t>(i));
  if (digits.size() != 12 && digits.size() != 13)
    return "EAN-13 条码应为 12 位数字（校验位自动算出）或连校验位 13 位，这里是 " + std::to_string(digits.size()) + " 位";
  // A typed check digit must match. For 000000000000 the sum is 0 and the check digit is (10 − 0)
  // % 10 = 0, so 0000000000000 passes and 0000000000001 is refused.
  if (digits.size() == 13) {
    const char expected = TSymbology::Ean13CheckDigit(std::string_view(digits).substr(0, 12));
    if (digits[12] != expected)
      return std::string("EAN-13 条码的校验位应为 ") + expected + "，不是 " + digits[12];
  }
  return {};
}

std::string RefuseQr(std::string_view Value, const TViewRec& Item) {
  // One QRCODE line carries the content: a line break would end the command.
  for (char c : Value)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "QR 码内容只能是一行，不能含换行、制表符等控制字符";
  const char level = TSymbology::Level(Item);
  const int32_t most = TSymbology::QrCapacity(level);
  // Value.size() counts bytes, so a Chinese character uses several bytes of the per-level limit.
  if (static_cast<int64_t>(Value.size()) > most)
    return "QR 码内容太长：" + std::to_string(Value.size()) + " 字节，纠错等级 " + level + " 最多 " +
           std::to_string(most) + " 字节";
  return {};
}

std::string AsIs(std::string_view Value) { return std::string(Value); }

// Only the first 12 digits are sent; a 13th digit, already checked by RefuseEan13, is dropped.
std::string Ean13Sent(std::string_view Value) { return Ean13Digits(Value).substr(0, 12); }

std::string Ean13SerialStart(std::string_view Start, std::string& Why) {
  std::string digits = Ean13Digits(Start);
  const bool allDigits = !digits.empty() && FirstOutside(digits, "0123456789") < 0;
  // A 13-digit start is cut to 12 digits, so the count runs on the data digits alone and
  // Ean13Completed adds a fresh check digit to each value. A wrong check digit still sets Why
  // first. A start holding any other character is returned as given, hyphens included.
  if (allDigits && digits.size() == 13) {
    if (digits[12] != TSymbology::Ean13CheckDigit(std::string_view(digits).substr(0, 12)))
      Why = RefuseEan13(digits, TViewRec{});
    digits.resize(12);
  }
  return allDigits ? digits : std::string(Start);
}

// A count that ran past 12 digits gets a digit more too, and is refused for its
// length rather than for a check digit it never had.
std::string Ean13Completed(std::string_view Counted) {
  std::string value(Counted);
  // Example: the count 999999999999 plus 1 gives 1000000000000. Its check digit is worked out from
  // the first 12 digits, and the 14-digit result then fails the length check.
  if (FirstOutside(value, "0123456789") < 0) value += TSymbology::Ean13CheckDigit(value);
  return value;
}

using D = TSymbology::TDrawing;

}  // namespace

const std::vector<TSymbology>& TSymbology::All() {
  // Code 128 must stay first and QR last, because Code128() and QrCode() take those two ends. Code
  // 128's empty CodeType is what an item with no CodeType finds.
  static const std::vector<TSymbology> rows = {
      {"", "Code 128", "128", "", BARCODE_CODE128, D::Modules, false, false, false, true, 0, RefuseCode128, AsIs,
       nullptr, nullptr},
      {"39", "Code 39", "39", "39C", BARCODE_CODE39, D::NarrowWide, true, true, false, true, 10, RefuseCode39, AsIs,
       nullptr, nullptr},
      {"CODA", "Codabar", "CODA", "", BARCODE_CODABAR, D::NarrowWide, true, false, false, true, 10, RefuseCodabar,
       AsIs, nullptr, nullptr},
      {"EAN13", "EAN-13", "EAN13", "", BARCODE_EANX, D::Modules, false, false, false, true, 10, RefuseEan13, Ean13Sent,
       Ean13SerialStart, Ean13Completed},
      {"QR", "QR 码", "", "", BARCODE_QRCODE, D::Matrix, false, false, true, false, 10, RefuseQr, AsIs, nullptr,
       nullptr},
  };
  return rows;
}

namespace {

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Only ASCII A–Z are folded, so all other bytes must match exactly.
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

const TSymbology* TSymbology::Find(std::string_view CodeType) {
  for (const TSymbology& s : All())
    if (SameText(s.CodeType, CodeType)) return &s;
  return nullptr;
}

const TSymbology* TSymbology::FindTspl(std::string_view Type) {
  // Without this check, an empty Type would match the empty TsplWithCheck of the Code 128 row.
  if (Type.empty()) return nullptr;
  for (const TSymbology& s : All())
    if (Type == s.Tspl || Type == s.TsplWithCheck) return &s;
  return nullptr;
}

const TSymbology& TSymbology::Code128() { return All().front(); }
const TSymbology& TSymbology::QrCode() { return All().back(); }

std::string TSymbology::Refused(const TViewRec& Item) {
  const TSymbology* s = Find(Item.CodeType);
  if (!s) {
    std::string listed;
    // The listed names skip the Code 128 row, whose CodeType is empty.
    for (const TSymbology& row : All())
      if (*row.CodeType) listed += std::string(listed.empty() ? "" : "、") + row.CodeType;
    return "条码类型 CodeType“" + Item.CodeType + "”未知，应为 " + listed + "（不写为 Code 128）";
  }
  const std::string unit = s->Drawing == TDrawing::Matrix ? "模块宽度" : "条宽";
  // A MaxNarrow of 0 leaves the width with no upper bound, so for Code 128 any width of 1 dot or
  // more passes.
  if (Item.BarWidth < 1 || (s->MaxNarrow > 0 && Item.BarWidth > s->MaxNarrow))
    return unit + "应为 1 点" + (s->MaxNarrow > 0 ? "到 " + std::to_string(s->MaxNarrow) + " 点" : std::string("或更宽")) +
           "：" + std::to_string(Item.BarWidth);
  if (s->Ratio && (Item.WideRatio < kMinWideRatio || Item.WideRatio > kMaxWideRatio))
    return "宽窄比 WideRatio 应为 " + std::to_string(kMinWideRatio) + " 到 " + std::to_string(kMaxWideRatio) +
           "（2:1 到 3:1）：" + std::to_string(Item.WideRatio);
  // An empty QrLevel is accepted; Level then reads it as M.
  if (s->Levels && !Item.QrLevel.empty() &&
      (Item.QrLevel.size() != 1 || std::string_view("LMQH").find(Item.QrLevel[0]) == std::string_view::npos))
    return "QR 码纠错等级 QrLevel 应为 L、M、Q 或 H：" + Item.QrLevel;
  return {};
}

std::string TSymbology::CannotCarry(const TViewRec& Item, std::string_view Value) {
  const TSymbology* s = Find(Item.CodeType);
  if (!s) return Refused(Item);
  const std::string why = s->Refuse(Value, Item);
  if (why.empty()) return why;
  // The value as a message shows it: its start, control bytes as '?'.
  std::string shown(Value.substr(0, 40));
  // A value over 40 bytes is cut and marked with an ellipsis. The cut removes trailing
  // continuation bytes and then one lead byte, so a character that ends exactly at byte 40 is
  // dropped as well.
  if (Value.size() > 40) {
    // Never half a UTF-8 character.
    while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
    if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0) shown.pop_back();
    shown += "…";
  }
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return why + "：“" + shown + "”";
}

std::string TSymbology::TsplType(const TViewRec& Item) {
  const TSymbology* s = Find(Item.CodeType);
  if (!s) return Item.CodeType;
  // Only a row with a checked form, here Code 39, turns CheckDigit into its other TSPL name. An
  // unknown CodeType is passed on unchanged.
  return Item.CheckDigit && s->Check ? s->TsplWithCheck : s->Tspl;
}

int32_t TSymbology::Wide(const TViewRec& Item) {
  const TSymbology* s = Find(Item.CodeType);
  if (!s || !s->Ratio) return Item.BarWidth;
  // WideRatio is in hundredths: a bar width of 2 with a ratio of 250 gives 2 × 250 / 100 = 5 dots.
  // A symbology without a ratio draws wide bars as wide as narrow ones.
  return Round(static_cast<double>(Item.BarWidth) * Item.WideRatio / 100.0);
}

char TSymbology::Level(const TViewRec& Item) { return Item.QrLevel.size() == 1 ? Item.QrLevel[0] : 'M'; }

int32_t TSymbology::QrCapacity(char Level) {
  // Byte capacities for each error-correction level; M and any other letter share the default.
  switch (Level) {
    case 'L': return 2953;
    case 'Q': return 1663;
    case 'H': return 1273;
    default: return 2331;
  }
}

char TSymbology::Ean13CheckDigit(std::string_view TwelveDigits) {
  int sum = 0;
  // Weights alternate 1 and 3 from the left. At most 12 characters are read, so a 13-digit string
  // gets the check digit of its first 12.
  for (size_t i = 0; i < TwelveDigits.size() && i < 12; ++i)
    sum += (TwelveDigits[i] - '0') * (i % 2 ? 3 : 1);
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}
