// Reading and drawing a TSPL stream. Commands are read one at a time from the
// bytes, since BITMAP and DOWNLOAD carry binary data that may hold any byte,
// line ends included. Every number is checked and every drawing is clipped to the
// label, so a hostile stream ends in an error naming its line, never in a crash.
#include "TsplRenderer.h"

#include "TBarcode.h"
#include "codepage/Codepage.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>

namespace {

enum Op { kBlack, kWhite, kFlip };

constexpr int kMaxNarrow = 50;                  // dots per module
constexpr int kMaxQrCell = 10;                  // dots per QR module, as the manual allows
constexpr qint64 kMaxBarcodeDots = 16 << 20;    // zint's bitmap of one barcode
// zint's bitmaps of one stream together. Each barcode is drawn dot by dot, so a few
// bytes of BARCODE that each fit the largest label could keep the preview busy for
// minutes; a batch of 10000 labels with barcodes of 100 000 dots stays well inside.
constexpr qint64 kMaxBarcodeStreamDots = qint64{1} << 30;
// QR codes' modules of one stream together. Encoding one takes zint about 5 ms a
// 177 x 177 code, whatever its dots, so 3 KB of QRCODE would keep the preview
// busy that long each; a version-10 code (57 x 57) on each of 10000 labels stays
// inside.
constexpr qint64 kMaxQrStreamModules = qint64{32} << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A piece of the stream as it may appear in a message: UTF-8, at most 60 bytes of
// the original, control bytes shown as '?' so a hostile stream cannot drive the
// terminal or the dialog that shows the message.
std::string Shown(std::string_view raw) {
  std::string out = codepage::FromAnsi(raw.substr(0, 60));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

bool IsEscapedQuote(std::string_view s, size_t i) { return s.substr(i, 4) == "\\[\"]"; }

// Splits at the commas that lie outside double quotes; \["] inside quotes is a
// quote character and does not end them.
void SplitArgs(std::string_view s, std::vector<std::string_view>& out) {
  out.clear();
  if (Trim(s).empty()) return;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (quoted && IsEscapedQuote(s, i)) {
      i += 3;
    } else if (s[i] == '"') {
      quoted = !quoted;
    } else if (s[i] == ',' && !quoted) {
      out.push_back(Trim(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  out.push_back(Trim(s.substr(start)));
}

// The dot that (u, v) of an upright drawing lands on when it is turned clockwise
// about the anchor (x, y), y growing downwards, as the printer turns BARCODE.
void Turned(long x, long y, int rotation, long u, long v, long& px, long& py) {
  switch (rotation) {
    case 90: px = x - 1 - v; py = y + u; break;
    case 180: px = x - 1 - u; py = y - 1 - v; break;
    case 270: px = x + v; py = y - 1 - u; break;
    default: px = x + u; py = y + v;
  }
}

// The dot loops below are the renderer's inner loops: the fuzz build leaves them
// out of its coverage (fuzz/coverage-ignorelist.txt), since a branch on a dot's
// colour tells the fuzzer nothing and, instrumented, cost most of an input's time.

// Packs a row of grey dots into one bit a dot, 1 where the dot prints (grey below
// 128, that is its high bit clear). Eight dots at a time, and most of a label is
// blank.
void PackRow(const uchar* dots, int width, uchar* bits) {
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  for (int x = 0; x < width; x += 8) {
    const int n = std::min(8, width - x);
    uint64_t eight = 0;
    if (n == 8) std::memcpy(&eight, dots + x, 8);
    if (n == 8 && (eight & kHighBits) == kHighBits) continue;
    uchar b = 0;
    for (int k = 0; k < n; ++k) b = static_cast<uchar>(b | ((dots[x + k] < 128) << (7 - k)));
    bits[x >> 3] = b;
  }
}

// Blackens the canvas dots under the dark dots (u0..u1, v0..v1) of a barcode's
// drawing, turned about (x, y). The caller has clipped the range to the canvas.
void DrawBars(const QImage& bars, long u0, long u1, long v0, long v1, long x, long y, int rotation, uchar* canvas,
              qsizetype bytesPerLine) {
  for (long v = v0; v < v1; ++v) {
    const uchar* dot = bars.constScanLine(static_cast<int>(v)) + u0;
    for (long u = u0; u < u1; ++u, ++dot) {
      if (*dot >= 128) continue;
      long px, py;
      Turned(x, y, rotation, u, v, px, py);
      canvas[py * bytesPerLine + px] = 0;
    }
  }
}

// TSPL commands that the preview does not draw. A skipped one is reported; a line
// that is none of these nor a drawn command is not TSPL at all, and a stream made
// mostly of such lines is no print job.
bool IsOtherTsplCommand(const std::string& keyword) {
  static const std::set<std::string> kCommands = {
      "AUTODETECT", "AZTEC",    "BACKFEED",  "BACKUP",  "BLINEDETECT", "BLOCK",    "BOX",      "CIRCLE",
      "CODABLOCK",  "CODEPAGE", "COUNTRY",   "CUT",     "DELAY",       "DIAGONAL", "DISPLAY",  "DMATRIX",
      "ELLIPSE",    "EOJ",      "ERASE",     "FEED",    "FILES",       "FORMFEED", "GAPDETECT", "HOME",
      "INITIALPRINTER", "KEY",  "LED",       "LIMITFEED", "MAXICODE",  "MENU",     "MOVE",     "MPDF417",
      "OFFSET",     "PDF417",   "PEEL",      "PUTPCX",  "REFERENCE",   "REVERSE",  "RSS",
      "RUN",        "SELFTEST", "SET",       "SHIFT",   "SOUND",       "TEXT",     "TLC39",
  };
  return kCommands.count(keyword) > 0;
}

}  // namespace

// The arguments of one command line, with typed access that names the line and
// the command when a value is not what the command needs.
struct TsplRenderer::Args {
  const TsplRenderer& r;
  std::string_view command;
  const std::vector<std::string_view>& items;

  [[noreturn]] void Fail(const std::string& what) const { r.Fail(std::string(command) + " " + what); }

  void Count(size_t min, size_t max) const {
    if (items.size() < min || items.size() > max)
      Fail("参数个数应为 " + std::to_string(min) + (max > min ? " 到 " + std::to_string(max) : "") + "，实际 " +
           std::to_string(items.size()));
  }

  long Int(size_t i, const char* name) const {
    std::string_view s = items.at(i);
    long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < -1000000000L || v > 1000000000L)
      Fail(std::string(name) + " 应为整数：“" + Shown(s) + "”");
    return v;
  }

  long Range(size_t i, const char* name, long min, long max) const {
    long v = Int(i, name);
    if (v < min || v > max)
      Fail(std::string(name) + " 应在 " + std::to_string(min) + " 到 " + std::to_string(max) + " 之间：" +
           std::to_string(v));
    return v;
  }

  // A non-negative decimal number, and what follows it (a unit).
  double Number(size_t i, const char* name, std::string_view* unit = nullptr) const {
    std::string_view s = items.at(i);
    double v = -1;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    std::string_view tail = Trim(std::string_view(end, s.data() + s.size() - end));
    if (s.empty() || ec != std::errc() || !(v >= 0 && v <= 100000) || (!unit && !tail.empty()))
      Fail(std::string(name) + " 应为不带符号的数：“" + Shown(s) + "”");
    if (unit) *unit = tail;
    return v;
  }

  // A length such as "110 mm", "3.5 mm", "800 dot" or "4" (inches), in dots.
  double Length(size_t i, const char* name, int dpm) const {
    std::string_view unit;
    double v = Number(i, name, &unit);
    double scale = unit == "mm" ? dpm : unit == "dot" ? 1.0 : unit.empty() ? 25.4 * dpm : -1.0;
    if (scale < 0)
      Fail(std::string(name) + " 的单位应为 mm、dot 或不写（英寸）：“" + Shown(items.at(i)) + "”");
    return v * scale;
  }

  // A double-quoted text with \["] turned back into a quote; CP936 bytes.
  std::string Text(size_t i, const char* name) const {
    std::string_view s = items.at(i);
    if (s.size() < 2 || s.front() != '"' || s.back() != '"')
      Fail(std::string(name) + " 应为带双引号的文字：“" + Shown(s) + "”");
    std::string out;
    for (size_t k = 1; k + 1 < s.size(); ++k) {
      if (IsEscapedQuote(s, k)) {
        out += '"';
        k += 3;
      } else if (s[k] == '"') {
        Fail(std::string(name) + " 的引号不成对：“" + Shown(s) + "”");
      } else {
        out += s[k];
      }
    }
    return out;
  }
};

void TsplRenderer::Fail(const std::string& what) const {
  throw std::runtime_error("第 " + std::to_string(line_) + " 行：" + what);
}

void TsplRenderer::Spend(qint64 dots, const char* command) {
  workDots_ += dots;
  if (workDots_ > kMaxStreamDots)
    Fail(std::string(command) + " 绘图总量超过 " + std::to_string(kMaxStreamDots >> 20) +
         " M 点（清除、绘制和打印的点数合计），打印数据中的标签太多或太大");
}

void TsplRenderer::Warn(const std::string& what) {
  // The first warnings say what went wrong; a stream of a million bad lines must
  // not keep a million messages.
  if (warnings_.size() < kMaxWarnings) warnings_.push_back("第 " + std::to_string(line_) + " 行：" + what);
  else ++warningsLeftOut_;
}

void TsplRenderer::NoteCommand(bool foreign) {
  ++commands_;
  if (foreign) ++foreign_;
  if (foreign_ >= kForeignLinesToStop && foreign_ * 2 > commands_)
    Fail("这不是 TSPL 打印数据：" + std::to_string(commands_) + " 行命令中有 " + std::to_string(foreign_) +
         " 行不是 TSPL 命令，已停止");
}

QImage& TsplRenderer::Canvas() {
  if (!sized_) Fail("SIZE 之前不能绘图或打印");
  printed_ = QImage();  // whoever asks for the canvas may draw on it
  return canvas_;
}

void TsplRenderer::NoteOutside() {
  if (outside_++ == 0) {
    outsideLine_ = line_;
    outsidePaper_ = canvas_.size();
  }
}

void TsplRenderer::Plot(long x, long y, int op) {
  if (x < 0 || y < 0 || x >= canvas_.width() || y >= canvas_.height()) {
    plottedOutside_ |= op != kWhite;  // a printed dot lost, not a blank one
    return;
  }
  uchar& dot = canvas_.scanLine(static_cast<int>(y))[x];
  dot = op == kBlack ? 0 : op == kWhite ? 255 : static_cast<uchar>(255 - dot);
}

std::vector<QImage> TsplRenderer::Render(std::string_view tspl, int dotsPerMm) {
  if (dotsPerMm != 8 && dotsPerMm != 12)
    throw std::invalid_argument("每毫米点数只能是 8 或 12：" + std::to_string(dotsPerMm));
  dpm_ = dotsPerMm;
  line_ = 1;
  direction_ = 0;
  mirror_ = false;
  sized_ = false;
  printed_ = QImage();
  files_.clear();
  decoded_.clear();
  imageBytes_ = 0;
  pictureBytes_ = 0;
  barcodeDots_ = 0;
  qrModules_ = 0;
  workDots_ = 0;
  warnings_.clear();
  warningsLeftOut_ = 0;
  commands_ = foreign_ = 0;
  outside_ = 0;

  std::vector<QImage> labels;
  size_t pos = 0;
  while (pos < tspl.size()) {
    char c = tspl[pos];
    if (c == '\n') {
      ++line_;
      ++pos;
      continue;
    }
    if (IsBlank(c) || c == '\r') {
      ++pos;
      continue;
    }
    const size_t start = pos;
    size_t end = pos;
    while (end < tspl.size() && std::isalpha(static_cast<unsigned char>(tspl[end]))) ++end;
    std::string keyword(tspl.substr(start, end - start));
    std::transform(keyword.begin(), keyword.end(), keyword.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    // Commands with binary data read their own bytes; the rest are one text line.
    pos = end;
    if (keyword == "BITMAP") {
      NoteCommand(false);
      Bitmap(tspl, pos);
      continue;
    }
    if (keyword == "DOWNLOAD") {
      NoteCommand(false);
      Download(tspl, pos);
      continue;
    }
    size_t eol = std::min(tspl.find('\n', end), tspl.size());
    std::string_view rest = tspl.substr(end, eol - end);
    pos = eol;
    if (!rest.empty() && !IsBlank(rest.front()) && rest.front() != '\r') keyword.clear();  // "GAP1" is not GAP
    SplitArgs(rest, items_);
    Args a{*this, keyword, items_};
    if (keyword == "SIZE") {
      Size(a);
    } else if (keyword == "GAP" || keyword == "BLINE") {
      a.Count(2, 2);
      a.Length(0, "m", dpm_);
      a.Length(1, "n", dpm_);
    } else if (keyword == "SPEED") {
      a.Count(1, 1);
      a.Number(0, "speed");
    } else if (keyword == "DENSITY") {
      a.Count(1, 1);
      a.Range(0, "density", 0, 15);
    } else if (keyword == "DIRECTION") {
      Direction(a);
    } else if (keyword == "CLS") {
      a.Count(0, 0);
      QImage& canvas = Canvas();
      Spend(qint64{canvas.width()} * canvas.height(), "CLS");
      canvas.fill(255);
    } else if (keyword == "BAR") {
      Bar(a);
    } else if (keyword == "BARCODE") {
      Barcode(a);
    } else if (keyword == "QRCODE") {
      QrCode(a);
    } else if (keyword == "PUTBMP") {
      PutBmp(a);
    } else if (keyword == "KILL") {
      Kill(a);
    } else if (keyword == "PRINT") {
      Print(a, labels);
    } else if (keyword != "EOP") {
      std::string_view text = Trim(tspl.substr(start, eol - start));
      const bool tspl = IsOtherTsplCommand(keyword);
      // Past the listed warnings a line is only counted, its message never made.
      if (warnings_.size() < kMaxWarnings)
        Warn((tspl ? "预览不画的命令“" : "无法识别的命令“") + Shown(text) + "”，已跳过");
      else
        ++warningsLeftOut_;
      NoteCommand(!tspl);
      continue;
    }
    NoteCommand(false);
  }
  // A stream that printed nothing and is mostly no TSPL (a picture, random bytes) is
  // not a print job, however short.
  if (labels.empty() && foreign_ > 0 && foreign_ * 2 > commands_)
    throw std::runtime_error("这不是 TSPL 打印数据：" + std::to_string(commands_) + " 行命令中有 " +
                             std::to_string(foreign_) + " 行不是 TSPL 命令");
  if (warningsLeftOut_ > 0) warnings_.push_back("另有 " + std::to_string(warningsLeftOut_) + " 条警告没有列出");
  // What the paper cut off is said once: a job made for another resolution, or
  // items placed past the label's edge.
  if (outside_ > 0)
    warnings_.push_back("有 " + std::to_string(outside_) + " 条命令画到了纸张（" +
                        std::to_string(outsidePaper_.width()) + " × " + std::to_string(outsidePaper_.height()) +
                        " 点）之外，超出的部分没有画出；第一条在第 " + std::to_string(outsideLine_) + " 行");
  return labels;
}

void TsplRenderer::Size(const Args& a) {
  a.Count(1, 2);
  long width = std::lround(a.Length(0, "width", dpm_));
  long height = a.items.size() > 1 ? std::lround(a.Length(1, "height", dpm_)) : canvas_.height();
  if (a.items.size() == 1 && !sized_) a.Fail("第一个 SIZE 必须给出宽度和高度");
  if (width < 1 || height < 1 || width > kMaxWidthMm * dpm_ || height > kMaxHeightMm * dpm_)
    a.Fail("标签尺寸超出范围（宽 1 到 " + std::to_string(kMaxWidthMm) + " mm，高 1 到 " +
           std::to_string(kMaxHeightMm) + " mm）：" + std::to_string(width) + " × " + std::to_string(height) + " 点");
  // A canvas of the same size, from this stream or the last one, is used again:
  // a large one costs more to allocate than to clear.
  if (canvas_.width() != width || canvas_.height() != height) {
    canvas_ = QImage();
    canvas_ = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_Grayscale8);
    if (canvas_.isNull()) a.Fail("无法分配标签图像");
  }
  Spend(qint64{width} * height, "SIZE");
  canvas_.fill(255);
  printed_ = QImage();
  sized_ = true;
}

void TsplRenderer::Direction(const Args& a) {
  a.Count(1, 2);
  direction_ = static_cast<int>(a.Range(0, "n", 0, 1));
  mirror_ = a.items.size() > 1 && a.Range(1, "m", 0, 1) == 1;
  printed_ = QImage();
}

void TsplRenderer::Bar(const Args& a) {
  a.Count(4, 4);
  long x = a.Int(0, "x"), y = a.Int(1, "y");
  long w = a.Range(2, "width", 0, 1000000), h = a.Range(3, "height", 0, 1000000);
  QImage& canvas = Canvas();
  long x0 = std::max(0L, x), x1 = std::min<long>(canvas.width(), x + w);
  long y0 = std::max(0L, y), y1 = std::min<long>(canvas.height(), y + h);
  if (w > 0 && h > 0 && (x0 != x || y0 != y || x1 != x + w || y1 != y + h)) NoteOutside();
  if (x1 > x0 && y1 > y0) Spend(qint64{x1 - x0} * (y1 - y0), "BAR");
  for (long row = y0; row < y1; ++row) std::fill(canvas.scanLine(row) + x0, canvas.scanLine(row) + std::max(x0, x1), 0);
}

void TsplRenderer::Barcode(const Args& a) {
  a.Count(9, 10);
  long x = a.Int(0, "x"), y = a.Int(1, "y");
  std::string type = a.Text(2, "type");
  TBarcode::TSymbol how;
  how.Height = static_cast<int>(a.Range(3, "height", 1, kMaxHeightMm * 12));
  how.Readable = a.Range(4, "readable", 0, 3) != 0;
  long rotation = Rotation(a, 5);
  how.Narrow = static_cast<int>(a.Range(6, "narrow", 1, kMaxNarrow));
  how.Wide = static_cast<int>(a.Range(7, "wide", 1, kMaxNarrow));
  if (a.items.size() == 10) a.Range(8, "alignment", 0, 3);
  std::string content = a.Text(a.items.size() - 1, "content");
  Canvas();
  how.Symbology = TSymbology::FindTspl(type);
  if (!how.Symbology) {
    Warn("BARCODE 不支持的条码类型“" + Shown(type) + "”，已跳过");
    return;
  }
  how.Check = type == how.Symbology->TsplWithCheck;
  Place(a, how, content, x, y, rotation);
}

void TsplRenderer::QrCode(const Args& a) {
  // QRCODE x,y,ECC level,cell width,mode,rotation,[model,][mask,]"content"
  a.Count(7, 9);
  long x = a.Int(0, "x"), y = a.Int(1, "y");
  TBarcode::TSymbol how;
  how.Symbology = &TSymbology::QrCode();
  const std::string_view level = a.items[2];
  if (level.size() != 1 || std::string_view("LMQH").find(level[0]) == std::string_view::npos)
    a.Fail("ECC level 应为 L、M、Q 或 H：“" + Shown(level) + "”");
  how.Level = level[0];
  how.Narrow = static_cast<int>(a.Range(3, "cell width", 1, kMaxQrCell));
  const std::string_view mode = a.items[4];
  if (mode != "A" && mode != "M") a.Fail("mode 应为 A（自动）或 M（手动）：“" + Shown(mode) + "”");
  long rotation = Rotation(a, 5);
  std::string_view model = "M1";  // the printer's own default: the original model
  for (size_t i = 6; i + 1 < a.items.size(); ++i) {
    const std::string_view option = a.items[i];
    if (option == "M1" || option == "M2") model = option;
    else if (!(option.size() == 2 && option[0] == 'S' && option[1] >= '0' && option[1] <= '8'))
      a.Fail("应为模型 M1、M2 或掩码 S0 到 S8：“" + Shown(option) + "”");
  }
  std::string content = a.Text(a.items.size() - 1, "content");
  Canvas();
  // zint draws model 2 and the content as its bytes, as the automatic mode
  // encodes them; the other forms are said and skipped, never drawn wrong.
  if (model == "M1") return Warn("QRCODE 原始模型 1（M1，不写模型时打印机的默认）预览不画，已跳过");
  if (mode == "M") return Warn("QRCODE 手动编码模式（M）预览不画，已跳过");
  Place(a, how, content, x, y, rotation);
}

long TsplRenderer::Rotation(const Args& a, size_t i) const {
  long rotation = a.Int(i, "rotation");
  if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270)
    a.Fail("rotation 应为 0、90、180 或 270：" + std::to_string(rotation));
  return rotation;
}

void TsplRenderer::Place(const Args& a, const TBarcode::TSymbol& how, const std::string& content, long x, long y,
                         long rotation) {
  TBarcode symbol;
  if (!symbol.Encode(content, how)) {
    Warn(std::string(a.command) + " 内容无法编码为 " + how.Symbology->Name + "（" + symbol.Error() + "），已跳过");
    return;
  }
  // A barcode is drawn only where it lands on the paper, and one whose bars could
  // not fit the paper whichever way they lie is refused before zint draws it: a
  // few bytes of BARCODE could otherwise ask for megadots each.
  const bool upright = rotation == 0 || rotation == 180;
  const long barsAcross = symbol.BarsWidth(), height = symbol.BarsHeight();
  const long paperAlong = upright ? canvas_.width() : canvas_.height();
  const long paperAcross = upright ? canvas_.height() : canvas_.width();
  const std::string size = std::to_string(barsAcross) + " × " + std::to_string(height) + " 点（每模块 " +
                           std::to_string(how.Narrow) + " 点）";
  if (how.Symbology == &TSymbology::QrCode()) {
    qrModules_ += qint64{barsAcross / how.Narrow} * (height / how.Narrow);
    if (qrModules_ > kMaxQrStreamModules)
      a.Fail("二维码总量超过 " + std::to_string(kMaxQrStreamModules >> 20) + " M 个模块，打印数据中的二维码太多或太大");
  }
  if (barsAcross > paperAlong || height > paperAcross)
    a.Fail("条码比纸张大：" + size + "，纸张 " + std::to_string(canvas_.width()) + " × " +
           std::to_string(canvas_.height()) + " 点");
  // The drawing is the bars plus the readable line, a few modules high.
  const qint64 dots = static_cast<qint64>(barsAcross) * (height + 40 * how.Narrow);
  if (dots > kMaxBarcodeDots) a.Fail("条码太大：" + size);
  barcodeDots_ += dots;
  if (barcodeDots_ > kMaxBarcodeStreamDots)
    a.Fail("条码总量超过 " + std::to_string(kMaxBarcodeStreamDots >> 20) + " M 点，打印数据中的条码太多或太大");
  Spend(dots, std::string(a.command).c_str());
  if (!symbol.Draw()) a.Fail("条码无法绘制：" + symbol.Error());

  // The part of the drawing (u across the bars, v down them) that lands on the
  // paper once turned about (x, y); only that part is looked at.
  const QImage& bars = symbol.Image();
  const long bw = bars.width(), bh = bars.height();
  const long cw = canvas_.width(), ch = canvas_.height();
  long u0 = 0, u1 = bw, v0 = 0, v1 = bh;
  switch (rotation) {
    case 90: u0 = -y, u1 = ch - y, v0 = x - cw, v1 = x; break;
    case 180: u0 = x - cw, u1 = x, v0 = y - ch, v1 = y; break;
    case 270: u0 = y - ch, u1 = y, v0 = -x, v1 = cw - x; break;
    default: u0 = -x, u1 = cw - x, v0 = -y, v1 = ch - y;
  }
  u0 = std::max(u0, 0L), u1 = std::min(u1, bw), v0 = std::max(v0, 0L), v1 = std::min(v1, bh);
  if (u0 > 0 || v0 > 0 || u1 < bw || v1 < bh) NoteOutside();
  DrawBars(bars, u0, u1, v0, v1, x, y, static_cast<int>(rotation), canvas_.bits(), canvas_.bytesPerLine());
}

void TsplRenderer::PutBmp(const Args& a) {
  a.Count(3, 5);
  long x = a.Int(0, "x"), y = a.Int(1, "y");
  std::string name = a.Text(2, "filename");
  for (size_t i = 3; i < a.items.size(); ++i) a.Range(i, i == 3 ? "bpp" : "contrast", 0, 100);
  Canvas();
  auto file = files_.find(name);
  if (file == files_.end()) {
    Warn("PUTBMP 打印机内存中没有“" + Shown(name) + "”，已跳过");
    return;
  }
  auto pic = decoded_.find(name);
  if (pic != decoded_.end() && (pic->second.x != x || pic->second.y != y)) {
    Forget(pic);
    pic = decoded_.end();
  }
  if (pic == decoded_.end()) pic = decoded_.emplace(name, Decode(a, name, file->second, x, y)).first;
  // The black pixels of the picture print; its white ones leave the buffer as it is.
  const Picture& p = pic->second;
  // Only the part on the label was kept; a picture cut by the edge is said to be.
  if (p.image.size() != p.size) NoteOutside();
  Spend(qint64{p.image.width()} * p.image.height(), "PUTBMP");
  DrawPicture(p.image, x + p.origin.x(), y + p.origin.y());
}

void TsplRenderer::DrawPicture(const QImage& image, long x, long y) {
  for (int v = 0; v < image.height(); ++v) {
    const uchar* row = image.constScanLine(v);
    for (int u = 0; u < image.width(); ++u)
      if (row[u] < 128) Plot(x + u, y + v, kBlack);
  }
}

TsplRenderer::Picture TsplRenderer::Decode(const Args& a, const std::string& name, const std::string& bmp, long x,
                                           long y) {
  QByteArray bytes = QByteArray::fromRawData(bmp.data(), static_cast<qsizetype>(bmp.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "BMP");
  // The header says how large the picture is before anything is decoded: a
  // picture larger than the largest label is no picture for a label printer, and
  // decoding it could take gigabytes from a file of a few bytes.
  const QSize size = reader.size();
  if (!size.isValid()) a.Fail("“" + Shown(name) + "”不是可读的 BMP 图片");
  const long maxWidth = static_cast<long>(kMaxWidthMm) * dpm_, maxHeight = static_cast<long>(kMaxHeightMm) * dpm_;
  if (size.width() > maxWidth || size.height() > maxHeight)
    a.Fail("图片“" + Shown(name) + "”太大：" + std::to_string(size.width()) + " × " + std::to_string(size.height()) +
           " 点，超过最大的标签（" + std::to_string(maxWidth) + " × " + std::to_string(maxHeight) + " 点）");
  // Only the part that lands on the label is kept.
  Picture p;
  p.x = x;
  p.y = y;
  p.size = size;
  const QRect visible = QRect(QPoint(0, 0), size) & QRect(static_cast<int>(std::clamp<long>(-x, -maxWidth, maxWidth)),
                                                       static_cast<int>(std::clamp<long>(-y, -maxHeight, maxHeight)),
                                                       canvas_.width(), canvas_.height());
  if (visible.isEmpty()) return p;
  p.origin = visible.topLeft();
  reader.setClipRect(visible);
  QImage image = reader.read();
  if (image.isNull()) a.Fail("“" + Shown(name) + "”不是可读的 BMP 图片");
  p.image = image.convertToFormat(QImage::Format_Grayscale8);
  pictureBytes_ += p.image.sizeInBytes();
  if (imageBytes_ + pictureBytes_ > kMaxImageBytes)
    a.Fail("标签图像和图片总量超过 " + std::to_string(kMaxImageBytes >> 20) + " MB");
  return p;
}

void TsplRenderer::Forget(std::map<std::string, Picture>::iterator pic) {
  pictureBytes_ -= pic->second.image.sizeInBytes();
  decoded_.erase(pic);
}

void TsplRenderer::Kill(const Args& a) {
  a.Count(1, 2);
  if (a.items.size() == 2 && a.items[0] != "F" && a.items[0] != "E") a.Fail("存储位置应为 F 或 E");
  std::string name = a.Text(a.items.size() - 1, "filename");
  if (name == "*") {
    files_.clear();
    decoded_.clear();
    pictureBytes_ = 0;
  } else {
    files_.erase(name);
    if (auto pic = decoded_.find(name); pic != decoded_.end()) Forget(pic);
  }
}

void TsplRenderer::Print(const Args& a, std::vector<QImage>& labels) {
  a.Count(1, 2);
  long sets = a.Range(0, "m", 1, kMaxLabels);
  long copies = a.items.size() > 1 ? a.Range(1, "n", 1, kMaxLabels) : 1;
  if (static_cast<long>(labels.size()) + sets * copies > kMaxLabels)
    a.Fail("标签张数超过 " + std::to_string(kMaxLabels));
  // A buffer printed again unchanged (a run of PRINTs, a stream that prints a
  // label per copy) is packed once and shares its image, as copies do.
  if (printed_.isNull()) {
    // One bit a dot, made directly: Qt's own conversion goes through 32 bits a
    // dot, four times the canvas for every PRINT.
    const QImage& canvas = Canvas();
    Spend(qint64{canvas.width()} * canvas.height() * (1 + mirror_ + direction_), "PRINT");
    QImage label(canvas.size(), QImage::Format_Mono);
    if (label.isNull()) a.Fail("无法分配标签图像");
    label.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    label.fill(0);
    for (int y = 0; y < canvas.height(); ++y) PackRow(canvas.constScanLine(y), canvas.width(), label.scanLine(y));
    if (mirror_) label = label.mirrored(true, false);
    if (direction_ == 1) label = label.mirrored(true, true);  // both flips: a half turn
    imageBytes_ += label.sizeInBytes();
    if (imageBytes_ + pictureBytes_ > kMaxImageBytes)
      a.Fail("标签图像和图片总量超过 " + std::to_string(kMaxImageBytes >> 20) + " MB");
    printed_ = label;
  }
  labels.insert(labels.end(), static_cast<size_t>(sets * copies), printed_);
}

void TsplRenderer::Bitmap(std::string_view tspl, size_t& pos) {
  // BITMAP x,y,width,height,mode,data: five numbers, each ended by a comma, then
  // width x height bytes.
  std::vector<std::string_view> fields;
  while (fields.size() < 5) {
    size_t comma = tspl.find_first_of(",\n", pos);
    if (comma == std::string_view::npos || tspl[comma] != ',')
      Fail("BITMAP 应为 BITMAP x,y,宽度字节数,高度,模式,数据");
    fields.push_back(Trim(tspl.substr(pos, comma - pos)));
    pos = comma + 1;
  }
  Args a{*this, "BITMAP", fields};
  long x = a.Int(0, "x"), y = a.Int(1, "y");
  long rowBytes = a.Range(2, "width", 0, kMaxWidthMm * 12 / 8 + 1);
  long height = a.Range(3, "height", 0, kMaxHeightMm * 12);
  long mode = a.Range(4, "mode", 0, 2);
  const size_t size = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
  if (size > tspl.size() - pos)
    a.Fail("数据应有 " + std::to_string(size) + " 字节，文件只剩 " + std::to_string(tspl.size() - pos) + " 字节");
  Canvas();
  Spend(qint64{rowBytes} * 8 * height, "BITMAP");
  const auto* data = reinterpret_cast<const unsigned char*>(tspl.data() + pos);
  plottedOutside_ = false;
  DrawBitmap(data, rowBytes, height, x, y, static_cast<int>(mode));
  if (plottedOutside_) NoteOutside();
  pos += size;
  if (pos < tspl.size() && tspl[pos] == '\r') ++pos;
  if (pos < tspl.size() && tspl[pos] == '\n') ++pos, ++line_;
}

void TsplRenderer::DrawBitmap(const unsigned char* data, long rowBytes, long height, long x, long y, int mode) {
  const long width = canvas_.width();
  uchar* canvas = canvas_.bits();
  const qsizetype bytesPerLine = canvas_.bytesPerLine();
  for (long v = 0; v < height; ++v) {
    const unsigned char* row = data + v * rowBytes;
    for (long c = 0; c < rowBytes; ++c) {
      const unsigned char bits = row[c];
      const long px = x + c * 8;
      // Eight dots of the label at once, the common case: a byte of blanks draws
      // nothing unless it overwrites.
      if (px >= 0 && px + 8 <= width && y + v >= 0 && y + v < canvas_.height()) {
        if (bits == 0xFF && mode != 0) continue;
        uchar* dots = canvas + (y + v) * bytesPerLine + px;
        for (int k = 0; k < 8; ++k) {
          const bool dot = !(bits & (0x80 >> k));
          if (dot) dots[k] = mode == 2 ? static_cast<uchar>(255 - dots[k]) : 0;
          else if (mode == 0) dots[k] = 255;
        }
        continue;
      }
      for (int k = 0; k < 8; ++k) {
        const bool dot = !(bits & (0x80 >> k));
        if (dot) Plot(px + k, y + v, mode == 2 ? kFlip : kBlack);
        else if (mode == 0) Plot(px + k, y + v, kWhite);
      }
    }
  }
}

void TsplRenderer::Download(std::string_view tspl, size_t& pos) {
  // DOWNLOAD [F|E,]"name",size,data  or, for a BASIC program, DOWNLOAD "name" up to EOP.
  auto skipBlanks = [&] {
    while (pos < tspl.size() && IsBlank(tspl[pos])) ++pos;
  };
  auto malformed = [&] { Fail("DOWNLOAD 应为 DOWNLOAD \"名称\",字节数,数据"); };
  skipBlanks();
  if (pos + 1 < tspl.size() && (tspl[pos] == 'F' || tspl[pos] == 'E') && tspl[pos + 1] == ',') {
    pos += 2;
    skipBlanks();
  }
  if (pos >= tspl.size() || tspl[pos] != '"') malformed();
  std::string name;
  for (++pos;; ++pos) {
    if (pos >= tspl.size() || tspl[pos] == '\n' || tspl[pos] == '\r') malformed();
    if (IsEscapedQuote(tspl, pos)) {
      name += '"';
      pos += 3;
    } else if (tspl[pos] == '"') {
      ++pos;
      break;
    } else {
      name += tspl[pos];
    }
  }
  skipBlanks();
  if (pos >= tspl.size() || tspl[pos] == '\r' || tspl[pos] == '\n') {
    Warn("DOWNLOAD BASIC 程序“" + Shown(name) + "”不在预览范围内，已跳到 EOP");
    for (;;) {
      size_t eol = tspl.find('\n', pos);
      std::string_view text = Trim(tspl.substr(pos, eol == std::string_view::npos ? eol : eol - pos));
      if (eol == std::string_view::npos) {
        pos = tspl.size();
        return;
      }
      pos = eol + 1;
      ++line_;
      if (text == "EOP") return;
    }
  }
  if (tspl[pos] != ',') malformed();
  size_t comma = tspl.find_first_of(",\n", ++pos);
  if (comma == std::string_view::npos || tspl[comma] != ',') malformed();
  std::vector<std::string_view> fields{Trim(tspl.substr(pos, comma - pos))};
  Args a{*this, "DOWNLOAD", fields};
  long size = a.Range(0, "size", 0, 1000000000L);
  pos = comma + 1;
  if (static_cast<size_t>(size) > tspl.size() - pos)
    a.Fail("数据应有 " + std::to_string(size) + " 字节，文件只剩 " + std::to_string(tspl.size() - pos) + " 字节");
  files_[name] = std::string(tspl.substr(pos, static_cast<size_t>(size)));
  if (auto pic = decoded_.find(name); pic != decoded_.end()) Forget(pic);
  pos += static_cast<size_t>(size);
  if (pos < tspl.size() && tspl[pos] == '\r') ++pos;
  if (pos < tspl.size() && tspl[pos] == '\n') ++pos, ++line_;
}

std::vector<std::filesystem::path> TsplRenderer::SaveLabels(const std::vector<QImage>& labels,
                                                            const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("无法创建文件夹“" + dir.string() + "”：" + ec.message());
  std::vector<std::filesystem::path> written;
  for (size_t i = 0; i < labels.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "label-%04zu.png", i + 1);
    std::filesystem::path file = dir / name;
    if (!labels[i].save(QString::fromStdString(file.string()), "PNG"))
      throw std::runtime_error("无法写入标签图像“" + file.string() + "”");
    written.push_back(file);
  }
  return written;
}
