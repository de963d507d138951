/*
 * Pure arithmetic on QPointF and QRectF. Turned and Unturned handle quarter turns, and
 * TurnedFootprint uses them to place a box's content on the label. AlignMoves and DistributeMoves
 * return one offset per span, in input order, and move nothing themselves. SnapTargets gathers
 * candidate lines, which SnapMove searches one axis at a time through Nearest.
 */
#include "LabelGeometry.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numeric>

// Worked example: (3, 1) at 90 becomes (1, -3), and at 270 becomes (-1, 3). Values such as -90 or
// 450 fall to the default and are not turned.
QPointF Turned(QPointF Offset, int Rotation) {
  switch (Rotation) {
    case 90: return {Offset.y(), -Offset.x()};
    case 180: return -Offset;
    case 270: return {-Offset.y(), Offset.x()};
    default: return Offset;
  }
}

QPointF Unturned(QPointF Offset, int Rotation) {
  // Swapping 90 and 270 gives the inverse turn; 180 and unturned are their own inverses.
  return Turned(Offset, Rotation == 90 ? 270 : Rotation == 270 ? 90 : Rotation);
}

QRectF TurnedFootprint(QPointF Corner, const QRectF& Content, int Rotation) {
  // Both opposite corners are turned and the min/max taken, so the result is normalised for any
  // rotation. Content (0,0,10,4) at 90 turns (10,4) to (4,-10); with Corner (5,20) the footprint
  // is at (5,10), 4 wide and 10 high.
  const QPointF a = Turned(Content.topLeft(), Rotation), b = Turned(Content.bottomRight(), Rotation);
  return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())) + Corner,
                QSizeF(std::abs(a.x() - b.x()), std::abs(a.y() - b.y())));
}

// Normalising keeps the width and height non-negative even when the ends are given right to left
// or bottom to top.
QRectF LineSpan(QPointF A, QPointF B) { return QRectF(A, B).normalized(); }

// Moves come out in the order of Spans, and empty Spans give none. Aligning left spans starting at
// 2 and 5 gives (0,0) and (-3,0).
std::vector<QPointF> AlignMoves(const std::vector<QRectF>& Spans, TAlign How) {
  QRectF all;
  for (const QRectF& r : Spans) all = all.isNull() ? r : all.united(r);
  std::vector<QPointF> moves;
  for (const QRectF& r : Spans) {
    switch (How) {
      case TAlign::Left: moves.emplace_back(all.left() - r.left(), 0); break;
      case TAlign::Right: moves.emplace_back(all.right() - r.right(), 0); break;
      case TAlign::Top: moves.emplace_back(0, all.top() - r.top()); break;
      case TAlign::Bottom: moves.emplace_back(0, all.bottom() - r.bottom()); break;
      case TAlign::CentreAcross: moves.emplace_back(all.center().x() - r.center().x(), 0); break;
      case TAlign::CentreDown: moves.emplace_back(0, all.center().y() - r.center().y()); break;
    }
  }
  return moves;
}

// Worked example across: [0,10], [12,14] and [30,40] have a total extent of 22 over a reach of 0
// to 40, so gap = (40-22)/2 = 9. The middle span then starts at 0+10+9 = 19, a move of 7.
std::vector<QPointF> DistributeMoves(const std::vector<QRectF>& Spans, Qt::Orientation Along) {
  std::vector<QPointF> moves(Spans.size());
  if (Spans.size() < 3) return moves;
  const bool across = Along == Qt::Horizontal;
  const auto start = [across](const QRectF& r) { return across ? r.left() : r.top(); };
  const auto extent = [across](const QRectF& r) { return across ? r.width() : r.height(); };
  const auto middle = [across](const QRectF& r) { return across ? r.center().x() : r.center().y(); };
  std::vector<size_t> order(Spans.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return middle(Spans[a]) < middle(Spans[b]); });
  // The first and the last stay; the others go so that every gap is the same.
  double total = 0;
  for (const QRectF& r : Spans) total += extent(r);
  const QRectF &first = Spans[order.front()], &last = Spans[order.back()];
  // The gap goes negative when the spans are wider in total than the room between the ends; they
  // then overlap by equal amounts.
  const double gap = (start(last) + extent(last) - start(first) - total) / static_cast<double>(Spans.size() - 1);
  double at = start(first) + extent(first) + gap;
  for (size_t i = 1; i + 1 < order.size(); ++i) {
    const QRectF& r = Spans[order[i]];
    const double d = at - start(r);
    moves[order[i]] = across ? QPointF(d, 0) : QPointF(0, d);
    at += extent(r) + gap;
  }
  return moves;
}

