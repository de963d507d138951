// Control characters in text that comes from a user or from outside: a value of
// the settings holds none (a line break would split a settings line, an escape
// sequence would redraw the terminal it is shown on), and text shown on a
// terminal shows them as escapes.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace controltext {

// The control character (C0, DEL, or C1 written in UTF-8) that starts at `at`, and
// its length in bytes; 0 for none.
inline size_t ControlAt(std::string_view utf8, size_t at, unsigned& code) {
  const unsigned char c = static_cast<unsigned char>(utf8[at]);
  if (c < 0x20 || c == 0x7f) {
    code = c;
    return 1;
  }
  // C1 controls, U+0080 to U+009F: terminals take U+009B as the start of an escape sequence.
  if (c == 0xc2 && at + 1 < utf8.size()) {
    const unsigned char next = static_cast<unsigned char>(utf8[at + 1]);
    if (next >= 0x80 && next <= 0x9f) {
      code = next;
      return 2;
    }
  }
  return 0;
}

// "U+000A（换行）": a control character as a message names it.
inline std::string ControlName(unsigned code) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "U+%04X", code);
  const char* name = code == 0 ? "空字符" : code == '\t' ? "制表符" : code == '\n' ? "换行" : code == '\r' ? "回车"
                     : code == 0x1b ? "ESC" : code == 0x7f ? "DEL" : nullptr;
  return name ? std::string(hex) + "（" + name + "）" : std::string(hex);
}

// The name of the first control character of `utf8`; nothing when it holds none.
inline std::optional<std::string> FirstControl(std::string_view utf8) {
  unsigned code = 0;
  for (size_t i = 0; i < utf8.size(); ++i)
    if (ControlAt(utf8, i, code) > 0) return ControlName(code);
  return std::nullopt;
}

// `utf8` with every control character written as an escape ("\n", "\t", "\x1b",
// "\u009b"), so that what is shown can neither move the cursor nor clear the
// terminal. Backslashes stay as they are: a server's "HOST\INSTANCE" reads as typed.
inline std::string Escaped(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    unsigned code = 0;
    const size_t n = ControlAt(utf8, i, code);
    if (n == 0) {
      out += utf8[i++];
      continue;
    }
    i += n;
    char escape[8];
    if (code == '\n') out += "\\n";
    else if (code == '\t') out += "\\t";
    else if (code == '\r') out += "\\r";
    else {
      std::snprintf(escape, sizeof escape, n == 1 ? "\\x%02x" : "\\u%04x", code);
      out += escape;
    }
  }
  return out;
}

}  // namespace controltext
