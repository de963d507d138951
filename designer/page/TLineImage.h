// A straight line drawn on the label page: two ends in pixels of the page as laid
// out (between whole pixels after a nudge at a high zoom), drawn as a one-pixel
// line onto the page's canvas at its zoom. The page keeps its lines in a list,
// drives them with the mouse and saves them after the items.
#pragma once

#include "labelPrintRec.h"

#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <array>
#include <cstdint>

class TLineImage {
 public:
  // Canvas is the page's drawing canvas; it is not owned and must outlive the line.
  explicit TLineImage(QImage* Canvas);

  // Index 0 or 1 only: the end's previous place goes to FOldPoints, P takes its place.
  void SetPoint(int Index, QPointF P);
  // The end Index (0 or 1); any other index gives P back unchanged.
  QPointF GetPoint(int Index, QPointF P = {}) const;

  // Wipes the previous place in white, then draws the line in FPenColor. Each
  // segment runs from its first point towards the second, whose own pixel is not
  // drawn; a line whose ends coincide draws nothing.
  void Draw();
  // Draws the line in white.
  void Erase();

  // The four corners of the band a press must fall in: 3 pixels either side of
  // the line across its flatter axis, not reaching past its ends.
  QPolygonF HitBand() const;
  // Whether P (where the line is shown, FShift right of its ends) is inside the
  // band, counting its top and left edges in and its
  // bottom and right edges out, to the pixel. Kept in FHit.
  bool HitTest(QPointF P);
  // Whether P is within 3 pixels of an end (x - 3 <= P.x < x + 3, likewise y). A
  // grabbed first end becomes the second, so that the gesture always moves end 1.
  bool GrabEnd(QPointF P);

  QImage* FCanvas;
  // Colours as 65536 x blue + 256 x green + red: black 0, red 255, white 16777215.
  int32_t FPenColor = 0;
  int32_t FBrushColor = 0;
  uint8_t FBrushStyle = 0;  // solid
  bool FHit = false;
  std::array<QPointF, 2> FPoints{};
  std::array<QPointF, 2> FOldPoints{};
  // Canvas pixels a page pixel: the page's zoom, which it sets before drawing.
  double FZoom = 1;
  // Page pixels the line is shown (and pressed) right of its ends: where it
  // prints when the template places across on whole millimetres. Set by the page.
  double FShift = 0;
  // Where the line lay when its template was opened (labelPrintRec).
  TOpenedPlace FOpened;

 private:
  void Polyline(const std::array<QPointF, 2>& Points, int32_t PenColor, bool ClearBrush);
};
