#include "TTextLayout.h"

#include "TCallNumber.h"

#include <algorithm>

namespace {

// Half the room, the odd dot going right, also for a line wider than its room.
int32_t Aligned(const std::string& align, int32_t room, int32_t width) {
  const int32_t spare = room - width;
  if (align == "C") return spare >= 0 ? spare / 2 : -((-spare + 1) / 2);
  if (align == "R") return spare;
  return 0;
}

}  // namespace

std::string TTextLayout::Face(const TViewRec& Item) { return Item.FontName.empty() ? "宋体" : Item.FontName; }

std::vector<std::string> TTextLayout::ValueLines(const TViewRec& Item, const std::string& Value) {
  std::vector<std::string> lines;
  if (Value.empty()) return lines;
  if (Item.CallNumber.empty() && Value.find('\n') == std::string::npos) return {Value};
  for (size_t start = 0;;) {
    const size_t end = Value.find('\n', start);
    std::string line = Value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r' && end != std::string::npos) line.pop_back();
    if (Item.CallNumber.empty()) {
      lines.push_back(std::move(line));
    } else {
      // A line the user broke by hand is split further; a blank line stays one.
      std::vector<std::string> parts = TCallNumber::Split(Item.CallNumber, line);
      if (parts.empty()) lines.emplace_back();
      for (std::string& p : parts) lines.push_back(std::move(p));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

TTextLayout TTextLayout::Lay(const TViewRec& Item, const std::string& Value, int32_t DotsPerPoint, int32_t WidthDots,
                             TMeasure& Measure) {
  TTextLayout t;
  t.Lines = ValueLines(Item, Value);
  t.Align = Item.Align;
  t.FontSize = Item.FontSize;
  const std::string face = Face(Item);
  const bool ownWidth = HasOwnWidth(Item);
  const auto measure = [&] {
    t.Dots = static_cast<int32_t>(std::clamp<int64_t>(int64_t{t.FontSize} * DotsPerPoint, 0, INT32_MAX));
    t.Widths.assign(t.Lines.size(), 0);
    t.BlockWidth = 0;
    if (t.Dots < 1) return;
    for (size_t i = 0; i < t.Lines.size(); ++i) {
      if (!t.Lines[i].empty()) t.Widths[i] = Measure.Width(face, Item.Bold, t.Dots, t.Lines[i]);
      t.BlockWidth = std::max(t.BlockWidth, t.Widths[i]);
    }
  };
  measure();
  if (ownWidth && Item.FitWidth && t.BlockWidth > WidthDots && t.FontSize > kMinFitPoints) {
    // Widths grow about in step with the size (hinting moves a glyph by a dot at
    // most): the search starts two points above where they would just fit, not
    // at the top, so a template of large sizes costs a few measurements an item.
    const int64_t estimate = int64_t{t.FontSize} * std::max(WidthDots, 0) / t.BlockWidth + 2;
    t.FontSize = static_cast<int32_t>(std::clamp<int64_t>(estimate, kMinFitPoints, t.FontSize - 1));
    for (measure(); t.BlockWidth > WidthDots && t.FontSize > kMinFitPoints; measure()) --t.FontSize;
  }
  if (t.Dots >= 1 && !t.Lines.empty()) {
    const TMeasure::TLineBox box = Measure.LineBox(face, Item.Bold, t.Dots);
    t.Pitch = box.Pitch;
    t.BlockHeight = static_cast<int32_t>(t.Lines.size() - 1) * box.Pitch + box.Height;
  }
  t.Width = ownWidth ? WidthDots : t.BlockWidth;
  if (ownWidth) {
    t.Left = Aligned(Item.Align, WidthDots, t.BlockWidth);
    if (t.BlockWidth > WidthDots)
      t.TooWide = t.Lines[static_cast<size_t>(std::max_element(t.Widths.begin(), t.Widths.end()) - t.Widths.begin())];
  }
  return t;
}

int32_t TTextLayout::LineLeft(size_t Index) const { return Aligned(Align, BlockWidth, Widths.at(Index)); }
