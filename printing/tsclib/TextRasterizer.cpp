// Text into printer dots: fontconfig chooses the fonts (with a fallback list for
// characters the first choice lacks), FreeType hints and draws the glyphs one bit
// a dot, as a printer needs them. Each glyph is drawn once per size and
// kept, so a text never seen before costs only placing glyphs already drawn. FreeType and fontconfig are used
// directly because a C library loaded by a Qt program or a service must not need
// a QGuiApplication of its own.
#include "TextRasterizer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

namespace {

constexpr int kMaxHeight = 1000;              // dots: more than any label is tall
constexpr size_t kMaxTextDots = 32u << 20;    // one text's bitmap before turning
constexpr size_t kMaxCachedTexts = 512;       // the cache is emptied when it holds more texts
constexpr size_t kMaxCachedDots = 64u << 20;  // ... or more dots than this
constexpr int kMaxFallbackFonts = 32;
constexpr size_t kMaxCachedGlyphs = 20000;        // CP936 has about 22,000 characters
constexpr size_t kMaxCachedGlyphDots = 16u << 20;

std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Windows Chinese face names that fontconfig does not know (fc-match 宋体 answers
// DejaVu), mapped to the installed face of the same style. Song and Fang Song
// are serif styles, Hei and YaHei sans.
struct Substitute {
  const char* windowsName;  // lower case
  const char* family;
};
constexpr Substitute kSubstitutes[] = {
    {"宋体", "Noto Serif CJK SC"},   {"simsun", "Noto Serif CJK SC"},
    {"新宋体", "Noto Serif CJK SC"}, {"nsimsun", "Noto Serif CJK SC"},
    {"仿宋", "Noto Serif CJK SC"},   {"fangsong", "Noto Serif CJK SC"},
    {"黑体", "Noto Sans CJK SC"},    {"simhei", "Noto Sans CJK SC"},
    {"微软雅黑", "Noto Sans CJK SC"}, {"microsoft yahei", "Noto Sans CJK SC"},
    {"楷体", "AR PL UKai CN"},       {"kaiti", "AR PL UKai CN"},
    {"楷体_gb2312", "AR PL UKai CN"}, {"kaiti_gb2312", "AR PL UKai CN"},
};

// The family a name asks for: a Windows name's stand-in, else the name itself.
std::string WantedFamily(const std::string& faceName) {
  const std::string lower = AsciiLower(faceName);
  for (const Substitute& s : kSubstitutes)
    if (lower == s.windowsName) return s.family;
  return faceName;
}


// The text arrives as valid UTF-8 (converted from CP936); a stray byte still
// becomes U+FFFD rather than being misread.
std::u32string DecodeUtf8(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    bool ok = n > 0 && i + n <= s.size();
    for (int k = 1; ok && k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3F);
    }
    out.push_back(ok ? cp : U'\uFFFD');
    i += ok ? n : 1;
  }
  return out;
}

// Turns an upright text (top-left corner at the anchor) clockwise about the anchor,
// in the printer's coordinates where y grows downwards: a right turn maps the
// offset (u, v) to (-v, u).
TextRasterizer::Dots Turn(TextRasterizer::Dots up, int turn) {
  if (turn == 0) return up;
  const int w = up.width, h = up.height;
  TextRasterizer::Dots out;
  out.width = turn == 180 ? w : h;
  out.height = turn == 180 ? h : w;
  out.left = turn == 270 ? 0 : -out.width;
  out.top = turn == 90 ? 0 : -out.height;
  out.dots.assign(up.dots.size(), 0);
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) {
      int x = turn == 90 ? h - 1 - v : turn == 180 ? w - 1 - u : v;
      int y = turn == 90 ? u : turn == 180 ? h - 1 - v : w - 1 - u;
      out.dots[static_cast<size_t>(y) * out.width + x] = up.dots[static_cast<size_t>(v) * w + u];
    }
  return out;
}

}  // namespace

struct TextRasterizer::Impl {
  struct Font {
    std::string file, family;
    std::vector<std::string> families;  // every name fontconfig knows the face by
    int index = 0;
    FcCharSet* charset = nullptr;
    FT_Face face = nullptr;
    bool failed = false;
    int pixelSize = 0;
  };
  using Chain = std::vector<Font>;  // first choice first, then the fallbacks

