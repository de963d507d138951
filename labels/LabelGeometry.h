// The arithmetic the label page does on its boxes and lines, apart from any
// widget: turning a box about its corner, lining boxes up, spacing them evenly,
// sizing them alike, snapping a moving box to a grid and to other boxes' edges and
// centres, and telling what lies past the label's edge. Every length is in one
// unit, whichever the caller measures in (the page's pixels as laid out).
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <Qt>

#include <array>
#include <optional>
#include <vector>

// An offset from a box's corner as it lies on the label once the box is turned
// by Rotation degrees: counter-clockwise, as the printer turns it, with y growing
// downwards, so a quarter turn takes (u, v) to (v, -u). Any angle but a quarter
// turn leaves it unturned.
QPointF Turned(QPointF Offset, int Rotation);
QPointF Unturned(QPointF Offset, int Rotation);

// Where Content (measured from the box's corner, unturned) lies on the label
// when the box, its corner at Corner, is turned by Rotation.
QRectF TurnedFootprint(QPointF Corner, const QRectF& Content, int Rotation);

// The span of a line between its two ends.
QRectF LineSpan(QPointF A, QPointF B);

enum class TAlign { Left, Right, Top, Bottom, CentreAcross, CentreDown };
// How far each of Spans moves to line up How with the bounds of them all.
std::vector<QPointF> AlignMoves(const std::vector<QRectF>& Spans, TAlign How);

// How far each of Spans moves so that, along Along, the gaps between them are
// all the same: in the order of their centres, the first and the last stay. No
// move at all (every one zero) for fewer than three.
std::vector<QPointF> DistributeMoves(const std::vector<QRectF>& Spans, Qt::Orientation Along);

// Which side of a box turned by Rotation lies along Along once it is drawn: its
// width (true) or its height.
bool WidthLiesAlong(int Rotation, Qt::Orientation Along);

// What a drag may snap to: lines across (x) and down (y), with where they come
// from, and a grid of Grid (0: none) from the origin.
struct TSnapTargets {
  std::vector<double> Across, Down;
  double Grid = 0;
};
// The label's edges and centre, and the edges and centres of Others.
TSnapTargets SnapTargets(QSizeF Label, const std::vector<QRectF>& Others, double Grid);

// The smallest move, across and down each, that puts the left edge, the centre or
// the right edge of Moving (its top, centre or bottom) on a target or a grid line,
// when one lies closer than Reach; and the target it snapped to when that is an
// edge or centre rather than the grid (a guide shows it). A target at the same
// distance as a grid line wins.
struct TSnap {
  QPointF Move;
  std::optional<double> GuideX, GuideY;
};
TSnap SnapMove(const QRectF& Moving, const TSnapTargets& Targets, double Reach);

// Whether a box, or a line, reaches past a label of Label's size (a line may end
// on its edge).
bool BoxPastTheEdge(QSizeF Label, const QRectF& Footprint);
bool LinePastTheEdge(QSizeF Label, QPointF A, QPointF B);

// P moved onto the horizontal or vertical through Fixed, whichever axis P moved
// more along (horizontal on an exact diagonal).
QPointF SnapToAxis(QPointF Fixed, QPointF P);
