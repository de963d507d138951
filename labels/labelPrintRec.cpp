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

int32_t DotsToPixels(int32_t dots, int32_t pdotmm, int32_t pagePixels, int32_t labelmm) {
  if (pdotmm == 0 || labelmm == 0) return 0;
  return Round(static_cast<double>(dots) / pdotmm * pagePixels / labelmm);
}

void FillDpi(TLabelRec& rec) {
  if (rec.PDotMM == 8) rec.Dpi1 = rec.Dpi2 = 200;
  else if (rec.PDotMM == 12) rec.Dpi1 = rec.Dpi2 = 300;
}
