/*
 * Draws a millimetre ruler strip from the pixel offset of 0 mm and the pixels per millimetre, plus
 * an optional red marker, where NaN means none. SetScale repaints only on a change, and the tick
 * spacing and numbering follow from the scale.
 */
#include "TRuler.h"

#include <QPainter>

TRuler::TRuler(Qt::Orientation Orientation, QWidget* Parent) : QWidget(Parent), FOrientation(Orientation) {
  if (Orientation == Qt::Horizontal) setFixedHeight(kThickness);
  else setFixedWidth(kThickness);
  setAutoFillBackground(true);
  setPalette(QPalette(Qt::black, QColor(0xF4, 0xF4, 0xF4)));
}

void TRuler::SetScale(double Origin, double PixelsPerMm) {
  if (Origin == FOrigin && PixelsPerMm == FPixelsPerMm) return;
  FOrigin = Origin, FPixelsPerMm = PixelsPerMm;
  update();
}

void TRuler::SetMarker(double Mm) {
  if (std::isnan(Mm) && std::isnan(FMarker)) return;
  FMarker = Mm;
  update();
}

void TRuler::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool across = FOrientation == Qt::Horizontal;
  const int length = across ? width() : height();
  painter.setPen(QColor(0x90, 0x90, 0x90));
  if (across) painter.drawLine(0, height() - 1, width(), height() - 1);
  else painter.drawLine(width() - 1, 0, width() - 1, height());
  // A scale of zero or less, as with no page, leaves only the edge line.
  if (FPixelsPerMm <= 0) return;
  // A tick at least 4 pixels from the next: every millimetre, or every 5 or 10.
  const int step = FPixelsPerMm >= 4 ? 1 : FPixelsPerMm * 5 >= 4 ? 5 : 10;
  // At 3 px/mm there is a tick every millimetre and a number every 10 mm (30 ≥ 24); at 0.5 px/mm a
  // tick every 10 mm and a number every 50 mm (25 ≥ 24).
  const int numbered = FPixelsPerMm * 10 >= 24 ? 10 : FPixelsPerMm * 50 >= 24 ? 50 : 100;
  QFont small = font();
  small.setPixelSize(9);
  painter.setFont(small);
  painter.setPen(QColor(0x40, 0x40, 0x40));
  // Starts at the step multiple at or before pixel 0, so millimetres left of the origin get ticks
  // as well.
  const int first = static_cast<int>(std::floor(-FOrigin / FPixelsPerMm / step)) * step;
  for (int mm = first;; mm += step) {
    const int at = static_cast<int>(std::lround(FOrigin + mm * FPixelsPerMm));
    if (at > length) break;
    if (at < 0) continue;
    // Numbered ticks span almost the whole thickness, every fifth millimetre gets 8 px, and the
    // others get 4 px.
    const int tick = mm % numbered == 0 ? kThickness - 2 : mm % 5 == 0 ? 8 : 4;
    if (across) painter.drawLine(at, kThickness - 1 - tick, at, kThickness - 1);
    else painter.drawLine(kThickness - 1 - tick, at, kThickness - 1, at);
    if (mm % numbered == 0) {
      const QString number = QString::number(mm);
      if (across) painter.drawText(at + 2, 10, number);
      else
        for (qsizetype i = 0; i < number.size(); ++i) painter.drawText(2, at + 10 + 9 * static_cast<int>(i), number.mid(i, 1));
    }
  }
  if (!std::isnan(FMarker)) {
    const int at = static_cast<int>(std::lround(FOrigin + FMarker * FPixelsPerMm));
    painter.setPen(Qt::red);
    if (across) painter.drawLine(at, 0, at, kThickness - 1);
    else painter.drawLine(0, at, kThickness - 1, at);
  }
}
