#include "TCallNumber.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>

// Rules, from how each scheme writes a call number (the parts in the order they
// are shelved) and how spine labels show them, a part a line:
// - Blanks (also the ideographic blank U+3000) separate parts; they are never
//   printed at a line's ends.
// - Words before the class (a location or collection: "Ref", "Law", "参") are a
//   line each; at most kMaxPrefixes of them, so a sentence is no call number.
// - After the class and its number every part is a line as written: cutters,
//   years, volume and copy marks ("v.2", "c.2", "第2册"). A mark written apart
//   from its number ("v. 2") stays one line, and so does a book number written
//   around a lone "/" ("CHA / L"), which a label must not lose.
// - A value the scheme does not recognise, or longer than kMaxLength, is one
//   line exactly as it stands.
namespace {

using Lines = std::vector<std::string>;

constexpr size_t kMaxPrefixes = 3;
constexpr std::string_view kIdeographicBlank = "\xE3\x80\x80";
constexpr std::string_view kFullWidthSlash = "\xEF\xBC\x8F";  // ／, as typed with a Chinese input method

bool Upper(char c) { return c >= 'A' && c <= 'Z'; }
bool Lower(char c) { return c >= 'a' && c <= 'z'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Letter(char c) { return Upper(c) || Lower(c); }
bool Ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

std::vector<std::string> Tokens(std::string_view s) {
  std::vector<std::string> tokens;
  std::string t;
  for (size_t i = 0; i < s.size();) {
    const bool blank = s[i] == ' ' || s[i] == '\t';
    const bool wide = !blank && s.substr(i, kIdeographicBlank.size()) == kIdeographicBlank;
    if (blank || wide) {
      if (!t.empty()) tokens.push_back(std::move(t)), t.clear();
      i += wide ? kIdeographicBlank.size() : 1;
    } else {
      t += s[i++];
    }
  }
  if (!t.empty()) tokens.push_back(std::move(t));
  return tokens;
}

// "v." written apart from its number: the two are one mark.
bool BareMark(const std::string& t) {
  static const char* const kMarks[] = {"v.", "vol.", "c.", "cop.", "no.", "pt.", "t.", "bd.", "ser.", "ed.", "iss."};
  std::string lower;
  for (char c : t) lower += Upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
  for (const char* m : kMarks)
    if (lower == m) return true;
  return false;
}

bool LonePunctuation(const std::string& t) { return t == "/" || t == "-" || t == ":" || t == std::string(kFullWidthSlash); }

// The part at tokens[i] as a line, but for the two joins above; returns the
// index after what it took. `first` is where the parts' lines begin.
size_t AppendPart(Lines& lines, size_t first, const std::vector<std::string>& tokens, size_t i) {
  const std::string& t = tokens[i];
  const bool hasNext = i + 1 < tokens.size();
  if (LonePunctuation(t)) {
    // Right after the class it only separates, as "/" does in 中图法.
    if (lines.size() > first) lines.back() += " " + t + (hasNext ? " " + tokens[++i] : std::string());
    return i + 1;
  }
  if (BareMark(t) && hasNext && Digit(tokens[i + 1][0])) {
    lines.push_back(t + " " + tokens[i + 1]);
    return i + 2;
  }
  lines.push_back(t);
  return i + 1;
}

void AppendParts(Lines& lines, const std::vector<std::string>& tokens, size_t from) {
  for (size_t i = from, first = lines.size(); i < tokens.size();) i = AppendPart(lines, first, tokens, i);
}

Lines Prefixes(const std::vector<std::string>& tokens, size_t classAt) {
  return Lines(tokens.begin(), tokens.begin() + static_cast<long>(classAt));
}

// --- Library of Congress --------------------------------------------------

// One to three capitals, then the class number in the same token or the next.
bool LcClassAt(const std::vector<std::string>& tokens, size_t i) {
  const std::string& t = tokens[i];
  size_t k = 0;
  while (k < t.size() && Upper(t[k])) ++k;
  if (k < 1 || k > 3) return false;
  if (k == t.size()) return i + 1 < tokens.size() && Digit(tokens[i + 1][0]);
  return Digit(t[k]);
}

// A cutter: an optional full stop, a capital, digits, and the lower-case work
// letters some libraries add (".R79835", "T44", "R797h").
size_t CutterLength(std::string_view s, size_t at) {
  size_t j = at;
  if (j < s.size() && s[j] == '.') ++j;
  if (j + 1 >= s.size() || !Upper(s[j]) || !Digit(s[j + 1])) return 0;
  ++j;
  while (j < s.size() && Digit(s[j])) ++j;
  while (j < s.size() && Lower(s[j])) ++j;
  return j - at;
}

// ".P6T44" is two cutters, each a line; what is no cutter stays with the part
// before it (".R79835Har").
void AppendCutters(Lines& lines, std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (const size_t n = CutterLength(s, i)) {
      lines.emplace_back(s.substr(i, n));
      i += n;
      continue;
    }
    size_t k = i + 1;
    while (k < s.size() && !CutterLength(s, k)) ++k;
    lines.back().append(s.substr(i, k - i));
    i = k;
  }
}

Lines SplitLc(const std::vector<std::string>& tokens) {
  size_t c = 0;
  while (c < tokens.size() && c <= kMaxPrefixes && !LcClassAt(tokens, c)) ++c;
  if (c >= tokens.size() || c > kMaxPrefixes) return {};
  Lines lines = Prefixes(tokens, c);
  std::string_view t = tokens[c];
  size_t k = 0;
  while (k < t.size() && Upper(t[k])) ++k;
  lines.emplace_back(t.substr(0, k));
  size_t next = c + 1;
  if (k == t.size()) t = tokens[next++], k = 0;
  // The class number: digits, and a decimal part only when digits follow the
  // point (in "2545.E8" the point begins the cutter).
  size_t e = k;
  while (e < t.size() && Digit(t[e])) ++e;
  if (e + 1 < t.size() && t[e] == '.' && Digit(t[e + 1]))
    for (++e; e < t.size() && Digit(t[e]);) ++e;
  lines.emplace_back(t.substr(k, e - k));
  AppendCutters(lines, t.substr(e));
  for (const size_t first = lines.size(); next < tokens.size();) {
    if (CutterLength(tokens[next], 0)) AppendCutters(lines, tokens[next++]);
    else next = AppendPart(lines, first, tokens, next);
  }
  return lines;
}

// --- Dewey -----------------------------------------------------------------

// The length of a Dewey class number at `at`: three digits, then groups of a
// point (or the segmentation marks / and ') and digits; 0 when there is none
// or when a fourth digit follows (a year is no class).
size_t DeweyNumberLength(std::string_view t, size_t at) {
  size_t j = at;
  for (int n = 0; n < 3; ++n, ++j)
    if (j >= t.size() || !Digit(t[j])) return 0;
  while (j + 1 < t.size() && (t[j] == '.' || t[j] == '/' || t[j] == '\'') && Digit(t[j + 1]))
    for (++j; j < t.size() && Digit(t[j]);) ++j;
  if (j < t.size() && Digit(t[j])) return 0;
  return j - at;
}

// Letters written onto the number ("R220.3": reference, class 220.3).
size_t DeweyPrefixLength(std::string_view t) {
  size_t k = 0;
  while (k < t.size() && (Letter(t[k]) || t[k] == '-')) ++k;
  return k;
}

Lines SplitDewey(const std::vector<std::string>& tokens) {
  size_t c = 0;
  while (c < tokens.size() && c <= kMaxPrefixes && !DeweyNumberLength(tokens[c], DeweyPrefixLength(tokens[c]))) ++c;
  if (c >= tokens.size() || c > kMaxPrefixes) return {};
  Lines lines = Prefixes(tokens, c);
  const std::string_view t = tokens[c];
  const size_t p = DeweyPrefixLength(t), n = DeweyNumberLength(t, p);
  if (p) lines.emplace_back(t.substr(0, p));
  lines.emplace_back(t.substr(p, n));
  if (p + n < t.size()) lines.emplace_back(t.substr(p + n));
  AppendParts(lines, tokens, c + 1);
  return lines;
}

// --- 中国图书馆分类法 --------------------------------------------------------

// The class letters of 中图法: its 22 basic classes, and under T its 16
// second letters.
size_t ClcLettersLength(std::string_view t, size_t at) {
  constexpr std::string_view kClasses = "ABCDEFGHIJKNOPQRSTUVXZ";
  constexpr std::string_view kUnderT = "BDEFGHJKLMNPQSUV";
  if (at >= t.size() || kClasses.find(t[at]) == std::string_view::npos) return 0;
  if (t[at] == 'T' && at + 1 < t.size() && kUnderT.find(t[at + 1]) != std::string_view::npos) return 2;
  return 1;
}

// The class number after its letters: digits with the notation's signs (the
// point, "-" 总论复分, "=" 时代, "()" 地区, quotes 民族, "<>", ":" and "+").
size_t ClcNumberLength(std::string_view t, size_t at) {
  size_t j = at;
  if (j >= t.size() || !Digit(t[j])) return 0;
  while (j < t.size() && (Digit(t[j]) || std::string_view(".-=()\"<>:+").find(t[j]) != std::string_view::npos)) ++j;
  return j - at;
}

Lines SplitClc(const std::vector<std::string>& tokens) {
  size_t c = 0, lead = 0, letters = 0;
  for (; c < tokens.size() && c <= kMaxPrefixes; ++c) {
    // A collection mark may be written onto the class ("参I247.5/123").
    const std::string_view t = tokens[c];
    for (lead = 0; lead < t.size() && !Ascii(t[lead]);) ++lead;
    letters = ClcLettersLength(t, lead);
    if (letters && ClcNumberLength(t, lead + letters)) break;
  }
  if (c >= tokens.size() || c > kMaxPrefixes) return {};
  const std::string_view t = tokens[c];
  const size_t end = lead + letters + ClcNumberLength(t, lead + letters);
  // The class ends the token or meets the "/" before the book number.
  std::string_view book;
  if (end < t.size()) {
    const std::string_view rest = t.substr(end);
    if (rest.front() == '/') book = rest.substr(1);
    else if (rest.substr(0, kFullWidthSlash.size()) == kFullWidthSlash) book = rest.substr(kFullWidthSlash.size());
    else return {};
  }
  Lines lines = Prefixes(tokens, c);
  if (lead) lines.emplace_back(t.substr(0, lead));
  lines.emplace_back(t.substr(lead, end - lead));
  if (!book.empty()) lines.emplace_back(book);
  AppendParts(lines, tokens, c + 1);
  return lines;
}

// --- A rule of the library's own --------------------------------------------

constexpr std::string_view kExpression = "RE:";
// A pattern that backtracks without end over a short value must still end: the
// engine gives up after this many steps, and the value prints as it stands.
constexpr std::string_view kLimit = "(*LIMIT_MATCH=1000000)";

QRegularExpression Compiled(const std::string& pattern) {
  static std::mutex mutex;
  static std::map<std::string, QRegularExpression> compiled;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = compiled.find(pattern);
  if (it != compiled.end()) return it->second;
  if (compiled.size() >= 32) compiled.clear();
  QRegularExpression re(QString::fromUtf8(kLimit.data(), static_cast<qsizetype>(kLimit.size())) +
                            QString::fromStdString(pattern),
                        QRegularExpression::UseUnicodePropertiesOption);
  re.optimize();
  return compiled.emplace(pattern, re).first->second;
}

Lines SplitExpression(const std::string& pattern, const std::string& value) {
  const QRegularExpression re = Compiled(pattern);
  if (!re.isValid()) return {};
  Lines lines;
  QRegularExpressionMatchIterator it = re.globalMatch(QString::fromStdString(value));
  while (it.hasNext()) {
    const QString line = it.next().captured(0).trimmed();
    if (!line.isEmpty()) lines.push_back(line.toStdString());
  }
  return lines;
}

}  // namespace

