#include "TTextLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A font whose every character is as wide as the em size is high (bold: one
// dot more), with a line box 1.25 em high and a pitch of 1.5 em: what a layout
// does with widths shows plainly.
class TSquareFont : public TTextLayout::TMeasure {
 public:
  int32_t Width(const std::string& Face, bool Bold, int32_t Dots, const std::string& Line) override {
    faces.push_back(Face);
    int32_t characters = 0;
    for (char c : Line) characters += (c & 0xC0) != 0x80;
    return characters * (Dots + (Bold ? 1 : 0));
  }
  TLineBox LineBox(const std::string&, bool, int32_t Dots) override { return {Dots * 5 / 4, Dots * 3 / 2}; }
  std::vector<std::string> faces;
};

TViewRec Text(const std::string& align, bool fit, int32_t points = 10) {
  TViewRec v;
  v.ViewType = "TTextView";
  v.FontSize = points;
  v.Align = align;
  v.FitWidth = fit;
  return v;
}

}  // namespace

TEST(TextLayout, LinesComeFromLineBreaksThenTheCallNumberScheme) {
  TViewRec plain = Text("", false), clc = Text("", false);
  clc.CallNumber = "CLC";
  struct Case {
    const TViewRec* item;
    const char* value;
    Lines lines;
  } cases[] = {
      {&plain, "", {}},
      {&plain, " 书名 ", {" 书名 "}},  // one line exactly as it is
      {&plain, "a\\nb", {"a\\nb"}},    // a backslash is no line break in a value
      {&plain, "a\rb", {"a\rb"}},      // nor is a lone carriage return
      {&plain, "甲\n乙\r\n丙", {"甲", "乙", "丙"}},
      {&plain, "甲\n\n丙\n", {"甲", "", "丙", ""}},
      {&clc, "I247.5/123 v.2", {"I247.5", "123", "v.2"}},
      {&clc, "I247.5/123\r\n第2册", {"I247.5", "123", "第2册"}},
      {&clc, "I247.5/123\n\n中国", {"I247.5", "123", "", "中国"}},
  };
  for (const Case& c : cases) EXPECT_EQ(TTextLayout::ValueLines(*c.item, c.value), c.lines) << c.value;
}

// Lines aligned in the widest, the block aligned in the item's own width; the
// odd dot goes right when centred.
TEST(TextLayout, AlignsLinesAndTheBlockInTheItemsWidth) {
  struct Case {
    const char* align;
    int32_t width;
    int32_t left;        // of the block in the item
    int32_t secondLeft;  // of the shorter line in the block
  } cases[] = {
      {"", 0, 0, 0},  // as wide as its text
      {"L", 301, 0, 0},
      {"C", 301, 30, 40},  // block 240 wide: (301 - 240) / 2 = 30; (240 - 160) / 2 = 40
      {"C", 300, 30, 40},
      {"R", 301, 61, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    TSquareFont font;
    const TTextLayout t = TTextLayout::Lay(Text(c.align, false), "I247.5\n1234", 4, c.width, font);
    EXPECT_EQ(t.Lines, (Lines{"I247.5", "1234"}));
    EXPECT_EQ(t.Widths, (std::vector<int32_t>{240, 160}));
    EXPECT_EQ(t.Dots, 40);
    EXPECT_EQ(t.BlockWidth, 240);
    EXPECT_EQ(t.BlockHeight, 60 + 50);
    EXPECT_EQ(t.Left, c.left);
    EXPECT_EQ(t.LineLeft(0), 0);
    EXPECT_EQ(t.LineLeft(1), c.secondLeft);
    EXPECT_EQ(t.LineTop(1), 60);
    EXPECT_EQ(t.TooWide, "");
  }
}

// Shrinking goes a whole point at a time, only as far as the widest line needs,
// and never below 4 points; what still does not fit is named.
TEST(TextLayout, ShrinksInWholePointsDownToFour) {
  struct Case {
    const char* value;
    bool fit;
    int32_t points;
    int32_t width;
    int32_t fontSize;
    const char* tooWide;
  } cases[] = {
      {"I247.5", true, 10, 240, 10, ""},    // fits as it is
      {"I2470.55", true, 10, 240, 7, ""},   // 8 characters: 8 * 4 * 7 = 224
      {"I2470.55", true, 10, 256, 8, ""},   // exactly 256
      {"I247.5\nI2470.55", true, 10, 240, 7, ""},
      {"I2470.55/12345", true, 10, 240, 4, ""},  // 14 characters of 16 dots: 224
      {"I2470.55/123456789", true, 10, 240, 4, "I2470.55/123456789"},
      {"I2470.55", false, 10, 240, 10, "I2470.55"},
      {"I2470.55", true, 3, 40, 3, "I2470.55"},  // already below 4: never shrunk further, nor grown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TSquareFont font;
    const TTextLayout t = TTextLayout::Lay(Text("C", c.fit, c.points), c.value, 4, c.width, font);
    EXPECT_EQ(t.FontSize, c.fontSize);
    EXPECT_EQ(t.Dots, c.fontSize * 4);
    EXPECT_EQ(t.TooWide, c.tooWide);
  }
}

TEST(TextLayout, MeasuresInTheItemsFaceAndWeight) {
  TSquareFont font;
  TViewRec v = Text("", false);
  TTextLayout::Lay(v, "甲", 3, 0, font);
  v.FontName = "AR PL UKai CN";
  v.Bold = true;
  const TTextLayout bold = TTextLayout::Lay(v, "甲乙", 3, 0, font);
  EXPECT_EQ(font.faces, (Lines{"宋体", "AR PL UKai CN"}));
  EXPECT_EQ(bold.BlockWidth, 2 * 31);
  EXPECT_EQ(bold.BlockHeight, 37);  // one line: its box alone
}

// A large size shrinks in a few measurements, to the same size a point-by-point
// search from the top finds: a template of many large texts must not take
// hundreds of measurements an item.
TEST(TextLayout, ShrinkingFromALargeSizeTakesFewMeasurements) {
  struct Case {
    int32_t points, width, fontSize;
  } cases[] = {{200, 1000, 31}, {250, 60, 4}, {64, 300, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    TSquareFont font;
    const TTextLayout t = TTextLayout::Lay(Text("C", true, c.points), "I2470.55", 4, c.width, font);
    EXPECT_EQ(t.FontSize, c.fontSize);
    EXPECT_LE(font.faces.size(), 5u);
    int32_t topDown = c.points;
    while (topDown > kMinFitPoints && 8 * 4 * topDown > c.width) --topDown;
    EXPECT_EQ(t.FontSize, topDown);
  }
}
