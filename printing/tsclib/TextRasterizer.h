// Text drawn into printer dots with FreeType, in the font that fontconfig picks
// for a Windows face name, turned the way a TSC printer turns TEXT. Results are
// kept, so a label printed a thousand times has its text rasterised once, and so
// are the glyphs, so a batch whose every label has a text of its own draws each
// character once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TextRasterizer {
 public:
  // Style bits of the Tsclib call.
  static constexpr int kItalic = 1;
  static constexpr int kBold = 2;

  // A rasterised, turned text: width * height bytes row by row, 1 for a printed
  // dot. (left, top) is the position of the top-left dot relative to the point the
  // text was turned about.
  struct Dots {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> dots;
  };

  TextRasterizer();
  ~TextRasterizer();
  TextRasterizer(const TextRasterizer&) = delete;
  TextRasterizer& operator=(const TextRasterizer&) = delete;

  // `text` (UTF-8) at an em size of `height` dots with its top-left corner at the
  // anchor, turned `rotation` degrees counter-clockwise about it (0, 90, 180 or 270, or
  // the same plus whole turns). The reference stays valid until the next call.
  // Throws std::runtime_error with the user's message when the arguments are out
  // of range or no font can be loaded.
  const Dots& Render(const std::string& faceName, int height, int rotation, int style, bool underline,
                     const std::string& text);

  // The family of the font that draws most of the text for faceName: shows which
  // font a Windows name ends up with.
  std::string MatchFamily(const std::string& faceName, int style);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
