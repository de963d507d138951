#include "TLineImage.h"

#include <QPainter>
#include <QRegion>
#include <cmath>

namespace {

constexpr int32_t kWhite = 16777215;
// Half the width of the band a press must hit, and of the box around each end.
constexpr int kReach = 3;

QColor ColourOf(int32_t Value) { return QColor(Value & 0xFF, (Value >> 8) & 0xFF, (Value >> 16) & 0xFF); }

bool InEndBox(QPointF End, QPointF P) {
  return End.x() - kReach <= P.x() && P.x() < End.x() + kReach && End.y() - kReach <= P.y() && P.y() < End.y() + kReach;
}

}  // namespace

TLineImage::TLineImage(QImage* Canvas) : FCanvas(Canvas) {}

void TLineImage::SetPoint(int Index, QPointF P) {
  if (Index != 0 && Index != 1) return;
  FOldPoints[Index] = FPoints[Index];
  FPoints[Index] = P;
}

QPointF TLineImage::GetPoint(int Index, QPointF P) const { return Index == 0 || Index == 1 ? FPoints[Index] : P; }

void TLineImage::Polyline(const std::array<QPointF, 2>& Points, int32_t PenColor, bool ClearBrush) {
  if (!FCanvas || FCanvas->isNull()) return;
  QPainter painter(FCanvas);
  // A cosmetic one-pixel pen with flat ends draws from the first point up to, but
  // not including, the second.
  QPen pen(ColourOf(PenColor), 0);
  pen.setCapStyle(Qt::FlatCap);
  painter.setPen(pen);
  painter.setBrush(ClearBrush ? QBrush(Qt::NoBrush) : QBrush(ColourOf(FBrushColor), FBrushStyle == 0 ? Qt::SolidPattern
                                                                                                       : Qt::NoBrush));
  // Whole canvas pixels, from the first towards the second: the line of the page
  // at its zoom.
  const QPointF shift(FShift, 0);
  const QPoint ends[2] = {((Points[0] + shift) * FZoom).toPoint(), ((Points[1] + shift) * FZoom).toPoint()};
  painter.drawPolyline(ends, 2);
}

void TLineImage::Draw() {
  Polyline(FOldPoints, kWhite, true);
  Polyline(FPoints, FPenColor, false);
}

void TLineImage::Erase() { Polyline(FPoints, kWhite, true); }

QPolygonF TLineImage::HitBand() const {
  const QPointF p0 = FPoints[0], p1 = FPoints[1];
  const double slope = p1.x() == p0.x() ? 100.0 : static_cast<double>(p1.y() - p0.y()) / (p1.x() - p0.x());
  if (std::fabs(slope) <= 1)
    return QPolygonF({QPointF(p0.x(), p0.y() - kReach), QPointF(p0.x(), p0.y() + kReach),
                      QPointF(p1.x(), p1.y() + kReach), QPointF(p1.x(), p1.y() - kReach)});
  return QPolygonF({QPointF(p0.x() - kReach, p0.y()), QPointF(p0.x() + kReach, p0.y()),
                    QPointF(p1.x() + kReach, p1.y()), QPointF(p1.x() - kReach, p1.y())});
}

bool TLineImage::HitTest(QPointF P) {
  P.rx() -= FShift;
  // A polygon region counts its top and left edges in and its bottom and right
  // edges out, as the press rules want; a line whose ends coincide has no area.
  // A point between pixels (a press at a high zoom) is the pixel it lies in.
  FHit = QRegion(HitBand().toPolygon(), Qt::WindingFill)
             .contains(QPoint(static_cast<int>(std::floor(P.x())), static_cast<int>(std::floor(P.y()))));
  return FHit;
}

bool TLineImage::GrabEnd(QPointF P) {
  P.rx() -= FShift;
  if (InEndBox(FPoints[0], P)) {
    FOldPoints = {FPoints[1], FPoints[0]};
    FPoints = {FPoints[1], FPoints[0]};
    return true;
  }
  return InEndBox(FPoints[1], P);
}