// Any rotation that is not a multiple of 180 counts as turned. At 90, for example, Horizontal
// gives false, because the height lies across.
bool WidthLiesAlong(int Rotation, Qt::Orientation Along) { return (Along == Qt::Horizontal) != (Rotation % 180 != 0); }

TSnapTargets SnapTargets(QSizeF Label, const std::vector<QRectF>& Others, double Grid) {
  TSnapTargets targets;
  // Duplicate targets are kept as they are; Nearest takes the first of any that are equally near.
  targets.Across = {0, Label.width() / 2, Label.width()};
  targets.Down = {0, Label.height() / 2, Label.height()};
  for (const QRectF& f : Others) {
    targets.Across.insert(targets.Across.end(), {f.left(), f.center().x(), f.right()});
    targets.Down.insert(targets.Down.end(), {f.top(), f.center().y(), f.bottom()});
  }
  targets.Grid = Grid;
  return targets;
}

namespace {

// One axis of SnapMove: Edges of the moving box, the targets and grid of that axis.
double Nearest(std::initializer_list<double> Edges, const std::vector<double>& Targets, double Grid, double Reach,
               std::optional<double>& Guide) {
  // best holds a signed distance (target minus edge) and starts at Reach, so only something
  // strictly nearer than Reach is taken.
  double best = Reach;
  double move = 0;
  for (double edge : Edges) {
    for (double target : Targets)
      if (std::abs(target - edge) < std::abs(best)) best = target - edge, move = best, Guide = target;
    if (Grid > 0) {
      // The nearest grid line to this edge: with a grid of 5, an edge at 12 gives 10, a move of
      // -2.
      const double target = std::round(edge / Grid) * Grid;
      // A box's edge that is on the grid too wins: its guide is shown.
      if (std::abs(target - edge) < std::abs(best) - 1e-9) best = target - edge, move = best, Guide.reset();
    }
  }
  // If nothing came nearer than Reach, best is still Reach, so there is no move and no guide.
  if (std::abs(best) < Reach) return move;
  Guide.reset();
  return 0.0;
}

}  // namespace

TSnap SnapMove(const QRectF& Moving, const TSnapTargets& Targets, double Reach) {
  TSnap snap;
  snap.Move.setX(
      Nearest({Moving.left(), Moving.center().x(), Moving.right()}, Targets.Across, Targets.Grid, Reach, snap.GuideX));
  snap.Move.setY(
      Nearest({Moving.top(), Moving.center().y(), Moving.bottom()}, Targets.Down, Targets.Grid, Reach, snap.GuideY));
  return snap;
}

bool BoxPastTheEdge(QSizeF Label, const QRectF& Footprint) {
  // The whole footprint must lie within the label's rectangle, which has its corner at the origin.
  return !QRectF(QPointF(0, 0), Label).contains(Footprint);
}

bool LinePastTheEdge(QSizeF Label, QPointF A, QPointF B) {
  // Checking only the two ends is enough, because a segment between two points inside a rectangle
  // stays inside it.
  const auto on = [&Label](QPointF p) { return p.x() >= 0 && p.y() >= 0 && p.x() <= Label.width() && p.y() <= Label.height(); };
  return !on(A) || !on(B);
}

QPointF SnapToAxis(QPointF Fixed, QPointF P) {
  // With Fixed at (0,0), P (5,3) becomes (5,0) and P (2,7) becomes (0,7).
  if (std::abs(Fixed.x() - P.x()) >= std::abs(Fixed.y() - P.y())) P.setY(Fixed.y());
  else P.setX(Fixed.x());
  return P;
}
