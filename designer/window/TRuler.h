// A ruler in millimetres along the top or the left of the label page: a tick a
// millimetre (fewer when the page is shown small), a number every ten, and a mark
// where the mouse is. It follows the page as it scrolls and zooms.
#pragma once

#include <QWidget>

#include <cmath>

class TRuler : public QWidget {
 public:
  TRuler(Qt::Orientation Orientation, QWidget* Parent);

  // The page's 0 mm lies Origin pixels from the ruler's start, and a millimetre
  // is PixelsPerMm pixels long; none when PixelsPerMm is 0 (no page).
  void SetScale(double Origin, double PixelsPerMm);
  // The mouse at Mm millimetres; NaN takes the mark away.
  void SetMarker(double Mm);

  static constexpr int kThickness = 22;

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  Qt::Orientation FOrientation;
  double FOrigin = 0, FPixelsPerMm = 0;
  double FMarker = std::nan("");
};
