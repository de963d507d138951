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

// An item or line opened from a template and saved: what lies where it was opened
// keeps the millimetres read; what moved is its pixels again; a side that moved
// alone is placed from the one that stayed, so its size is the size it was given.
TEST(Units, WhatWasNotMovedIsSavedAsRead) {
  const double s = 23.68;
  TViewRec read;
  read.Leftmm = 5.01207729468599, read.Topmm = 4.22705314009662, read.Rightmm = 30.1932367149758;
  read.Bottommm = 14.3719806763285;
  const TPixelRect opened = ItemToPixels(read, s);
  const TOpenedPlace place = OpenedItem(read, opened, s);
  struct Case {
    const char* What;
    TPixelRect Box;
    double Scale;
    double Left, Top, Right, Bottom;
  } cases[] = {
      {"not moved", opened, s, read.Leftmm, read.Topmm, read.Rightmm, read.Bottommm},
      {"moved across", {opened.Left + 3, opened.Top, opened.Width, opened.Height}, s, (opened.Left + 3) / s, read.Topmm,
       (opened.Left + 3 + opened.Width) / s, read.Bottommm},
      {"made 10 mm wide", {opened.Left, opened.Top, 10 * s, opened.Height}, s, read.Leftmm, read.Topmm,
       read.Leftmm + 10, read.Bottommm},
      {"its top edge dragged", {opened.Left, opened.Top - 7, opened.Width, opened.Height + 7}, s, read.Leftmm,
       read.Bottommm - (opened.Height + 7) / s, read.Rightmm, read.Bottommm},
      {"at another scale", opened, 20, opened.Left / 20, opened.Top / 20, (opened.Left + opened.Width) / 20,
       (opened.Top + opened.Height) / 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TViewRec v;
    ItemFromPixels(v, c.Box, c.Scale, place);
    EXPECT_DOUBLE_EQ(v.Leftmm, c.Left);
    EXPECT_DOUBLE_EQ(v.Topmm, c.Top);
    EXPECT_DOUBLE_EQ(v.Rightmm, c.Right);
    EXPECT_DOUBLE_EQ(v.Bottommm, c.Bottom);
  }
  // Nothing opened: the pixels, as ever.
  TViewRec fresh;
  ItemFromPixels(fresh, opened, s, TOpenedPlace{});
  EXPECT_DOUBLE_EQ(fresh.Leftmm, opened.Left / s);

  // A line drawn right to left whose first end was grabbed (the ends change
  // places): both values as read, in their new places.
  TViewRec line;
  line.Leftmm = 30.5, line.Rightmm = 2.25, line.Topmm = line.Bottommm = 20.123;
  const TPixelLine ends = LineToPixels(line, s);
  const TOpenedPlace drawn = OpenedLine(line, ends, s);
  TViewRec swapped;
  LineFromPixels(swapped, {ends.X2, ends.Y2, ends.X1, ends.Y1}, s, drawn);
  EXPECT_EQ(swapped.Leftmm, 2.25);
  EXPECT_EQ(swapped.Rightmm, 30.5);
  EXPECT_EQ(swapped.Topmm, 20.123);
  TViewRec longer;
  LineFromPixels(longer, {ends.X1, ends.Y1, ends.X1 - 20 * s, ends.Y2}, s, drawn);
  EXPECT_EQ(longer.Leftmm, 30.5);
  EXPECT_DOUBLE_EQ(longer.Rightmm, 10.5);
}
