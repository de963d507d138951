// A text item as the printer prints it, in printer dots and upright: each line of
// its layout where the layout puts it, in the glyphs libtsclib draws. The
// designer shows this, scaled to its zoom and turned with the item; the tests
// compare printed labels with it.
#pragma once

#include "TTextLayout.h"

#include <QImage>

class TRasterMeasure;

class TTextPicture {
 public:
  // Layout.Width x Layout.BlockHeight dots, black on white (8-bit grey); what a
  // line too wide for the item has past its edges is cut off.
  static QImage Draw(const TViewRec& Item, const TTextLayout& Layout, TRasterMeasure& Measure);
};
