#include "codepage/Codepage.h"

#include <gtest/gtest.h>

TEST(Codepage, ChineseRoundTripsThroughCp936) {
  const std::string utf8 = "标签模版错误 Label-1";
  const std::string ansi = codepage::ToAnsi(utf8);
  // 6 Chinese characters of two bytes each, then the ASCII tail unchanged.
  EXPECT_EQ(ansi.size(), 12u + 8u);
  EXPECT_EQ(ansi.substr(0, 2), "\xB1\xEA");  // 标 in GB2312
  EXPECT_EQ(codepage::FromAnsi(ansi), utf8);
}

TEST(Codepage, UnrepresentableAndInvalidInput) {
  struct Case {
    const char* name;
    std::string in;
    bool toAnsi;
    std::string out;
  } cases[] = {
      {"emoji becomes ?", "a\xF0\x9F\x98\x80z", true, "a?z"},
      {"stray UTF-8 byte becomes ?", "a\xFFz", true, "a?z"},
      {"cut-off UTF-8 at the end", "ab\xE6\xA0", true, "ab??"},
      {"invalid CP936 lead byte", "a\xFFz", false, "a\xEF\xBF\xBDz"},
      {"CP936 pair cut off at the end", "ab\xB1", false, "ab\xEF\xBF\xBD"},
      {"empty", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.toAnsi ? codepage::ToAnsi(c.in) : codepage::FromAnsi(c.in), c.out);
  }
}
