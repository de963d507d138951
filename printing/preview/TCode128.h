// A Code 128 barcode as a TSC printer draws BARCODE "128": zint encodes the content
// and draws bars of Narrow dots a module over Height dots, with the readable line
// under them when asked and no quiet zone. The print preview and the designer's
// barcode items both draw through it, so the page shows what the preview shows.
#pragma once

#include <QImage>

#include <memory>
#include <string>
#include <string_view>

struct zint_symbol;

class TCode128 {
 public:
  TCode128();
  ~TCode128();
  TCode128(const TCode128&) = delete;
  TCode128& operator=(const TCode128&) = delete;

  // Encodes Content, the bytes the printer gets. False, with Error(), when zint
  // cannot (a content too long, or none).
  bool Encode(std::string_view Content, int Narrow, int Height, bool Readable);
  // The bars' width in dots once encoded: modules x narrow. Known before anything
  // is drawn, so a caller can refuse a barcode too big to draw.
  long BarsWidth() const;
  // Draws what Encode took: false, with Error(), when zint cannot.
  bool Draw();
  // zint's bitmap after Draw: three bytes a dot (RGB), Width() x Height() dots;
  // the readable line, when drawn, lies under the bars.
  const unsigned char* Bitmap() const;
  long Width() const;
  long Height() const;
  // The drawing as a Grayscale8 image, black bars on white.
  QImage Image() const;

  std::string Error() const;

 private:
  std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> FSymbol;
  int FNarrow = 1;
};
