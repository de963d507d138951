/*
 * Checks conversion between UTF-8 and CP936. ToAnsi and FromAnsi replace what they cannot convert:
 * "?" going to CP936, U+FFFD coming back. IsUtf8, FitsAnsi, FirstUnfitAnsi and FromAnsiStrict
 * report the same input instead of changing it. Utf8Prefix cuts UTF-8 text to a byte limit without
 * splitting a character.
 */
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

// The strict forms refuse what the lenient ones would quietly replace.
TEST(Codepage, StrictChecks) {
  struct Case {
    const char* name;
    std::string in;
    bool utf8, fitsAnsi;
    int cp936;  // -1: many UTF-8 byte pairs are GBK pairs too, which says nothing here
    std::string unfit = "";  // the first character CP936 has no form for, of UTF-8 text
  } cases[] = {
      {"ASCII", "T0012001", true, true, 1},
      {"Chinese UTF-8", "图书馆", true, true, -1},
      {"emoji", "a\xF0\x9F\x98\x80", true, false, -1, "\xF0\x9F\x98\x80"},
      {"the first of two", "lib📚书🌍.db", true, false, -1, "📚"},
      {"overlong slash", "\xC0\xAF", false, false, -1},
      {"UTF-16 surrogate", "\xED\xA0\x80", false, false, -1},
      {"cut-off UTF-8", "ab\xE6\xA0", false, false, -1},
      {"GBK 图书", "\xCD\xBC\xCA\xE9", false, false, 1},
      {"GBK pair cut off", "\xCD\xBC\xCA", false, false, 0},
      {"byte FF", "a\xFFz", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codepage::IsUtf8(c.in), c.utf8);
    // FitsAnsi and FirstUnfitAnsi are asked only of valid UTF-8. FirstUnfitAnsi returns the whole
    // earliest unfit character, so 📚 is named rather than 🌍.
    if (c.utf8) {
      EXPECT_EQ(codepage::FitsAnsi(c.in), c.fitsAnsi);
      EXPECT_EQ(codepage::FirstUnfitAnsi(c.in), c.unfit);
    }
    std::string out;
    // Rows marked -1 skip FromAnsiStrict, since their bytes may or may not form valid GBK pairs.
    if (c.cp936 >= 0) {
      EXPECT_EQ(codepage::FromAnsiStrict(c.in, out), c.cp936 == 1);
    }
  }
  std::string out;
  ASSERT_TRUE(codepage::FromAnsiStrict("\xCD\xBC\xCA\xE9", out));
  EXPECT_EQ(out, "图书");
}

TEST(Codepage, Utf8PrefixEndsBetweenCharacters) {
  const struct {
    const char* in;
    size_t maxBytes;
    const char* out;
  } cases[] = {
      {"abc", 10, "abc"},      {"abc", 2, "ab"},     {"图书馆", 9, "图书馆"}, {"图书馆", 8, "图书"},
      {"图书馆", 6, "图书"},   {"图书馆", 2, ""},    {"a图", 3, "a"},         {"", 5, ""},
  };
  // Utf8Prefix keeps whole characters within maxBytes. 图书馆 is 9 bytes, and at 8 the third 3-byte
  // character no longer fits, leaving 6 bytes. "a图" at 3 keeps only "a".
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " / " + std::to_string(c.maxBytes));
    EXPECT_EQ(codepage::Utf8Prefix(c.in, c.maxBytes), c.out);
  }
}
