#include "labelPrintRec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Round, HalvesGoToTheEvenNeighbour) {
  struct Case {
    double in;
    int32_t out;
  } cases[] = {{2.5, 2},    {3.5, 4},  {-2.5, -2}, {0.5, 0},         {1.5, 2},           {-0.5, 0},
               {2.4999, 2}, {2.5001, 3}, {-3.5, -4}, {1e300, INT32_MAX}, {-1e300, INT32_MIN}, {NAN, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Round(c.in), c.out);
  }
}

TEST(Units, ItemSavedAndReopenedAtTheSameScaleKeepsItsPixels) {
  // Scales the editor really uses are not round numbers.
  for (double scale : {20.0, 13.7, 7.123456789, 31.25}) {
    for (TPixelRect box : {TPixelRect{80, 50, 483, 200}, TPixelRect{0, 0, 1, 1}, TPixelRect{517, 333, 97, 41}}) {
      TViewRec v;
      ItemFromPixels(v, box, scale);
      TPixelRect back = ItemToPixels(v, scale);
      EXPECT_EQ(back.Left, box.Left);
      EXPECT_EQ(back.Top, box.Top);
      EXPECT_EQ(back.Width, box.Width);
      EXPECT_EQ(back.Height, box.Height);
    }
  }
}

TEST(Units, ExampleBoxInMillimetres) {
  TViewRec v;
  ItemFromPixels(v, {80, 50, 483, 200}, 20);
  EXPECT_DOUBLE_EQ(v.Leftmm, 4);
  EXPECT_DOUBLE_EQ(v.Topmm, 2.5);
  EXPECT_DOUBLE_EQ(v.Rightmm, 28.15);
  EXPECT_DOUBLE_EQ(v.Bottommm, 12.5);
}

TEST(Units, LineDrawnBackwardsKeepsItsOrder) {
  TViewRec v;
  LineFromPixels(v, {600, 400, 40, 380}, 20);
  EXPECT_GT(v.Leftmm, v.Rightmm);
  EXPECT_GT(v.Topmm, v.Bottommm);
  TPixelLine back = LineToPixels(v, 20);
  EXPECT_EQ(back.X1, 600);
  EXPECT_EQ(back.Y1, 400);
  EXPECT_EQ(back.X2, 40);
  EXPECT_EQ(back.Y2, 380);
}

TEST(Units, WidthIsTakenInMillimetresBeforeScaling) {
  // Round(1.25*2)=2 and Round(2.5*2)=5 would give 3; the difference 1.25mm*2 gives 2.
  TViewRec v;
  v.Leftmm = 1.25;
  v.Rightmm = 2.5;
  EXPECT_EQ(ItemToPixels(v, 2).Width, 2);
}

TEST(Units, DotsToPixelsAndDpi) {
  // 120 dots at 12 dots/mm is 10 mm; on a 500-pixel page showing 25 mm that is 200 pixels.
  EXPECT_EQ(DotsToPixels(120, 12, 500, 25), 200);
  EXPECT_EQ(DotsToPixels(120, 12, 500, 0), 0);
  EXPECT_EQ(DotsToPixels(120, 0, 500, 25), 0);
  struct Case {
    int32_t pdotmm, dpi;
  } cases[] = {{12, 300}, {8, 200}, {10, 77}, {0, 77}};
  for (const Case& c : cases) {
    TLabelRec rec;
    rec.PDotMM = c.pdotmm;
    rec.Dpi1 = rec.Dpi2 = 77;
    FillDpi(rec);
    EXPECT_EQ(rec.Dpi1, c.dpi);
    EXPECT_EQ(rec.Dpi2, c.dpi);
  }
}
