// Text measured in printer dots by the rasteriser libtsclib prints with, for
// TTextLayout: the print job, the batch check and the designer lay a text out on
// exactly the widths that will be printed.
#pragma once

#include "TTextLayout.h"

#include <memory>
#include <string>

class TextRasterizer;

class TRasterMeasure : public TTextLayout::TMeasure {
 public:
  TRasterMeasure();
  ~TRasterMeasure() override;

  int32_t Width(const std::string& Face, bool Bold, int32_t Dots, const std::string& Line) override;
  TLineBox LineBox(const std::string& Face, bool Bold, int32_t Dots) override;

  // The rasteriser itself, for what a window draws of a text.
  TextRasterizer& Rasterizer() { return *FRasterizer; }

 private:
  std::unique_ptr<TextRasterizer> FRasterizer;
};