  FT_Library library = nullptr;
  FcConfig* config = nullptr;
  std::map<std::string, Chain> chains;
  std::unordered_map<std::string, Dots> cache;
  size_t cachedDots = 0;

  Impl() {
    if (FT_Init_FreeType(&library)) throw std::runtime_error("无法初始化 FreeType 字体库");
    // A configuration of our own: the host program's fontconfig state stays as it was.
    config = FcInitLoadConfigAndFonts();
    if (!config) {
      FT_Done_FreeType(library);
      throw std::runtime_error("无法加载 fontconfig 字体配置");
    }
  }

  ~Impl() {
    for (auto& [key, chain] : chains)
      for (Font& f : chain) {
        if (f.face) FT_Done_Face(f.face);
        if (f.charset) FcCharSetDestroy(f.charset);
      }
    FT_Done_FreeType(library);
    FcConfigDestroy(config);
  }

  Chain& ChainFor(const std::string& faceName, int style) {
    std::string key = std::to_string(style) + '\0' + faceName;
    auto it = chains.find(key);
    if (it != chains.end()) return it->second;

    FcPattern* pattern = FcPatternCreate();
    const std::string lower = AsciiLower(faceName);
    for (const Substitute& s : kSubstitutes)
      if (lower == s.windowsName)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(s.family));
    if (!faceName.empty())
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, style & kBold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, style & kItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcFontSet* set = FcFontSort(config, pattern, FcTrue, nullptr, &result);
    Chain chain;
    for (int i = 0; set && i < set->nfont && static_cast<int>(chain.size()) < kMaxFallbackFonts; ++i) {
      FcChar8* file = nullptr;
      FcChar8* family = nullptr;
      FcCharSet* charset = nullptr;
      Font f;
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
      f.file = reinterpret_cast<const char*>(file);
      for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
        f.families.emplace_back(reinterpret_cast<const char*>(family));
      if (!f.families.empty()) f.family = f.families.front();
      FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &f.index);
      if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &charset) == FcResultMatch)
        f.charset = FcCharSetCopy(charset);
      chain.push_back(std::move(f));
    }
    if (set) FcFontSetDestroy(set);
    FcPatternDestroy(pattern);
    if (chain.empty()) throw std::runtime_error("找不到字体“" + faceName + "”：fontconfig 没有可用的字体");
    return chains.emplace(std::move(key), std::move(chain)).first->second;
  }

  bool Open(Font& f) {
    if (!f.face && !f.failed) f.failed = FT_New_Face(library, f.file.c_str(), f.index, &f.face) != 0;
    return f.face != nullptr;
  }

  // The first font of the chain that has the character, or the first one that
  // opens (it draws its missing-glyph box).
  Font* FontFor(Chain& chain, char32_t cp) {
    for (Font& f : chain)
      if (f.charset && FcCharSetHasChar(f.charset, cp) && Open(f)) return &f;
    for (Font& f : chain)
      if (Open(f)) return &f;
    return nullptr;
  }

  void SetSize(Font& f, int height) {
    if (f.pixelSize != height) {
      FT_Set_Pixel_Sizes(f.face, 0, height);
      f.pixelSize = height;
    }
  }

  // A glyph as FreeType drew it at one size, already turned into dots.
  struct Glyph {
    bool drawn = false;  // false: the font could not draw it, and it is left out
    int left = 0, top = 0, width = 0, height = 0;  // box relative to the pen on the baseline
    int advance = 0;
    std::vector<uint8_t> dots;
  };

  // Glyphs drawn so far, by font, size and character: the texts of a batch differ
  // from label to label, but they are made of the same few hundred characters.
  // Bounded like the texts; emptied only between two texts, never while one is
  // being put together from references into it.
  std::map<std::tuple<const Font*, int, char32_t>, Glyph> glyphs;
  size_t glyphDots = 0;

  Glyph& GlyphFor(Font& f, int height, int style, char32_t cp) {
    const auto key = std::make_tuple(static_cast<const Font*>(&f), height, cp);
    auto it = glyphs.find(key);
    if (it != glyphs.end()) return it->second;
    Glyph g;
    SetSize(f, height);
    FT_Face face = f.face;
    FT_Matrix shear = {0x10000, 0x3800, 0, 0x10000};  // about 12 degrees of slant
    bool slant = (style & kItalic) && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
    FT_Set_Transform(face, slant ? &shear : nullptr, nullptr);
    // A printer has no grey, so the glyph is hinted and drawn for one bit a dot.
    // Song style's horizontal strokes are a twentieth of the em thick or less, under
    // a dot at label sizes (15 dots at 5 points and 200 dpi): drawn in grey and cut
    // at half coverage, such a stroke straddles two rows, covers neither by half and
    // does not print. The mono hinter puts each stem on whole rows and columns, and
    // the mono rasteriser's dropout control sets a dot where a stroke would slip
    // between dot centres, so every stroke prints at least one dot thick.
    if (!FT_Load_Glyph(face, FT_Get_Char_Index(face, cp), FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP)) {
      if ((style & kBold) && !(face->style_flags & FT_STYLE_FLAG_BOLD)) FT_GlyphSlot_Embolden(face->glyph);
      if (!FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) &&
          face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        const FT_Bitmap& b = face->glyph->bitmap;
        g.drawn = true;
        g.left = face->glyph->bitmap_left;
        g.top = -face->glyph->bitmap_top;
        g.width = static_cast<int>(b.width);
        g.height = static_cast<int>(b.rows);
        g.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
        // One bit a dot, the leftmost in the high bit of each row's first byte.
        g.dots.resize(static_cast<size_t>(g.width) * g.height);
        for (int r = 0; r < g.height; ++r) {
          const unsigned char* row = b.pitch >= 0 ? b.buffer + static_cast<long>(r) * b.pitch
                                                  : b.buffer + static_cast<long>(g.height - 1 - r) * -b.pitch;
          for (int c = 0; c < g.width; ++c)
            g.dots[static_cast<size_t>(r) * g.width + c] = (row[c / 8] >> (7 - c % 8)) & 1;
        }
      }
    }
    glyphDots += g.dots.size();
    return glyphs.emplace(key, std::move(g)).first->second;
  }

  // The first-choice font of a face at a size, with its line box: the top of
  // the box is the anchor, the baseline lies `ascent` dots below it.
  struct Line {
    Font* primary = nullptr;
    int ascent = 0, descent = 0, pitch = 0;
  };

  Line LineFor(const std::string& faceName, int height, int style) {
    if (glyphs.size() >= kMaxCachedGlyphs || glyphDots > kMaxCachedGlyphDots) {
      glyphs.clear();
      glyphDots = 0;
    }
    Chain& chain = ChainFor(faceName, style & (kItalic | kBold));
    Line line;
    line.primary = FontFor(chain, U'A');
    if (!line.primary) throw std::runtime_error("找不到字体“" + faceName + "”：字体文件都无法打开");
    SetSize(*line.primary, height);
    const FT_Size_Metrics& m = line.primary->face->size->metrics;
    line.ascent = static_cast<int>((m.ascender + 63) >> 6);
    line.descent = static_cast<int>((-m.descender + 63) >> 6);
    // The font's line spacing, never less than the box, so lines do not overlap.
    line.pitch = std::max(line.ascent + line.descent, static_cast<int>((m.height + 32) >> 6));
    return line;
  }

  struct Placed {
    int x, y;
    const Glyph* glyph;
  };

  // The glyphs of one line on its box; returns the line's width (the pen's end
  // or the rightmost ink, whichever lies further).
  long PlaceLine(const std::string& faceName, int height, int style, const Line& line, const std::u32string& text,
                 std::vector<Placed>* placed) {
    Chain& chain = ChainFor(faceName, style & (kItalic | kBold));
    long pen = 0;
    long right = 0;
    for (char32_t cp : text) {
      if (cp < 0x20) continue;
      Font* f = FontFor(chain, cp);
      if (!f) continue;
      const Glyph& g = GlyphFor(*f, height, style, cp);
      if (!g.drawn) continue;
      const int x = static_cast<int>(pen + g.left);
      if (placed) placed->push_back({x, line.ascent + g.top, &g});
      pen += g.advance;
      right = std::max({right, pen, static_cast<long>(x) + g.width});
      if (static_cast<size_t>(right) * (line.ascent + line.descent) > kMaxTextDots)
        throw std::runtime_error("文字太大，无法生成点阵：" + std::to_string(text.size()) + " 个字符，高 " +
                                 std::to_string(height) + " 点");
    }
    return right;
  }

  // One line's placed glyphs drawn upright into `out` with its box's top at row
  // `top` and its left at column `left`; `width` is the line's own.
  void DrawLine(int height, bool underline, const Line& line, const std::vector<Placed>& placed, int width, Dots& out,
                int left, int top) {
    const int boxHeight = line.ascent + line.descent;
    for (const Placed& p : placed) {
      const Glyph& g = *p.glyph;
      // Only the part of the glyph inside the line box: a few glyphs reach past it.
      const int c0 = std::max(0, -p.x), c1 = std::min(g.width, width - p.x);
      for (int r = std::max(0, -p.y); r < g.height && p.y + r < boxHeight; ++r) {
        const uint8_t* src = g.dots.data() + static_cast<size_t>(r) * g.width;
        uint8_t* dst = out.dots.data() + static_cast<size_t>(top + p.y + r) * out.width + left;
        for (int c = c0; c < c1; ++c) dst[p.x + c] |= src[c];
      }
    }
    FT_Face face = line.primary->face;
    if (underline && face->units_per_EM > 0) {
      const double scale = static_cast<double>(height) / face->units_per_EM;
      const int thickness = std::max(1, static_cast<int>(std::lround(face->underline_thickness * scale)));
      const int y0 = line.ascent - static_cast<int>(std::lround(face->underline_position * scale)) - thickness / 2;
      for (int y = std::max(0, y0); y < std::min(boxHeight, y0 + thickness); ++y)
        std::fill_n(out.dots.begin() + static_cast<long>(top + y) * out.width + left, width, 1);
    }
  }

  // The lines one under another, `pitch` apart, each aligned in the widest.
  Dots DrawUpright(const std::string& faceName, int height, int style, bool underline,
                   const std::vector<std::u32string>& lines) {
    const Line line = LineFor(faceName, height, style);
    std::vector<std::vector<Placed>> placed(lines.size());
    std::vector<int> widths;
    Dots up;
    for (size_t i = 0; i < lines.size(); ++i) {
      widths.push_back(static_cast<int>(PlaceLine(faceName, height, style, line, lines[i], &placed[i])));
      up.width = std::max(up.width, widths.back());
    }
    up.height = static_cast<int>(lines.size() - 1) * line.pitch + line.ascent + line.descent;
    if (static_cast<size_t>(up.width) * up.height > kMaxTextDots)
      throw std::runtime_error("文字太大，无法生成点阵：" + std::to_string(lines.size()) + " 行，高 " +
                               std::to_string(height) + " 点");
    up.dots.assign(static_cast<size_t>(up.width) * up.height, 0);
    for (size_t i = 0; i < lines.size(); ++i)
      DrawLine(height, underline, line, placed[i], widths[i], up, LineLeft(style, up.width, widths[i]),
               static_cast<int>(i) * line.pitch);
    return up;
  }
};

