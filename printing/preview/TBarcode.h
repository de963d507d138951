// A barcode as a TSC printer draws BARCODE or QRCODE, in printer dots: zint
// encodes the content by the symbology's row of TSymbology, and every bar, space
// and module is a whole number of dots. Code 128 and EAN-13 take Narrow dots a
// module; Code 39 and Codabar Narrow dots a narrow element and Wide dots a wide
// one; a QR code Narrow dots a module side. No quiet zone; the readable line,
// when asked, lies under the bars. The print preview and the designer's barcode
// items both draw through it, so the page shows what the preview shows.
#pragma once

#include "TSymbology.h"

#include <QImage>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct zint_symbol;

class TBarcode {
 public:
  // What the printer is told besides the content.
  struct TSymbol {
    const TSymbology* Symbology = &TSymbology::Code128();
    int Narrow = 1;  // narrow bar, module or QR module side, in dots
    int Wide = 1;    // wide element in dots (Code 39, Codabar)
    int Height = 1;  // the bars' height in dots (a QR code is as high as it is wide)
    bool Readable = false;
    bool Check = false;  // Code 39's check character
    char Level = 'M';    // the QR code's error correction level
  };

  TBarcode();
  ~TBarcode();
  TBarcode(const TBarcode&) = delete;
  TBarcode& operator=(const TBarcode&) = delete;

  // Encodes Content, the bytes the printer gets. False, with Error(), when zint
  // cannot (a value its symbology does not carry, too long, or none).
  bool Encode(std::string_view Content, const TSymbol& Symbol);
  // Across the bars (a QR code's side) and along them, in dots, once encoded:
  // known before anything is drawn, so a caller can refuse a barcode too big to
  // draw.
  long BarsWidth() const;
  long BarsHeight() const;
  // Draws what Encode took: false, with Error(), when zint cannot.
  bool Draw();
  // The drawing after Draw, as a Grayscale8 image: black (0) bars on white (255),
  // the readable line, when drawn, under the bars.
  const QImage& Image() const { return FImage; }

  std::string Error() const;

 private:
  // The encoded row's runs of modules, bars and spaces in turn from a bar.
  std::vector<int> Runs() const;

  std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> FSymbol;
  TSymbol FHow;
  QImage FImage;
};
