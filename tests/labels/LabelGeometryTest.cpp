// The label page's arithmetic on boxes and lines, without a window.
#include "LabelGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectNear(QPointF A, QPointF B, const char* What) {
  EXPECT_NEAR(A.x(), B.x(), 1e-9) << What;
  EXPECT_NEAR(A.y(), B.y(), 1e-9) << What;
}

}  // namespace

// Counter-clockwise about the corner, y down: a quarter turn takes (u, v) to
// (v, -u); back again undoes it; any other angle is no turn.
TEST(LabelGeometry, TurningAboutTheCorner) {
  struct Case {
    int Rotation;
    QPointF Turned;
    QRectF Footprint;  // of a 40 x 10 box with its corner at (100, 100)
  } cases[] = {
      {0, {3, 1}, {100, 100, 40, 10}},   {90, {1, -3}, {100, 60, 10, 40}},  {180, {-3, -1}, {60, 90, 40, 10}},
      {270, {-1, 3}, {90, 100, 10, 40}}, {45, {3, 1}, {100, 100, 40, 10}}, {360, {3, 1}, {100, 100, 40, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Rotation);
    ExpectNear(Turned({3, 1}, c.Rotation), c.Turned, "turned");
    ExpectNear(Unturned(c.Turned, c.Rotation), {3, 1}, "back");
    EXPECT_EQ(TurnedFootprint({100, 100}, {0, 0, 40, 10}, c.Rotation), c.Footprint);
  }
  // Content reaching below the box (a barcode's readable line) turns with it.
  EXPECT_EQ(TurnedFootprint({100, 100}, {0, 0, 40, 14}, 90), QRectF(100, 60, 14, 40));
  EXPECT_EQ(LineSpan({30, 5}, {10, 5}), QRectF(10, 5, 20, 0));
}

TEST(LabelGeometry, AlignByEdgesAndCentres) {
  const std::vector<QRectF> spans = {{10, 10, 20, 10}, {40, 30, 10, 30}, {5, 50, 10, 0}};
  struct Case {
    TAlign How;
    std::vector<QPointF> Moves;
  } cases[] = {
      {TAlign::Left, {{-5, 0}, {-35, 0}, {0, 0}}},
      {TAlign::Right, {{20, 0}, {0, 0}, {35, 0}}},
      {TAlign::Top, {{0, 0}, {0, -20}, {0, -40}}},
      {TAlign::Bottom, {{0, 40}, {0, 0}, {0, 10}}},
      {TAlign::CentreAcross, {{7.5, 0}, {-17.5, 0}, {17.5, 0}}},
      {TAlign::CentreDown, {{0, 20}, {0, -10}, {0, -15}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.How));
    EXPECT_EQ(AlignMoves(spans, c.How), c.Moves);
  }
}

TEST(LabelGeometry, DistributeEvenlyBetweenTheOuterTwo) {
  struct Case {
    const char* What;
    std::vector<QRectF> Spans;
    Qt::Orientation Along;
    std::vector<QPointF> Moves;
  } cases[] = {
      // 0..10 and 90..100 stay; the 20 between them goes to 40, gaps of (100 - 40) / 2.
      {"three across, given out of order", {{90, 0, 10, 5}, {5, 50, 20, 5}, {0, 9, 10, 5}}, Qt::Horizontal,
       {{0, 0}, {35, 0}, {0, 0}}},
      {"four down", {{0, 0, 5, 10}, {0, 12, 5, 10}, {0, 70, 5, 30}, {0, 30, 5, 10}}, Qt::Vertical,
       {{0, 0}, {0, 34.0 / 3}, {0, 0}, {0, 50.0 / 3}}},
      // 17 of boxes in 11: the gaps are negative, as the boxes overlap.
      {"more than fits", {{0, 3, 1, 10}, {0, 12, 1, 4}, {0, 5, 1, 3}}, Qt::Vertical, {{0, 2}, {0, 0}, {0, 0}}},
      {"two", {{0, 0, 10, 10}, {50, 0, 10, 10}}, Qt::Horizontal, {{0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::vector<QPointF> moves = DistributeMoves(c.Spans, c.Along);
    ASSERT_EQ(moves.size(), c.Moves.size());
    for (size_t i = 0; i < moves.size(); ++i) ExpectNear(moves[i], c.Moves[i], "move");
  }
}

TEST(LabelGeometry, WhichSideLiesAlong) {
  EXPECT_TRUE(WidthLiesAlong(0, Qt::Horizontal));
  EXPECT_FALSE(WidthLiesAlong(0, Qt::Vertical));
  EXPECT_FALSE(WidthLiesAlong(90, Qt::Horizontal));
  EXPECT_TRUE(WidthLiesAlong(270, Qt::Vertical));
  EXPECT_TRUE(WidthLiesAlong(180, Qt::Horizontal));
}

// A moving box snaps by its edges or centre to the label's and the other boxes',
// or to the grid, within reach; what it snapped to is its guide, unless the grid.
TEST(LabelGeometry, SnappingToTheGridAndToOtherBoxes) {
  const QSizeF label(320, 250);
  const std::vector<QRectF> others = {{100, 100, 50, 20}};
  struct Case {
    const char* What;
    QRectF Moving;
    bool Boxes;
    double Grid;
    QPointF Move;
    std::optional<double> GuideX, GuideY;
  } cases[] = {
      {"left edge onto another's left", {97, 30, 20, 10}, true, 0, {3, 0}, 100, {}},
      {"centre onto the label's centre, bottom onto another's", {152, 119, 16, 10}, true, 0, {0, 1}, 160, 120},
      {"right edge onto the label's right", {296, 200, 20, 10}, true, 0, {4, 0}, 320, {}},
      {"out of reach", {60, 60, 10, 10}, true, 0, {0, 0}, {}, {}},
      {"the grid", {62, 63, 20, 10}, false, 5, {-2, 2}, {}, {}},
      {"the grid nearer than a box", {98.5, 30, 20, 10}, true, 4, {-0.5, 0}, {}, {}},
      {"a box on a grid line wins the tie", {98, 40, 20, 10}, true, 10, {2, 0}, 100, {}},
      {"the grid closer", {99, 36.5, 20, 10}, true, 0.5, {0, 0}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TSnapTargets targets = c.Boxes ? SnapTargets(label, others, c.Grid) : TSnapTargets{{}, {}, c.Grid};
    const TSnap snap = SnapMove(c.Moving, targets, 6);
    ExpectNear(snap.Move, c.Move, "move");
    EXPECT_EQ(snap.GuideX, c.GuideX);
    EXPECT_EQ(snap.GuideY, c.GuideY);
  }
}

TEST(LabelGeometry, WhatLiesPastTheEdge) {
  const QSizeF label(320, 250);
  EXPECT_FALSE(BoxPastTheEdge(label, {0, 0, 320, 250}));
  EXPECT_TRUE(BoxPastTheEdge(label, {-1, 0, 10, 10}));
  EXPECT_TRUE(BoxPastTheEdge(label, {300, 10, 21, 10}));
  // A line may end on the edge.
  EXPECT_FALSE(LinePastTheEdge(label, {0, 250}, {320, 250}));
  EXPECT_TRUE(LinePastTheEdge(label, {10, 10}, {321, 10}));
  EXPECT_TRUE(LinePastTheEdge(label, {10, -0.5}, {10, 10}));
}

TEST(LabelGeometry, LinesSnapToTheAxisTheyMovedMoreAlong) {
  EXPECT_EQ(SnapToAxis({100, 100}, {130, 110}), QPointF(130, 100));
  EXPECT_EQ(SnapToAxis({100, 100}, {110, 130}), QPointF(100, 130));
  EXPECT_EQ(SnapToAxis({100, 100}, {120, 120}), QPointF(120, 100));  // a diagonal: across
}
