#include "TCallNumber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

struct Case {
  const char* value;
  Lines lines;
};

void ExpectSplits(const std::string& scheme, const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(TCallNumber::Split(scheme, c.value), c.lines) << scheme << ": " << c.value;
}

}  // namespace

// 中图法: class number, then the book number after "/" (or a blank), then
// each mark; a collection mark before the class is a line of its own.
TEST(CallNumber, ChineseLibraryClassification) {
  ExpectSplits("CLC", {
      {"H319.9/0809R", {"H319.9", "0809R"}},
      {"I247.5/123 v.2", {"I247.5", "123", "v.2"}},
      {"I247.57/N2338", {"I247.57", "N2338"}},
      {"K825.38=5/123", {"K825.38=5", "123"}},
      {"TP311.138/123:2", {"TP311.138", "123:2"}},
      {"G633.3-44/12", {"G633.3-44", "12"}},
      {"D829.712/45 c.2", {"D829.712", "45", "c.2"}},
      {"O13/23 2015", {"O13", "23", "2015"}},
      {"F830.9 W123", {"F830.9", "W123"}},
      {"U469.72/88 第2册", {"U469.72", "88", "第2册"}},
      {"TN929.53/456 v. 1-2", {"TN929.53", "456", "v. 1-2"}},
      {"Z228/12", {"Z228", "12"}},
      {"I206.7(2)/301", {"I206.7(2)", "301"}},
      // Prefixes: a word before the class, or a mark written onto it.
      {"参 R473.5/56", {"参", "R473.5", "56"}},
      {"参I247.5/123", {"参", "I247.5", "123"}},
      // Typed with a Chinese input method: a full-width slash, a full-width blank.
      {"I247.5／123\u3000c.3", {"I247.5", "123", "c.3"}},
      {"  I247.5/123  v.2 ", {"I247.5", "123", "v.2"}},
      // Fits no rule: printed as it is, on one line.
      {"中国文学史", {"中国文学史"}},
      {"L123/4", {"L123/4"}},
      {"I/123", {"I/123"}},
      {"978-7-02-000220-7", {"978-7-02-000220-7"}},
      {"I247.5x/123", {"I247.5x/123"}},
      {"", {}},
      {"   ", {}},
  });
}

// Dewey: prefixes (also one written onto the number), the class number, each
// part after it.
TEST(CallNumber, DeweyDecimalClassification) {
  ExpectSplits("DDC", {
      {"823.914 ROW", {"823.914", "ROW"}},
      {"Ref 030 WOR", {"Ref", "030", "WOR"}},
      {"823 R797h", {"823", "R797h"}},
      {"823 R797hp 2004", {"823", "R797hp", "2004"}},
      {"J 398.2 GRI", {"J", "398.2", "GRI"}},
      {"CD-ROM 787.87 EAS", {"CD-ROM", "787.87", "EAS"}},
      {"R220.3 H2793Z H32 c.2", {"R", "220.3", "H2793Z", "H32", "c.2"}},
      {"641.5973 R748j", {"641.5973", "R748j"}},
      {"005.133 J41 2019 v. 2", {"005.133", "J41", "2019", "v. 2"}},
      {"920 LIN c.3", {"920", "LIN", "c.3"}},
      {"REF 423 OXF v.1-2", {"REF", "423", "OXF", "v.1-2"}},
      {"551.21/09797 M35", {"551.21/09797", "M35"}},
      {"025.4 CHA / L", {"025.4", "CHA / L"}},
      {"Oversize Ref 912 NAT", {"Oversize", "Ref", "912", "NAT"}},
      // Fits no rule.
      {"FIC ROW", {"FIC ROW"}},
      {"DVD 2012", {"DVD 2012"}},
      {"Easy Reader", {"Easy Reader"}},
      {"92 LIN", {"92 LIN"}},
      {"a b c d 823 ROW", {"a b c d 823 ROW"}},
  });
}

