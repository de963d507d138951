#include "TBarcode.h"

#include <zint.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

using D = TSymbology::TDrawing;

bool Module(const zint_symbol* s, int row, int column) {
  return (s->encoded_data[row][column >> 3] >> (column & 7)) & 1;
}

int QrLevel(char level) {
  switch (level) {
    case 'L': return 1;
    case 'Q': return 3;
    case 'H': return 4;
    default: return 2;
  }
}

}  // namespace

TBarcode::TBarcode() : FSymbol(ZBarcode_Create(), ZBarcode_Delete) {
  if (!FSymbol) throw std::bad_alloc();
}

TBarcode::~TBarcode() = default;

bool TBarcode::Encode(std::string_view Content, const TSymbol& Symbol) {
  ZBarcode_Clear(FSymbol.get());
  FImage = QImage();
  FHow = Symbol;
  zint_symbol* s = FSymbol.get();
  s->symbology = Symbol.Symbology->Zint;
  // The bytes as they are: the printer encodes what it is sent (a QR code's
  // UTF-8 text too).
  s->input_mode = DATA_MODE;
  s->output_options = BARCODE_NO_QUIET_ZONES;
  // zint's raster draws a module as 2 x scale pixels and measures height in
  // modules; Code 39's and Codabar's wide elements are widened after it draws.
  s->scale = static_cast<float>(Symbol.Narrow) / 2.0f;
  s->height = static_cast<float>(Symbol.Height) / static_cast<float>(Symbol.Narrow);
  s->show_hrt = Symbol.Readable && Symbol.Symbology->Readable ? 1 : 0;
  if (Symbol.Symbology->Check) s->option_2 = Symbol.Check ? 1 : 0;
  if (Symbol.Symbology->Levels) s->option_1 = QrLevel(Symbol.Level);
  const auto* data = reinterpret_cast<const unsigned char*>(Content.data());
  return ZBarcode_Encode(s, data, static_cast<int>(Content.size())) < ZINT_ERROR;
}

std::vector<int> TBarcode::Runs() const {
  std::vector<int> runs;
  const zint_symbol* s = FSymbol.get();
  for (int column = 0; column < s->width; ++column) {
    if (column > 0 && Module(s, 0, column) == Module(s, 0, column - 1)) ++runs.back();
    else runs.push_back(1);
  }
  return runs;
}

long TBarcode::BarsWidth() const {
  const zint_symbol* s = FSymbol.get();
  if (FHow.Symbology->Drawing != D::NarrowWide) return static_cast<long>(s->width) * FHow.Narrow;
  // zint draws a wide element two modules wide.
  long width = 0;
  for (int run : Runs()) width += run == 1 ? FHow.Narrow : FHow.Wide;
  return width;
}

long TBarcode::BarsHeight() const {
  if (FHow.Symbology->Drawing == D::Matrix) return static_cast<long>(FSymbol->rows) * FHow.Narrow;
  return FHow.Height;
}

bool TBarcode::Draw() {
  zint_symbol* s = FSymbol.get();
  if (ZBarcode_Buffer(s, 0) >= ZINT_ERROR) return false;
  const long bw = s->bitmap_width, bh = s->bitmap_height;
  if (!s->bitmap || bw <= 0 || bh <= 0) return false;
  const auto dark = [&](long x, long y) { return s->bitmap[(y * bw + x) * 3] < 128; };

  if (FHow.Symbology->Drawing != D::NarrowWide) {
    FImage = QImage(static_cast<int>(bw), static_cast<int>(bh), QImage::Format_Grayscale8);
    if (FImage.isNull()) return false;
    for (long y = 0; y < bh; ++y) {
      uchar* row = FImage.scanLine(static_cast<int>(y));
      for (long x = 0; x < bw; ++x) row[x] = dark(x, y) ? 0 : 255;
    }
    return true;
  }

  // The bars again at the printer's widths; the rows under them (the readable
  // line) as zint drew them, centred under the wider bars.
  const long width = BarsWidth();
  FImage = QImage(static_cast<int>(width), static_cast<int>(bh), QImage::Format_Grayscale8);
  if (FImage.isNull()) return false;
  FImage.fill(255);
  long barRows = 1;
  while (barRows < bh && std::memcmp(s->bitmap, s->bitmap + barRows * bw * 3, static_cast<size_t>(bw) * 3) == 0)
    ++barRows;
  const std::vector<int> runs = Runs();
  for (long y = 0; y < barRows; ++y) {
    uchar* row = FImage.scanLine(static_cast<int>(y));
    long x = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
      const long w = runs[i] == 1 ? FHow.Narrow : FHow.Wide;
      if (i % 2 == 0) std::fill(row + x, row + x + w, uchar{0});
      x += w;
    }
  }
  const long shift = (width - bw) / 2;
  for (long y = barRows; y < bh; ++y) {
    uchar* row = FImage.scanLine(static_cast<int>(y));
    for (long x = std::max(0L, -shift); x < bw && x + shift < width; ++x)
      if (dark(x, y)) row[x + shift] = 0;
  }
  return true;
}

std::string TBarcode::Error() const { return FSymbol->errtxt; }
