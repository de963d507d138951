// A Code 128 barcode as a TSC printer draws BARCODE "128": TBarcode of the Code
// 128 row, under the name the designer's barcode items still draw through.
#pragma once

#include "TBarcode.h"

class TCode128 : public TBarcode {
 public:
  // Encodes Content, the bytes the printer gets, at Narrow dots a module and
  // Height dots high, the readable line under the bars when asked.
  bool Encode(std::string_view Content, int Narrow, int Height, bool Readable) {
    TSymbol how;
    how.Narrow = Narrow;
    how.Wide = Narrow;
    how.Height = Height;
    how.Readable = Readable;
    return TBarcode::Encode(Content, how);
  }
  // The drawing as a Grayscale8 image, black bars on white.
  QImage Image() const { return TBarcode::Image(); }
};
