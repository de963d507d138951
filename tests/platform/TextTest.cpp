// Control characters in outside text: named for a message, escaped for a terminal.
#include "text/ControlText.h"

#include <gtest/gtest.h>

TEST(ControlText, NamedAndEscaped) {
  struct Case {
    const char* name;
    std::string in;
    std::string first;  // empty: none
    std::string shown;
  } cases[] = {
      {"plain Chinese and a server with its instance", "图书馆 DBHOST\\SQL", "", "图书馆 DBHOST\\SQL"},
      {"a line break", "lib\nrary.db", "U+000A（换行）", "lib\\nrary.db"},
      {"a NUL first", std::string("pw\0d", 4), "U+0000（空字符）", "pw\\x00d"},
      {"an escape sequence that clears the screen", "G1\x1b[2J\x1b[H", "U+001B（ESC）", "G1\\x1b[2J\\x1b[H"},
      {"DEL", "a\x7f", "U+007F（DEL）", "a\\x7f"},
      {"C1 control sequence introducer", "G\xc2\x9b" "2J", "U+009B", "G\\u009b2J"},
      {"a character just past C1", "\xc2\xa0", "", "\xc2\xa0"},
      {"tab and carriage return", "a\tb\r", "U+0009（制表符）", "a\\tb\\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(controltext::FirstControl(c.in).value_or(""), c.first);
    EXPECT_EQ(controltext::Escaped(c.in), c.shown);
  }
}