// Library of Congress: prefixes, class letters, class number (with its
// decimals), each cutter, then each part after them.
TEST(CallNumber, LibraryOfCongressClassification) {
  ExpectSplits("LC", {
      {"HE8700.7 .P6T44 1983", {"HE", "8700.7", ".P6", "T44", "1983"}},
      {"HE 8700.7 .P6 T44 1983", {"HE", "8700.7", ".P6", "T44", "1983"}},
      {"QA76.73.J38 S77 2019", {"QA", "76.73", ".J38", "S77", "2019"}},
      {"PZ7.R79835 Har 1998", {"PZ", "7", ".R79835", "Har", "1998"}},
      {"BS2545.E8 H39 1996", {"BS", "2545", ".E8", "H39", "1996"}},
      {"PS3545.I345 Z5 2010 c.2", {"PS", "3545", ".I345", "Z5", "2010", "c.2"}},
      {"KF801 .A72 2006", {"KF", "801", ".A72", "2006"}},
      {"E185.86 .B543 2003 v. 3", {"E", "185.86", ".B543", "2003", "v. 3"}},
      {"ML410.B4 T46 1970", {"ML", "410", ".B4", "T46", "1970"}},
      {"DS735 .F3 1992", {"DS", "735", ".F3", "1992"}},
      {"QH442.2 .W544 1997", {"QH", "442.2", ".W544", "1997"}},
      {"TS536.6.B6 D4 1995", {"TS", "536.6", ".B6", "D4", "1995"}},
      {"A1.2 1888 .B3 .C4 2000", {"A", "1.2", "1888", ".B3", ".C4", "2000"}},
      {"PZ7.R79835Har 1998", {"PZ", "7", ".R79835Har", "1998"}},
      // Prefixes.
      {"Ref Z1035.1 .B3 v.2", {"Ref", "Z", "1035.1", ".B3", "v.2"}},
      {"Law KE230.D68 V47 2021", {"Law", "KE", "230", ".D68", "V47", "2021"}},
      {"FOLIO N7433 .B5", {"FOLIO", "N", "7433", ".B5"}},
      // Fits no rule.
      {"Pamphlet file", {"Pamphlet file"}},
      {"Thesis 2019 Smith", {"Thesis 2019 Smith"}},
      {"HELLO123 world", {"HELLO123 world"}},
      {"823.914 ROW", {"823.914 ROW"}},
  });
}

// A rule of the library's own: the expression's matches are the lines, blanks
// at their ends taken off; no match at all prints the value as it is.
TEST(CallNumber, TheLibrarysOwnExpression) {
  struct ExpressionCase {
    const char* scheme;
    const char* value;
    Lines lines;
  } cases[] = {
      {"RE:[^/ ]+", "I247.5/123 v.2", {"I247.5", "123", "v.2"}},
      {"RE:\\S+", "Ref 030 WOR", {"Ref", "030", "WOR"}},
      {"RE:[A-Z]+|[0-9.]+", "HE8700.7", {"HE", "8700.7"}},
      {"RE:^\\S+|\\S+$", "K825.6/17 甲 乙", {"K825.6/17", "乙"}},
      {"RE:[\\p{Han}]+|[^\\p{Han}\\s]+", "文学I247.5小说", {"文学", "I247.5", "小说"}},
      {"RE:.{1,4}", "ABCDEFGHIJ", {"ABCD", "EFGH", "IJ"}},
      {"RE:[^,]+", "H319.9, 0809R", {"H319.9", "0809R"}},
      {"RE:x*", "I247.5", {"I247.5"}},
      {"RE:\\d+", "中国文学史", {"中国文学史"}},
      {"RE:(I)(\\d+)", "I247 I33", {"I247", "I33"}},
      {"RE:(", "I247.5/123", {"I247.5/123"}},
      {"XYZ", "I247.5/123", {"I247.5/123"}},
  };
  for (const ExpressionCase& c : cases) EXPECT_EQ(TCallNumber::Split(c.scheme, c.value), c.lines) << c.scheme;
}

// Values longer than a call number can be stay one line, and an expression that
// would backtrack for ever over one gives up and prints it as it stands.
TEST(CallNumber, LongValuesAndRunawayExpressionsStayOneLine) {
  const std::string longValue = "I247.5/" + std::string(TCallNumber::kMaxLength, '1');
  EXPECT_EQ(TCallNumber::Split("CLC", longValue), Lines{longValue});
  const std::string as = std::string(40, 'x') + "w";
  EXPECT_EQ(TCallNumber::Split("RE:(x|xx)+(y|z)", as), Lines{as});
}

TEST(CallNumber, AnExpressionIsCheckedNamingItsError) {
  EXPECT_EQ(TCallNumber::Refused("CLC"), "");
  EXPECT_EQ(TCallNumber::Refused("UNKNOWN"), "");
  EXPECT_EQ(TCallNumber::Refused("RE:[^/]+"), "");
  EXPECT_EQ(TCallNumber::Refused("RE:"), "索书号规则的正则表达式为空");
  const std::string open = TCallNumber::Refused("RE:ab(c");
  EXPECT_NE(open.find("索书号规则的正则表达式有误："), std::string::npos) << open;
  EXPECT_NE(open.find("missing closing parenthesis"), std::string::npos) << open;
  EXPECT_NE(open.find("在第 5 个字符处"), std::string::npos) << open;
  const std::string range = TCallNumber::Refused("RE:[z-a]");
  EXPECT_NE(range.find("range out of order"), std::string::npos) << range;
}
