/*
 * Paints each laid-out line of a text item into a grey image the size of the layout: first all
 * white, then black wherever a line's rendered glyph has a set dot.
 */
#include "TTextPicture.h"

#include "TRasterMeasure.h"
#include "TextRasterizer.h"

QImage TTextPicture::Draw(const TViewRec& Item, const TTextLayout& Layout, TRasterMeasure& Measure) {
  // Negative layout sizes become zero, which gives a null image that is returned at once.
  QImage picture(std::max(Layout.Width, 0), std::max(Layout.BlockHeight, 0), QImage::Format_Grayscale8);
  if (picture.isNull()) return picture;
  picture.fill(255);
  const std::string face = TTextLayout::Face(Item);
  const int style = Item.Bold ? TextRasterizer::kBold : 0;
  for (size_t k = 0; k < Layout.Lines.size(); ++k) {
    if (Layout.Lines[k].empty()) continue;
    // Each line by itself, as libtsclib draws a line: the block it may send
    // instead puts every dot in the same place.
    const TextRasterizer::Dots& line = Measure.Rasterizer().Render(face, Layout.Dots, 0, style, false, Layout.Lines[k]);
    // A line's top-left comes from the layout's left edge plus its per-line offset.
    const int x0 = Layout.Left + Layout.LineLeft(k), y0 = Layout.LineTop(k);
    for (int r = 0; r < line.height; ++r) {
      const int y = y0 + r;
      if (y < 0 || y >= picture.height()) continue;
      uchar* row = picture.scanLine(y);
      // The rendered dots run row by row, width bytes to a row, so row r starts at r times width.
      const uint8_t* dots = line.dots.data() + static_cast<size_t>(r) * line.width;
      for (int c = 0; c < line.width; ++c)
        if (dots[c] && x0 + c >= 0 && x0 + c < picture.width()) row[x0 + c] = 0;
    }
  }
  return picture;
}
