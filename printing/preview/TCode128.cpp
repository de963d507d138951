/*
 * Encodes Code 128 content with zint and turns zint's RGB raster into a black-on-white grey image.
 * Call Encode, then Draw, then Image, because Image reads the bitmap that Draw fills.
 */
#include "TCode128.h"

#include <zint.h>

#include <stdexcept>

TCode128::TCode128() : FSymbol(ZBarcode_Create(), ZBarcode_Delete) {
  if (!FSymbol) throw std::bad_alloc();
}

TCode128::~TCode128() = default;

bool TCode128::Encode(std::string_view Content, int Narrow, int Height, bool Readable) {
  // Clearing drops the previous encoding and bitmap, so one object can be reused.
  ZBarcode_Clear(FSymbol.get());
  zint_symbol* s = FSymbol.get();
  s->symbology = BARCODE_CODE128;
  // The bytes as they are: the printer encodes what it is sent.
  s->input_mode = DATA_MODE;
  s->output_options = BARCODE_NO_QUIET_ZONES;
  // zint's raster draws a module as 2 x scale pixels and measures height in modules.
  s->scale = static_cast<float>(Narrow) / 2.0f;
  // Height is given in modules, so 100 dots at Narrow 2 becomes 50 modules.
  s->height = static_cast<float>(Height) / static_cast<float>(Narrow);
  s->show_hrt = Readable ? 1 : 0;
  // Kept for BarsWidth, which multiplies modules by dots: 70 modules at 2 dots gives 140 dots.
  FNarrow = Narrow;
  const auto* data = reinterpret_cast<const unsigned char*>(Content.data());
  // zint codes below ZINT_ERROR mean success or only a warning.
  return ZBarcode_Encode(s, data, static_cast<int>(Content.size())) < ZINT_ERROR;
}

long TCode128::BarsWidth() const { return static_cast<long>(FSymbol->width) * FNarrow; }

bool TCode128::Draw() { return ZBarcode_Buffer(FSymbol.get(), 0) < ZINT_ERROR; }

const unsigned char* TCode128::Bitmap() const { return FSymbol->bitmap; }
long TCode128::Width() const { return FSymbol->bitmap_width; }
long TCode128::Height() const { return FSymbol->bitmap_height; }

QImage TCode128::Image() const {
  const long w = Width(), h = Height();
  // A null image comes back when there is no bitmap yet, for example if Draw was not called or
  // failed.
  if (!Bitmap() || w <= 0 || h <= 0) return {};
  QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_Grayscale8);
  const unsigned char* rgb = Bitmap();
  for (long y = 0; y < h; ++y) {
    uchar* row = image.scanLine(static_cast<int>(y));
    // Each pixel is three bytes, and the first one alone decides it: below 128 is black.
    for (long x = 0; x < w; ++x, rgb += 3) row[x] = rgb[0] < 128 ? 0 : 255;
  }
  return image;
}

std::string TCode128::Error() const { return FSymbol->errtxt; }
