// Conversions through glibc's iconv. A converter per direction and thread is kept,
// since opening one costs far more than a short conversion.
#include "Codepage.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace codepage {
namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `in`; on an invalid or unconvertible sequence calls skip(), which
  // tells how many input bytes to drop, and appends `replacement` instead.
  template <typename Skip>
  std::string Run(std::string_view in, std::string_view replacement, Skip skip) {
    std::string out;
    out.reserve(in.size() * 3 / 2 + 4);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[1024];
    while (srcLeft > 0) {
      char* dst = buf;
      size_t dstLeft = sizeof buf;
      size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buf, dst - buf);
      if (r == static_cast<size_t>(-1)) {
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (a sequence cut off at the end): replace and move on.
        size_t n = skip(std::string_view(src, srcLeft));
        if (n == 0 || n > srcLeft) n = 1;
        src += n;
        srcLeft -= n;
        out.append(replacement);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, dst - buf);
    return out;
  }

  // Whether `in` converts without a fault. The output is thrown away a buffer at a
  // time: as UTF-32 it would be four times the input, which for a data file of
  // 64 MB is more than the reader may take.
  bool Converts(std::string_view in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[4096];
    while (srcLeft > 0) {
      char* dst = buf;
      size_t dstLeft = sizeof buf;
      if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) && errno != E2BIG) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return false;
      }
    }
    return true;
  }

 private:
  iconv_t cd_;
};

// Length of the UTF-8 sequence that starts at s[0], or 1 for a stray byte.
size_t Utf8SequenceLength(std::string_view s) {
  unsigned char c = static_cast<unsigned char>(s[0]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (n > s.size()) return 1;
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
  return n;
}

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::string ToAnsi(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  thread_local Converter conv("CP936", "UTF-8");
  return conv.Run(utf8, "?", Utf8SequenceLength);
}

std::string FromAnsi(std::string_view ansi) {
  if (IsAscii(ansi)) return std::string(ansi);
  thread_local Converter conv("UTF-8", "CP936");
  return conv.Run(ansi, "\xEF\xBF\xBD", [](std::string_view) { return size_t{1}; });
}

std::string_view Utf8Prefix(std::string_view utf8, size_t maxBytes) {
  size_t end = std::min(utf8.size(), maxBytes);
  while (end > 0 && end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
  return utf8.substr(0, end);
}

bool IsUtf8(std::string_view bytes) {
  if (IsAscii(bytes)) return true;
  thread_local Converter conv("UTF-32LE", "UTF-8");
  return conv.Converts(bytes);
}

bool FitsAnsi(std::string_view utf8) {
  if (IsAscii(utf8)) return true;
  thread_local Converter conv("CP936", "UTF-8");
  bool ok = true;
  conv.Run(utf8, "", [&](std::string_view rest) {
    ok = false;
    return Utf8SequenceLength(rest);
  });
  return ok;
}

std::string FirstUnfitAnsi(std::string_view utf8) {
  if (IsAscii(utf8)) return {};
  thread_local Converter conv("CP936", "UTF-8");
  std::string first;
  conv.Run(utf8, "", [&](std::string_view rest) {
    const size_t n = Utf8SequenceLength(rest);
    if (first.empty()) first.assign(rest.substr(0, n));
    return n;
  });
  return first;
}

bool FromAnsiStrict(std::string_view ansi, std::string& utf8) {
  if (IsAscii(ansi)) {
    utf8.assign(ansi);
    return true;
  }
  thread_local Converter conv("UTF-8", "CP936");
  bool ok = true;
  utf8 = conv.Run(ansi, "", [&](std::string_view) {
    ok = false;
    return size_t{1};
  });
  return ok;
}

}  // namespace codepage