TextRasterizer::TextRasterizer() : impl_(std::make_unique<Impl>()) {}
TextRasterizer::~TextRasterizer() = default;

void TextRasterizer::CheckArguments(int height, int rotation, int style, const std::string& text) {
  if (height < 1 || height > kMaxHeight)
    throw std::runtime_error("文字高度超出范围（1 到 " + std::to_string(kMaxHeight) +
                             " 点）：" + std::to_string(height));
  if (((rotation % 360 + 360) % 360) % 90 != 0)
    throw std::runtime_error("文字旋转角度只能是 0、90、180 或 270 度：" + std::to_string(rotation));
  if (style < 0 || style > kStyles)
    throw std::runtime_error("字体样式只能是 0 到 " + std::to_string(kStyles) + "：" + std::to_string(style));

  // Every character takes at least a dot across at the text's height, so a text
  // of more characters than that fits in kMaxTextDots cannot be drawn: it is
  // refused before it is decoded, keyed or laid out, each of which would take a
  // copy of it (a data field of 60 MB once took 900 MB here). Characters are
  // counted as UTF-8 lead bytes.
  const size_t characters =
      static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  if (characters > kMaxTextDots / static_cast<size_t>(height))
    throw std::runtime_error("文字太大，无法生成点阵：" + std::to_string(characters) + " 个字符，高 " +
                             std::to_string(height) + " 点");
}

