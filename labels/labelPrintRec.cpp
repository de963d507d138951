#include "labelPrintRec.h"

#include <cfenv>
#include <cmath>
#include <limits>

int32_t Round(double value) {
  if (std::isnan(value)) return 0;
  // nearbyint rounds in the current mode, which is to nearest with halves to even.
  double r = std::nearbyint(value);
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

TPixelRect ItemToPixels(const TViewRec& view, double scale) {
  const auto px = [scale](double mm) { return static_cast<double>(Round(mm * scale)); };
  return {px(view.Leftmm), px(view.Topmm), px(view.Rightmm - view.Leftmm), px(view.Bottommm - view.Topmm)};
}

TPixelLine LineToPixels(const TViewRec& view, double scale) {
  const auto px = [scale](double mm) { return static_cast<double>(Round(mm * scale)); };
  return {px(view.Leftmm), px(view.Topmm), px(view.Rightmm), px(view.Bottommm)};
}

void ItemFromPixels(TViewRec& view, const TPixelRect& box, double scale) {
  view.Topmm = box.Top / scale;
  view.Leftmm = box.Left / scale;
  view.Rightmm = (box.Left + box.Width) / scale;
  view.Bottommm = (box.Top + box.Height) / scale;
}

void LineFromPixels(TViewRec& view, const TPixelLine& line, double scale) {
  view.Leftmm = line.X1 / scale;
  view.Topmm = line.Y1 / scale;
  view.Rightmm = line.X2 / scale;
  view.Bottommm = line.Y2 / scale;
}

TOpenedPlace OpenedItem(const TViewRec& view, const TPixelRect& box, double scale) {
  return {scale, view.Leftmm, view.Topmm, view.Rightmm, view.Bottommm,
          {box.Left, box.Top, box.Left + box.Width, box.Top + box.Height}};
}

TOpenedPlace OpenedLine(const TViewRec& view, const TPixelLine& line, double scale) {
  return {scale, view.Leftmm, view.Topmm, view.Rightmm, view.Bottommm, line};
}

namespace {

// The opened value whose pixel `pixel` is, of the two of its axis; else the pixel
// in millimetres.
double Kept(double pixel, double scale, const TOpenedPlace& opened, double firstPixel, double firstMm,
            double secondPixel, double secondMm) {
  if (opened.Scale == scale && scale != 0) {
    if (pixel == firstPixel) return firstMm;
    if (pixel == secondPixel) return secondMm;
  }
  return pixel / scale;
}

}  // namespace

void ItemFromPixels(TViewRec& view, const TPixelRect& box, double scale, const TOpenedPlace& o) {
  const TPixelLine& p = o.Pixels;
  // An item's edges keep their own values: a box moved onto where its other edge
  // was is not that edge.
  view.Leftmm = Kept(box.Left, scale, o, p.X1, o.Leftmm, p.X1, o.Leftmm);
  view.Topmm = Kept(box.Top, scale, o, p.Y1, o.Topmm, p.Y1, o.Topmm);
  view.Rightmm = Kept(box.Left + box.Width, scale, o, p.X2, o.Rightmm, p.X2, o.Rightmm);
  view.Bottommm = Kept(box.Top + box.Height, scale, o, p.Y2, o.Bottommm, p.Y2, o.Bottommm);
}

void LineFromPixels(TViewRec& view, const TPixelLine& line, double scale, const TOpenedPlace& o) {
  const TPixelLine& p = o.Pixels;
  // A line's ends change places when the first is grabbed: either end's value.
  view.Leftmm = Kept(line.X1, scale, o, p.X1, o.Leftmm, p.X2, o.Rightmm);
  view.Topmm = Kept(line.Y1, scale, o, p.Y1, o.Topmm, p.Y2, o.Bottommm);
  view.Rightmm = Kept(line.X2, scale, o, p.X2, o.Rightmm, p.X1, o.Leftmm);
  view.Bottommm = Kept(line.Y2, scale, o, p.Y2, o.Bottommm, p.Y1, o.Topmm);
}

int32_t DotsToPixels(int32_t dots, int32_t pdotmm, int32_t pagePixels, int32_t labelmm) {
  if (pdotmm == 0 || labelmm == 0) return 0;
  return Round(static_cast<double>(dots) / pdotmm * pagePixels / labelmm);
}

void FillDpi(TLabelRec& rec) {
  if (rec.PDotMM == 8) rec.Dpi1 = rec.Dpi2 = 200;
  else if (rec.PDotMM == 12) rec.Dpi1 = rec.Dpi2 = 300;
}
