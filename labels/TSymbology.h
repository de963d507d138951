// The barcode symbologies a barcode item can be, one row each: what the user
// picks, the keys a template stores, the TSPL the printer is sent, how zint
// draws it for the page and the preview, and what values it carries. The
// barcode dialog, the print job, the TSPL renderer and the data-file check all
// read this one table, so a value is refused for the same reason everywhere and
// another symbology is one more row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TViewRec;

struct TSymbology {
  // How zint's modules become printer dots, so that every bar and space is a
  // whole number of dots.
  enum class TDrawing {
    Modules,     // every module Narrow dots (Code 128, EAN-13)
    NarrowWide,  // narrow elements Narrow dots, wide ones Wide dots (Code 39, Codabar)
    Matrix,      // square modules Narrow dots a side (QR code)
  };

  const char* CodeType;  // the value of the key CodeType; "" for Code 128, which writes no key
  const char* Name;      // what the user picks
  const char* Tspl;      // BARCODE's code type; "" for the QR code, which is its own command QRCODE
  const char* TsplWithCheck;  // BARCODE's code type with a check character; "" when there is none
  int Zint;                   // zint's symbology
  TDrawing Drawing;
  bool Ratio;      // takes WideRatio, the wide element against the narrow one
  bool Check;      // takes CheckDigit, a check character printed in the bars
  bool Levels;     // takes QrLevel, the error correction level
  bool Readable;   // can print its readable line (HaveCode)
  int32_t MaxNarrow;  // the widest narrow bar or module in dots; 0: no bound beyond 1 dot
  // Why Value (blanks trimmed off, not empty) cannot be carried, without the
  // value itself; "" when it can.
  std::string (*Refuse)(std::string_view Value, const TViewRec& Item);
  // The content the printer is sent for a value it carries (EAN-13: the 12
  // digits before the check digit, which the printer adds).
  std::string (*Sent)(std::string_view Value);
  // The start a running number counts from, and the value of each label from
  // what it counts (EAN-13: the 12 digits before the check digit, and each label
  // its own check digit). Null for the others: the value is counted as it is.
  std::string (*SerialStart)(std::string_view Start, std::string& Why);
  std::string (*Completed)(std::string_view Counted);

  // Code 128 first, then in the order the dialog lists them.
  static const std::vector<TSymbology>& All();
  // The row of a CodeType value, case aside ("" for Code 128); null when unknown.
  static const TSymbology* Find(std::string_view CodeType);
  // The row of a BARCODE code type ("39C" is Code 39 with its check character);
  // null for a type no row prints.
  static const TSymbology* FindTspl(std::string_view Type);
  static const TSymbology& Code128();
  static const TSymbology& QrCode();

  // The wide-to-narrow ratio in hundredths: 5:2 unless a template says otherwise,
  // within 2:1 to 3:1 as Code 39 and Codabar readers expect.
  static constexpr int32_t kDefaultWideRatio = 250;
  static constexpr int32_t kMinWideRatio = 200;
  static constexpr int32_t kMaxWideRatio = 300;

  // Why a barcode item's own settings cannot print (an unknown CodeType, a ratio
  // or level out of range, a bar too narrow or wide), without its name; "" when
  // they can.
  static std::string Refused(const TViewRec& Item);
  // Why Item cannot carry Value (blanks trimmed off, not empty): the reason and
  // the value as a message shows it; "" when it can. Of the item's settings only
  // its symbology (an unknown one carries nothing) and the QR code's level count
  // here; Refused says the rest.
  static std::string CannotCarry(const TViewRec& Item, std::string_view Value);

  // The BARCODE code type Item is sent with ("39C" when it asks for a check
  // character).
  static std::string TsplType(const TViewRec& Item);
  // The wide element in dots: BarWidth times the ratio, to whole dots, for
  // Code 39 and Codabar; BarWidth for the others.
  static int32_t Wide(const TViewRec& Item);
  // The QR code's level: L, M, Q or H (M when the template says none).
  static char Level(const TViewRec& Item);
  // The most bytes a QR code of Level holds (version 40, byte mode).
  static int32_t QrCapacity(char Level);

  // An EAN-13's check digit for its first 12 digits.
  static char Ean13CheckDigit(std::string_view TwelveDigits);
};
