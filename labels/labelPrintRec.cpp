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

struct TPair {
  double First, Second;
};

// One axis of an item (its two edges) or of a line (its two ends), in
// millimetres from Pixels: each that lies, at the scale of the opening, where an
// opened value lay keeps that value (a line's either value, as its ends change
// places when the first is grabbed); when only one does, the other is placed from
// it by the pixels between them, so a size typed or dragged is saved as that size.
TPair Axis(TPair Pixels, double Scale, const TOpenedPlace& Opened, TPair OpenedPixels, TPair OpenedMm, bool EitherEnd) {
  const bool sameScale = Opened.Scale == Scale && Scale != 0;
  const auto kept = [&](double Pixel, double SamePixel, double SameMm, double OtherPixel, double OtherMm,
                        double& Mm) {
    if (!sameScale) return false;
    if (Pixel == SamePixel) return Mm = SameMm, true;
    if (EitherEnd && Pixel == OtherPixel) return Mm = OtherMm, true;
    return false;
  };
  TPair mm{Pixels.First / Scale, Pixels.Second / Scale};
  const bool first = kept(Pixels.First, OpenedPixels.First, OpenedMm.First, OpenedPixels.Second, OpenedMm.Second, mm.First);
  const bool second =
      kept(Pixels.Second, OpenedPixels.Second, OpenedMm.Second, OpenedPixels.First, OpenedMm.First, mm.Second);
  const double between = (Pixels.Second - Pixels.First) / Scale;
  if (first && !second) mm.Second = mm.First + between;
  if (second && !first) mm.First = mm.Second - between;
  return mm;
}

}  // namespace

void ItemFromPixels(TViewRec& view, const TPixelRect& box, double scale, const TOpenedPlace& o) {
  const TPixelLine& p = o.Pixels;
  const TPair across = Axis({box.Left, box.Left + box.Width}, scale, o, {p.X1, p.X2}, {o.Leftmm, o.Rightmm}, false);
  const TPair down = Axis({box.Top, box.Top + box.Height}, scale, o, {p.Y1, p.Y2}, {o.Topmm, o.Bottommm}, false);
  view.Leftmm = across.First, view.Rightmm = across.Second;
  view.Topmm = down.First, view.Bottommm = down.Second;
}

void LineFromPixels(TViewRec& view, const TPixelLine& line, double scale, const TOpenedPlace& o) {
  const TPixelLine& p = o.Pixels;
  const TPair across = Axis({line.X1, line.X2}, scale, o, {p.X1, p.X2}, {o.Leftmm, o.Rightmm}, true);
  const TPair down = Axis({line.Y1, line.Y2}, scale, o, {p.Y1, p.Y2}, {o.Topmm, o.Bottommm}, true);
  view.Leftmm = across.First, view.Rightmm = across.Second;
  view.Topmm = down.First, view.Bottommm = down.Second;
}

int32_t DotsToPixels(int32_t dots, int32_t pdotmm, int32_t pagePixels, int32_t labelmm) {
  if (pdotmm == 0 || labelmm == 0) return 0;
  return Round(static_cast<double>(dots) / pdotmm * pagePixels / labelmm);
}

void FillDpi(TLabelRec& rec) {
  if (rec.PDotMM == 8) rec.Dpi1 = rec.Dpi2 = 200;
  else if (rec.PDotMM == 12) rec.Dpi1 = rec.Dpi2 = 300;
}