const TextRasterizer::Dots& TextRasterizer::Render(const std::string& faceName, int height, int rotation,
                                                   int style, bool underline, const std::string& text) {
  CheckArguments(height, rotation, style, text);
  const int turn = (rotation % 360 + 360) % 360;
  std::string key = std::to_string(height) + ',' + std::to_string(turn) + ',' + std::to_string(style) + ',' +
                    (underline ? '1' : '0') + '\0' + faceName + '\0' + text;
  auto it = impl_->cache.find(key);
  if (it != impl_->cache.end()) return it->second;
  // The text turns counter-clockwise, as a Windows font's escapement turns it and
  // as the designer shows it: a quarter turn that way is three clockwise ones.
  std::vector<std::u32string> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    lines.push_back(DecodeUtf8(text.substr(start, end == std::string::npos ? std::string::npos : end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  Dots dots = Turn(impl_->DrawUpright(faceName, height, style, underline, lines), (360 - turn) % 360);
  if (impl_->cache.size() >= kMaxCachedTexts || impl_->cachedDots + dots.dots.size() > kMaxCachedDots) {
    impl_->cache.clear();
    impl_->cachedDots = 0;
  }
  impl_->cachedDots += dots.dots.size();
  return impl_->cache.emplace(std::move(key), std::move(dots)).first->second;
}

std::string TextRasterizer::MatchFamily(const std::string& faceName, int style) {
  Impl::Chain& chain = impl_->ChainFor(faceName, style & (kItalic | kBold));
  return chain.front().family;
}

std::vector<std::string> TextRasterizer::Families() {
  std::vector<std::string> families;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return families;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_LANG, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcLangSet* langs = nullptr;
    FcChar8* family = nullptr;
    if (FcPatternGetLangSet(set->fonts[i], FC_LANG, 0, &langs) != FcResultMatch) continue;
    const bool chinese = FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("zh-cn")) == FcLangEqual;
    const bool latin = FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("en")) == FcLangEqual;
    if ((chinese || latin) && FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
      families.emplace_back(reinterpret_cast<const char*>(family));
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  std::sort(families.begin(), families.end());
  families.erase(std::unique(families.begin(), families.end()), families.end());
  return families;
}

std::vector<std::string> TextRasterizer::ChineseNames() { return {"宋体", "黑体", "楷体"}; }

bool TextRasterizer::HasFace(const std::string& faceName) {
  const std::string wanted = AsciiLower(WantedFamily(faceName));
  for (const std::string& family : impl_->ChainFor(faceName, 0).front().families)
    if (AsciiLower(family) == wanted) return true;
  return false;
}

int TextRasterizer::Width(const std::string& faceName, int height, int style, const std::string& line) {
  if (height < 1 || height > kMaxHeight) return 0;
  const Impl::Line box = impl_->LineFor(faceName, height, style);
  return static_cast<int>(impl_->PlaceLine(faceName, height, style, box, DecodeUtf8(line), nullptr));
}

TextRasterizer::LineBox TextRasterizer::Box(const std::string& faceName, int height, int style) {
  if (height < 1 || height > kMaxHeight) return {};
  const Impl::Line line = impl_->LineFor(faceName, height, style);
  return {line.ascent + line.descent, line.pitch};
}

int TextRasterizer::LineLeft(int style, int blockWidth, int lineWidth) {
  if (style & kCentre) return (blockWidth - lineWidth) / 2;
  if (style & kRight) return blockWidth - lineWidth;
  return 0;
}

void TextRasterizer::Turned(int dx, int dy, int rotation, long& x, long& y) {
  switch ((rotation % 360 + 360) % 360) {
    case 90: x = dy, y = -static_cast<long>(dx); break;
    case 180: x = -static_cast<long>(dx), y = -static_cast<long>(dy); break;
    case 270: x = -static_cast<long>(dy), y = dx; break;
    default: x = dx, y = dy;
  }
}
