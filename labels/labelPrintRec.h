// The records of a label template and the conversions between millimetres,
// screen pixels and printer dots that the editor, the settings file and the
// print job share.
#pragma once

#include "TSymbology.h"

#include <cstdint>
#include <string>
#include <vector>

// One item (barcode, text, picture) or drawn line of a label. For an item the
// coordinates are its box on the unrotated label; for a line its two ends, in the
// order drawn (Rightmm may be below Leftmm).
struct TViewRec {
  double Topmm = 0;
  double Leftmm = 0;
  double Rightmm = 0;
  double Bottommm = 0;
  std::string ViewType;  // "TCodeView", "TTextView", "TPicView" or "TLineImage"
  std::string Name;
  std::string PicFile;  // picture items: Name + ".Bmp"
  int32_t FontSize = 0;
  int32_t BarWidth = 0;
  int32_t Rotation = 0;
  bool HaveCode = false;
  std::string Value;
  std::string ValueCopy;  // a copy of Value made when a template is read; not stored
  // Barcode items of another symbology than Code 128 (TSymbology), stored only
  // when they are used, so a template without them is written as it always was.
  std::string CodeType;  // "39", "CODA", "EAN13" or "QR"; empty for Code 128
  int32_t WideRatio = TSymbology::kDefaultWideRatio;  // Code 39 and Codabar: the wide element against the narrow, in hundredths
  bool CheckDigit = false;  // Code 39: a check character in the bars
  std::string QrLevel;      // QR code: "L", "Q" or "H"; empty for M

  // Text items only, each stored only when it is not at its default, so a
  // template that uses none of them is written as before.
  bool LineBreaks = false;  // Value is stored with "\n" for a line break and "\\" for "\"
  std::string Align;        // "" as wide as its text; "L", "C" or "R" within a width of its own
  bool FitWidth = false;    // shrinks, a point at a time down to kMinFitPoints, until every line fits
  std::string FontName;     // "" for 宋体
  bool Bold = false;
  std::string CallNumber;   // "" or a scheme of TCallNumber: "CLC", "DDC", "LC", "RE:" and an expression

  bool operator==(const TViewRec&) const = default;
};

// The smallest size shrinking to fit goes down to, in points.
inline constexpr int32_t kMinFitPoints = 4;

// Whether a text item has a width of its own (Rightmm - Leftmm) that its lines
// are aligned in, rather than being as wide as its text.
inline bool HasOwnWidth(const TViewRec& v) { return !v.Align.empty() || v.FitWidth; }

// A barcode item's symbology and the settings it takes, as the designer carries
// them between the item, its dialog, its history and the clipboard.
struct TBarcodeKeys {
  std::string CodeType;  // as TViewRec's
  int32_t WideRatio = TSymbology::kDefaultWideRatio;
  bool CheckDigit = false;
  std::string QrLevel;

  static TBarcodeKeys Of(const TViewRec& v) { return {v.CodeType, v.WideRatio, v.CheckDigit, v.QrLevel}; }
  void Into(TViewRec& v) const {
    v.CodeType = CodeType, v.WideRatio = WideRatio, v.CheckDigit = CheckDigit, v.QrLevel = QrLevel;
  }
  bool operator==(const TBarcodeKeys&) const = default;
};

// The paper, the label and the label's items. All lengths in whole millimetres.
struct TLabelRec {
  int32_t PageWidth = 0;
  int32_t PageGap = 0;
  int32_t LRSpace = 0;
  int32_t LWidthmm = 0;
  int32_t LHeightmm = 0;
  int32_t LCount = 0;
  int32_t LShape = 0;       // 1 square corners, 0 rounded
  std::string Direction;    // "T" inverted output, "F" not
  int32_t PDotMM = 0;       // printer dots per millimetre: 12 (300 dpi) or 8 (200 dpi)
  int32_t Dpi1 = 0;         // filled by the print job from PDotMM; not stored
  int32_t Dpi2 = 0;
  int32_t ControlCount = 0;  // entries in Views
  std::vector<TViewRec> Views;
  // Horizontal positions printed to the dot, as vertical ones always are; without
  // it they fall on whole millimetres. Stored ("DotPositions=1") only when set.
  bool DotPositions = false;

  bool operator==(const TLabelRec&) const = default;
};

// Rounds to the nearest integer, an exact half to the even neighbour
// (2.5 -> 2, 3.5 -> 4, -2.5 -> -2). Values beyond the 32-bit range saturate and
// NaN gives 0, so hostile template values never overflow a conversion.
int32_t Round(double value);

// Screen geometry of an item or line, in pixels of the page as laid out; an
// edit may leave it between whole pixels (a nudge at a high zoom, a typed
// position in millimetres).
struct TPixelRect {
  double Left = 0, Top = 0, Width = 0, Height = 0;
};
struct TPixelLine {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  bool operator==(const TPixelLine&) const = default;
};

// Millimetres to screen pixels at `scale` pixels per millimetre, rounded to whole
// pixels. The width and height are differences taken in millimetres before
// scaling.
TPixelRect ItemToPixels(const TViewRec& view, double scale);
TPixelLine LineToPixels(const TViewRec& view, double scale);

// Screen pixels to millimetres, unrounded.
void ItemFromPixels(TViewRec& view, const TPixelRect& box, double scale);
void LineFromPixels(TViewRec& view, const TPixelLine& line, double scale);

// Where an item or line lay when its template was opened: the millimetres read,
// and the pixels they were then shown at, at that scale. Opening rounds to whole
// pixels; a save that divided those pixels again would write other numbers than
// were read, and move the item on paper.
struct TOpenedPlace {
  double Scale = 0;  // 0: not from an opened template
  double Leftmm = 0, Topmm = 0, Rightmm = 0, Bottommm = 0;
  // An item's left, top, right and bottom edge; a line's two ends.
  TPixelLine Pixels;
  bool operator==(const TOpenedPlace&) const = default;
};
TOpenedPlace OpenedItem(const TViewRec& view, const TPixelRect& box, double scale);
TOpenedPlace OpenedLine(const TViewRec& view, const TPixelLine& line, double scale);

// As above, but an edge (a line's end) that lies, at the scale it was opened at,
// on the pixel where it was opened is written with the value read, and the other
// edge of its axis placed from it by the pixels between them: what was not moved
// is saved as it was read, and a size changed is saved as that size.
void ItemFromPixels(TViewRec& view, const TPixelRect& box, double scale, const TOpenedPlace& opened);
void LineFromPixels(TViewRec& view, const TPixelLine& line, double scale, const TOpenedPlace& opened);

// A printer-dot extent of a text as screen pixels on a page `pagePixels` wide (or
// high) that shows `labelmm` millimetres.
int32_t DotsToPixels(int32_t dots, int32_t pdotmm, int32_t pagePixels, int32_t labelmm);

// Dpi1 and Dpi2 from PDotMM: 12 gives 300, 8 gives 200, anything else leaves them.
void FillDpi(TLabelRec& rec);

// The most dots one text's bitmap may take as libtsclib draws it, before turning.
// The library refuses, before drawing, a text of more characters than a dot each
// at the text's height fits in.
inline constexpr int64_t kMaxTextDots = int64_t{32} << 20;
// The most characters a text of `fontSize` points can hold and still be drawn by
// the print job at the resolution `pdotmm`, where a point is Round(dpi / 72) dots.
// A resolution the job does not know counts as the coarser 200 dpi, and a size
// below 1 point as 1, so the answer is never below what the job itself allows.
int64_t MaxTextCharacters(int32_t fontSize, int32_t pdotmm);
