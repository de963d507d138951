// How a text item's value lies on the label, in printer dots: its lines (line
// breaks, then the call-number split), the size after shrinking to fit, where
// the block of lines sits in the item's width and where each line sits in the
// block. The print job, the designer and the batch check lay a text out with
// this one function, on the same font measurements, so they agree to the dot.
#pragma once

#include "labelPrintRec.h"

#include <cstdint>
#include <string>
#include <vector>

class TTextLayout {
 public:
  // What a layout needs of the font: measured by whoever draws the glyphs
  // (libtsclib's rasteriser), at an em size in dots.
  class TMeasure {
   public:
    struct TLineBox {
      int32_t Height = 0;  // one line's box: ascent and descent
      int32_t Pitch = 0;   // from one line's top to the next one's: the font's line spacing
    };
    virtual ~TMeasure() = default;
    virtual int32_t Width(const std::string& Face, bool Bold, int32_t Dots, const std::string& Line) = 0;
    virtual TLineBox LineBox(const std::string& Face, bool Bold, int32_t Dots) = 0;
  };

  // The face a text item is drawn in: its FontName, 宋体 without one.
  static std::string Face(const TViewRec& Item);
  // Value's lines as Item prints them: split at its line breaks (LF, CR LF),
  // then each line by Item's call-number scheme. A value without either is one
  // line exactly as it is; an empty value has none.
  static std::vector<std::string> ValueLines(const TViewRec& Item, const std::string& Value);

  // Lays Value out for Item at DotsPerPoint (3 at 200 dpi, 4 at 300), within
  // WidthDots when the item has a width of its own (HasOwnWidth): shrunk with
  // FitWidth, a point at a time down to kMinFitPoints, until the widest line
  // fits, and the block aligned in the width.
  static TTextLayout Lay(const TViewRec& Item, const std::string& Value, int32_t DotsPerPoint, int32_t WidthDots,
                         TMeasure& Measure);

  // Where line Index starts across the block: the block's lines are aligned
  // like the block (Item's Align), in the widest line's width.
  int32_t LineLeft(size_t Index) const;
  int32_t LineTop(size_t Index) const { return static_cast<int32_t>(Index) * Pitch; }

  std::vector<std::string> Lines;
  std::vector<int32_t> Widths;  // of each line
  std::string Align;            // the item's: "", "L", "C" or "R"
  int32_t FontSize = 0;         // points, after shrinking
  int32_t Dots = 0;             // the em size: FontSize * DotsPerPoint
  int32_t Pitch = 0;
  int32_t BlockWidth = 0;       // the widest line
  int32_t BlockHeight = 0;      // the lines one under another, the last one's box whole
  int32_t Left = 0;             // the block's left edge from the item's
  int32_t Width = 0;            // the item's: its own width, or the block's without one
  // The widest line, when it is still wider than the item's own width at the
  // smallest size allowed; empty when every line fits.
  std::string TooWide;
};