std::vector<std::string> TCallNumber::Split(const std::string& Scheme, const std::string& Value) {
  const std::vector<std::string> tokens = Tokens(Value);
  if (tokens.empty()) return {};
  Lines lines;
  if (Value.size() <= kMaxLength) {
    if (Scheme == "CLC") lines = SplitClc(tokens);
    else if (Scheme == "DDC") lines = SplitDewey(tokens);
    else if (Scheme == "LC") lines = SplitLc(tokens);
    else if (Scheme.rfind(kExpression, 0) == 0) lines = SplitExpression(Scheme.substr(kExpression.size()), Value);
  }
  if (lines.empty()) lines.push_back(Value);
  return lines;
}

std::string TCallNumber::Refused(const std::string& Scheme) {
  if (Scheme.rfind(kExpression, 0) != 0) return {};
  const std::string pattern = Scheme.substr(kExpression.size());
  if (pattern.empty()) return "索书号规则的正则表达式为空";
  const QRegularExpression re = Compiled(pattern);
  if (re.isValid()) return {};
  const qsizetype at = re.patternErrorOffset() - static_cast<qsizetype>(kLimit.size());
  return "索书号规则的正则表达式有误：" + re.errorString().toStdString() + "（在第 " +
         std::to_string(std::max<qsizetype>(at, 0) + 1) + " 个字符处）";
}

std::string TCallNumber::Title(const std::string& Scheme) {
  if (Scheme == "CLC") return "中图法";
  if (Scheme == "DDC") return "杜威十进分类法";
  if (Scheme == "LC") return "美国国会图书馆分类法";
  if (Scheme.rfind(kExpression, 0) == 0) return "自定义规则";
  return Scheme;
}
