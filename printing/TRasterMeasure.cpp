/*
 * Adapts a TextRasterizer to TTextLayout's measuring interface: each call passes on the face, the
 * size in dots and the bold flag, turned into the rasteriser's style bits.
 */
#include "TRasterMeasure.h"

#include "TextRasterizer.h"

namespace {
// Bold becomes kBold; otherwise no style bits are set.
int Style(bool bold) { return bold ? TextRasterizer::kBold : 0; }
}  // namespace

TRasterMeasure::TRasterMeasure() : FRasterizer(std::make_unique<TextRasterizer>()) {}
TRasterMeasure::~TRasterMeasure() = default;

int32_t TRasterMeasure::Width(const std::string& Face, bool Bold, int32_t Dots, const std::string& Line) {
  return FRasterizer->Width(Face, Dots, Style(Bold), Line);
}

TTextLayout::TMeasure::TLineBox TRasterMeasure::LineBox(const std::string& Face, bool Bold, int32_t Dots) {
  const TextRasterizer::LineBox box = FRasterizer->Box(Face, Dots, Style(Bold));
  // The rasteriser's height and pitch, in TLineBox's order.
  return {box.height, box.pitch};
}
