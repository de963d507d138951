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
  // Style bits of the Tsclib call; the last two are ours, for a text of several
  // lines, whose lines are aligned left (neither), centred or right in the
  // widest one's width.
  static constexpr int kItalic = 1;
  static constexpr int kBold = 2;
  static constexpr int kCentre = 4;
  static constexpr int kRight = 8;
  static constexpr int kStyles = kItalic | kBold | kCentre | kRight;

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
  // the same plus whole turns). A text of several lines (separated by LF) is a
  // block: the lines one under another, LinePitch apart, each placed across by
  // LineLeft. The reference stays valid until the next call.
  // Throws std::runtime_error with the user's message when the arguments are out
  // of range or no font can be loaded.
  const Dots& Render(const std::string& faceName, int height, int rotation, int style, bool underline,
                     const std::string& text);

  // Throws, as Render does, for arguments it cannot draw: a height out of range,
  // a turn other than quarter turns, an unknown style, more characters than
  // could ever be drawn at that height. Cheap: nothing is decoded or copied.
  static void CheckArguments(int height, int rotation, int style, const std::string& text);

  // The width in dots of one line as Render draws it upright (its bitmap's
  // width), and the height of a line's box and the pitch of the lines.
  int Width(const std::string& faceName, int height, int style, const std::string& line);
  struct LineBox {
    int height = 0, pitch = 0;
  };
  LineBox Box(const std::string& faceName, int height, int style);
  // Where a line `lineWidth` wide starts across a block `blockWidth` wide.
  static int LineLeft(int style, int blockWidth, int lineWidth);
  // Where an offset (dx, dy) from the anchor of an upright text lies once the
  // text is turned `rotation` degrees counter-clockwise about the anchor; what
  // lies there is drawn exactly where the turned whole would have it.
  static void Turned(int dx, int dy, int rotation, long& x, long& y);

  // The family of the font that draws most of the text for faceName: shows which
  // font a Windows name ends up with.
  std::string MatchFamily(const std::string& faceName, int style);
  // The families fontconfig offers for Chinese (zh-cn) or Latin (en) text, scalable
  // ones only, sorted and each once: the faces a text item can be given.
  static std::vector<std::string> Families();
  // The Windows names mapped to installed faces, as a face list offers them
  // first: 宋体, 黑体, 楷体.
  static std::vector<std::string> ChineseNames();

  // Whether the machine has faceName itself (or, for a Windows name, the face
  // it stands for), rather than only a nearest one fontconfig offers instead.
  bool HasFace(const std::string& faceName);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
