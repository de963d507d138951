#include "TPrintLabelTsc.h"

#include "DesignerUtils.h"
#include "TCallNumber.h"
#include "TLabelData.h"
#include "TPrinterSettings.h"
#include "TRasterMeasure.h"
#include "TTextLayout.h"
#include "TTsclib.h"
#include "TextRasterizer.h"
#include "codepage/Codepage.h"
#include "ini/TIniFile.h"
#include "text/AsciiText.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Products of template values are taken in 64 bits and kept within 32, so a
// damaged template gives absurd positions, never an overflow.
int32_t Clamp(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

std::string Str(int64_t v) { return std::to_string(v); }

// Blanks and control characters off both ends, as the toolkit's Trim does.
std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// The scheme in any case: SOCKET://HOST is no CUPS queue.
bool IsOtherDestination(const std::string& name) {
  return asciitext::StartsWithText(name, "file:") || asciitext::StartsWithText(name, "socket://");
}

// "file:PATH" with PATH made absolute against the current folder now, when the
// job is made: the job is delivered much later, and the file must land where the
// user meant it, never among the program's own files.
std::string AbsoluteDestination(const std::string& name) {
  if (!asciitext::StartsWithText(name, "file:")) return name;
  const std::string path = name.substr(5);
  if (path.empty() || path.rfind("//", 0) == 0 || path.front() == '/') return name;
  return name.substr(0, 5) + fs::absolute(path).string();
}

}  // namespace

TPrintLabelTsc::TPrintLabelTsc(const std::string& PrinterName) : FPrinterName(PrinterName) {
  ShowMessage = [](const std::string& text) { std::cerr << text << '\n'; };
  ShowNotice = ShowMessage;
}

std::unique_ptr<TPrintLabelTsc> TPrintLabelTsc::Create(const std::string& PrinterName) {
  // A file or a network printer is not a CUPS queue; whether it takes the job
  // shows when the job is delivered.
  if (!IsOtherDestination(PrinterName) && !ReadPrinterInfo(PrinterName)) return nullptr;
  std::unique_ptr<TPrintLabelTsc> job(new TPrintLabelTsc(AbsoluteDestination(PrinterName)));
  job->FSettings = TPrinterSettings::Read(PrinterName);
  return job;
}

std::unique_ptr<TPrintLabelTsc> TPrintLabelTsc::Reader() {
  return std::unique_ptr<TPrintLabelTsc>(new TPrintLabelTsc(std::string()));
}

bool TPrintLabelTsc::LoadTemplate(const fs::path& PackageFile, TLabelRec& LabelRec) {
  FLoadFailure.clear();
  try {
    FLabelRec = ReadTemplatePackage(PackageFile);
  } catch (const std::exception& e) {
    // A missing, damaged or foreign package is a template that cannot be read: the
    // user gets the one message for all of them, and the cause is kept for callers
    // that can show more.
    FLoadFailure = e.what();
  }
  if (!FLoadFailure.empty()) ShowMessage("标签模版错误");
  FTemplateTexts.clear();
  FOwnOnTheLabel.clear();
  for (const TViewRec& v : FLabelRec.Views) FTemplateTexts.push_back(v.ViewType == "TTextView" ? v.Value : "");
  LabelRec = FLabelRec;
  return FLoadFailure.empty();
}

namespace {

// How messages name an item: by its name, or by its place in the template.
std::string Named(const TViewRec& v, size_t i) {
  const char* kind = v.ViewType == "TCodeView"  ? "条码"
                     : v.ViewType == "TTextView" ? "文字"
                     : v.ViewType == "TPicView"  ? "图片"
                                                 : "线条";
  return std::string(kind) + "“" + (v.Name.empty() ? "第 " + std::to_string(i + 1) + " 项" : v.Name) + "”";
}

// Printer dots per typographic point, as BeginJob sets them: 0 for a resolution
// other than 200 or 300 dpi.
int32_t DotsPerPoint(const TLabelRec& rec) {
  TLabelRec dpi;  // the resolution alone: a batch asks this of every value
  dpi.PDotMM = rec.PDotMM, dpi.Dpi1 = rec.Dpi1, dpi.Dpi2 = rec.Dpi2;
  FillDpi(dpi);
  return Round(dpi.Dpi2 / 72.0);
}

bool IsQuarterTurn(int32_t r) { return r == 0 || r == 90 || r == 180 || r == 270; }

// What follows an item's name when it cannot be printed.
std::string Unprintable(const std::string& why) { return "无法打印：" + why; }

std::string TurnRefused(int32_t r) { return Unprintable("旋转角度只能是 0、90、180 或 270 度：" + Str(r)); }

// Why a barcode item cannot be printed, "" when it can: its symbology's settings
// and value, as the dialog and a batch say it. A blank value prints nothing, as
// it always has, but its other settings must still be printable.
std::string BarcodeRefused(const TViewRec& v, int64_t height) {
  if (!IsQuarterTurn(v.Rotation)) return TurnRefused(v.Rotation);
  if (const std::string why = TSymbology::Refused(v); !why.empty()) return Unprintable(why);
  // A QR code is as high as its content and module make it.
  if (height < 1 && TSymbology::Find(v.CodeType) != &TSymbology::QrCode())
    return Unprintable("条码高度不足 1 点：" + TIniFile::FloatToStr(v.Bottommm - v.Topmm) + " mm");
  const std::string content = TrimBlanks(v.Value);
  const std::string why = content.empty() ? std::string() : TLabelData::CannotCarry(v, content);
  return why.empty() ? why : Unprintable(why);
}

// Why a text item cannot be printed: libtsclib draws texts turned by quarter
// turns (any whole number of them) and at least one dot high; a call-number
// rule of its own must be an expression that compiles.
std::string TextRefused(const TViewRec& v, int32_t dotsPerPoint) {
  if (const std::string why = TCallNumber::Refused(v.CallNumber); !why.empty()) return Unprintable(why);
  if (v.Value.empty()) return {};
  if (v.Rotation % 90 != 0) return TurnRefused(v.Rotation);
  if (dotsPerPoint == 0) return Unprintable("模板的分辨率 PDotMM 不是 8（200 dpi）或 12（300 dpi），文字没有高度");
  if (v.FontSize < 1) return Unprintable("字号应为 1 磅或更大：" + Str(v.FontSize));
  return {};
}

// Dots as millimetres, for messages.
std::string Millimetres(int64_t dots, int32_t pdotmm) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", pdotmm > 0 ? static_cast<double>(dots) / pdotmm : 0.0);
  return text;
}

// The style bits of windowsfont for a text item: bold, and how its lines align.
int TextStyle(const TViewRec& v) {
  return (v.Bold ? TextRasterizer::kBold : 0) |
         (v.Align == "C" ? TextRasterizer::kCentre : v.Align == "R" ? TextRasterizer::kRight : 0);
}

// A picture larger than the paper can never print whole, and making its bitmap
// would take minutes and gigabytes; one that fits turned a quarter is let through,
// as it printed before. Its file must be one of the template's own.
std::string PictureRefused(const TLabelRec& r, const TViewRec& v, int64_t w, int64_t h) {
  if (!IsBareFileName(v.PicFile))
    return Unprintable("图片文件名“" + v.PicFile + "”不是模板目录中的文件名，只读取模板自己的图片");
  if (!IsQuarterTurn(v.Rotation)) return TurnRefused(v.Rotation);
  if (w <= 0 || h <= 0) return {};  // MakePrintBitmap says so when the label is printed
  const int64_t paperWidth = int64_t{r.PageWidth} * r.PDotMM, paperHeight = int64_t{r.LHeightmm} * r.PDotMM;
  const bool fits = (w <= paperWidth && h <= paperHeight) || (h <= paperWidth && w <= paperHeight);
  if (!fits)
    return "比纸张大：" + TIniFile::FloatToStr(v.Rightmm - v.Leftmm) + " × " + TIniFile::FloatToStr(v.Bottommm - v.Topmm) +
           " mm，纸张 " + Str(r.PageWidth) + " × " + Str(r.LHeightmm) + " mm";
  if (w * h > TPrintLabelTsc::kMaxPictureDots)
    return "太大：" + Str(w) + " × " + Str(h) + " 点，最多 " + Str(TPrintLabelTsc::kMaxPictureDots) + " 点";
  return {};
}

}  // namespace

// What the template alone decides is checked before the port opens, so an item
// that cannot be printed stops the job before anything is sent, naming the item
// and why, instead of going missing from every label. What only the library can
// tell (a text too large to draw) fails the first label that has it, and so does
// the job.
void TPrintLabelTsc::CheckItems() {
  const TLabelRec& r = FLabelRec;
  const double d = r.PDotMM;
  const int32_t dotsPerPoint = DotsPerPoint(r);
  for (size_t i = 0; i < r.Views.size(); ++i) {
    const TViewRec& v = r.Views[i];
    const int64_t w = Round((v.Rightmm - v.Leftmm) * d), h = Round((v.Bottommm - v.Topmm) * d);
    std::string why;
    if (v.ViewType == "TCodeView") why = BarcodeRefused(v, h);
    else if (v.ViewType == "TTextView") {
      why = TextRefused(v, dotsPerPoint);
      if (const std::string tooWide = why.empty() ? ValueRefused(i, v.Value) : ""; !tooWide.empty())
        why = Unprintable(tooWide);
    }
    else if (v.ViewType == "TPicView") why = PictureRefused(r, v, w, h);
    if (!why.empty()) throw std::runtime_error(Named(v, i) + why + "；没有打印任何内容");
  }
}

TRasterMeasure& TPrintLabelTsc::Measure() {
  if (!FMeasure) FMeasure = std::make_unique<TRasterMeasure>();
  return *FMeasure;
}

TTextLayout TPrintLabelTsc::Layout(const TViewRec& v, const std::string& Value, int32_t DotsPerPoint) {
  const int32_t width = Round((v.Rightmm - v.Leftmm) * static_cast<double>(FLabelRec.PDotMM));
  return TTextLayout::Lay(v, Value, DotsPerPoint, width, Measure());
}

// Whether a laid-out text lies on the label (column 0), turned as it prints.
bool TPrintLabelTsc::OnTheLabel(const TViewRec& v, const TTextLayout& t) const {
  const int64_t d = FLabelRec.PDotMM;
  const int64_t x = int64_t{Round(v.Leftmm)} * d, y = Round(v.Topmm * static_cast<double>(d));
  long dx = 0, dy = 0;
  TextRasterizer::Turned(t.Left, 0, v.Rotation, dx, dy);
  const int64_t w = t.BlockWidth, h = t.BlockHeight, cx = x + dx, cy = y + dy;
  int64_t x0 = cx, y0 = cy, x1 = cx + w, y1 = cy + h;
  switch ((v.Rotation % 360 + 360) % 360) {
    case 90: x0 = cx, x1 = cx + h, y0 = cy - w, y1 = cy; break;
    case 180: x0 = cx - w, x1 = cx, y0 = cy - h, y1 = cy; break;
    case 270: x0 = cx - h, x1 = cx, y0 = cy, y1 = cy + w; break;
  }
  return x0 >= 0 && y0 >= 0 && x1 <= FLabelRec.LWidthmm * d && y1 <= FLabelRec.LHeightmm * d;
}

namespace {

// Whether a text is laid out (measured, aligned, checked) rather than sent as
// the one line it is, as a text without the later keys always was.
bool LaidOut(const TViewRec& v, const std::string& value) {
  return HasOwnWidth(v) || !v.CallNumber.empty() || value.find('\n') != std::string::npos;
}

}  // namespace

std::string TPrintLabelTsc::ValueRefused(size_t Index, const std::string& Value) {
  const TViewRec& v = FLabelRec.Views.at(Index);
  // What cannot be drawn at all TextRefused says.
  if (v.ViewType != "TTextView" || Value.empty() || v.FontSize < 1 || !LaidOut(v, Value)) return {};
  const int32_t dotsPerPoint = DotsPerPoint(FLabelRec);
  if (dotsPerPoint == 0) return {};
  return Refusal(Index, Layout(v, Value, dotsPerPoint));
}

std::string TPrintLabelTsc::Refusal(size_t Index, const TTextLayout& t) {
  const TViewRec& v = FLabelRec.Views.at(Index);
  const int32_t d = FLabelRec.PDotMM;
  if (!t.TooWide.empty()) {
    const std::string widths = "宽 " + Millimetres(t.BlockWidth, d) + " mm，文字组件宽 " +
                               Millimetres(Round((v.Rightmm - v.Leftmm) * d), d) + " mm";
    const std::string line = t.TooWide.size() > 60 ? t.TooWide.substr(0, 60) + "…" : t.TooWide;
    if (v.FitWidth && t.FontSize < v.FontSize)
      return "缩小到 " + Str(t.FontSize) + " 磅仍放不下“" + line + "”：" + widths;
    return "放不下“" + line + "”：" + Str(t.FontSize) + " 磅时" + widths +
           (v.FitWidth ? "" : "（可选“缩小字号以适应宽度”）");
  }
  // A value of more lines than the template's own may reach past the label:
  // refused, unless the template's own value does too (the designer asked).
  auto own = FOwnOnTheLabel.find(Index);
  if (own == FOwnOnTheLabel.end()) {
    const std::string& value = FTemplateTexts.at(Index);
    own = FOwnOnTheLabel.emplace(Index, value.empty() || OnTheLabel(v, Layout(v, value, DotsPerPoint(FLabelRec))))
              .first;
  }
  if (own->second && !OnTheLabel(v, t)) {
    std::string shown;
    for (const std::string& line : t.Lines) shown += (shown.empty() ? "" : " / ") + line;
    if (shown.size() > 60) shown = shown.substr(0, 60) + "…";
    return "放不下“" + shown + "”：排成 " + Str(static_cast<int64_t>(t.Lines.size())) + " 行后超出标签范围（高 " +
           Millimetres(t.BlockHeight, d) + " mm）";
  }
  return {};
}

// A face the machine lacks prints in the nearest one fontconfig offers: said
// once a job for each such face, so the clerk knows why the label looks otherwise.
void TPrintLabelTsc::NoticeMissingFaces() {
  std::vector<std::string> said;
  for (const TViewRec& v : FLabelRec.Views) {
    if (v.ViewType != "TTextView" || v.FontName.empty()) continue;
    if (std::find(said.begin(), said.end(), v.FontName) != said.end()) continue;
    said.push_back(v.FontName);
    TextRasterizer& r = Measure().Rasterizer();
    if (!r.HasFace(v.FontName) && ShowNotice)
      ShowNotice("本机没有字体“" + v.FontName + "”，用最接近的“" + r.MatchFamily(v.FontName, 0) + "”打印");
  }
}

TPrintLabelTsc::~TPrintLabelTsc() {
  // A job dropped between BeginJob and EndJob (its caller failed) must not keep
  // the port from the next one.
  if (FPortOpen) FLib->cancelport();
}

void TPrintLabelTsc::CancelJob(const std::exception& e) {
  FLib->cancelport();
  FPortOpen = false;
  FColumn = 0;
  std::string why = e.what();
  const std::string cancelled = "打印任务已取消，没有发送任何内容";
  // The library says so itself when it refused the job for its size.
  if (why.find(cancelled) == std::string::npos) why += "；" + cancelled;
  throw std::runtime_error(why);
}

void TPrintLabelTsc::Require(int Result, const std::string& What) const {
  if (!Result) throw std::runtime_error(What + FLib->lasterror());
}

void TPrintLabelTsc::BeginJob() {
  if (FPrinterName.empty()) throw std::runtime_error("没有确认使用的打印机");
  CheckItems();
  NoticeMissingFaces();
  FPrintBitmaps.clear();
  FWork = 0;
  FLib = &TTsclib::Get();
  if (!FLib->openport(codepage::ToAnsi(FPrinterName).c_str())) throw std::runtime_error(FLib->lasterror());
  FPortOpen = true;
  try {
    Require(FLib->setup(Str(FLabelRec.PageWidth).c_str(), Str(FLabelRec.LHeightmm).c_str(),
                        FSettings.SpeedText().c_str(), FSettings.DensityText().c_str(), "0",
                        Str(FLabelRec.PageGap).c_str(), Str(FLabelRec.LRSpace).c_str()),
            "无法设置纸张：");
    Require(FLib->clearbuffer(), "无法清空打印缓冲区：");
    FillDpi(FLabelRec);
    const char first = FLabelRec.Direction.empty() ? '\0' : FLabelRec.Direction[0];
    if (first == 'F' || first == 'T')
      Require(FLib->sendcommand(first == 'F' ? "DIRECTION 0" : "DIRECTION 1"), "无法设置打印方向：");
  } catch (const std::exception& e) {
    CancelJob(e);
  }
  FDotsPerPoint = Round(FLabelRec.Dpi2 / 72.0);
}

void TPrintLabelTsc::PrintNextLabel() {
  // A label that fails half-way (a picture that cannot be read, a text the library
  // cannot draw) ends the job: the rows before it were only collected, so nothing
  // half-done reaches the printer, and the port is free for the next job of this
  // process.
  try {
    PlaceLabel();
  } catch (const std::exception& e) {
    CancelJob(e);
  }
}

void TPrintLabelTsc::PlaceLabel() {
  const TLabelRec& r = FLabelRec;
  // Counted before the label is placed: a label that adds no byte to the job
  // (its items all blank or off the label) is bounded by this alone.
  int64_t work = kItemWork;
  for (const TViewRec& v : r.Views) work += kItemWork + static_cast<int64_t>(v.Value.size());
  if (FWork + work > kMaxJobWork)
    throw std::runtime_error("打印任务太大：这些标签要放置的组件和文字超过一次打印的上限，请分几次打印较少的标签");
  FWork += work;

  const int64_t d = r.PDotMM;
  // The printer's own offset moves every item and line alike, to the dot; none
  // set, positions are exactly as they always were.
  const int64_t offsetX = Round(FSettings.OffsetXmm.value_or(0) * static_cast<double>(d));
  const int64_t offsetY = Round(FSettings.OffsetYmm.value_or(0) * static_cast<double>(d));
  // Horizontal positions fall on whole millimetres: the position is rounded
  // before it is turned into dots. A template that asks for it is placed to the
  // dot across, as it always is down.
  const auto dotsAcross = [&](double mm) {
    const double across = (static_cast<double>(r.LWidthmm) + r.LRSpace) * FColumn + mm;
    if (r.DotPositions) return Clamp(Round(across * static_cast<double>(d)) + offsetX);
    return Clamp(Round(across) * d + offsetX);
  };
  const auto dotsDown = [&](double mm) { return Clamp(Round(mm * static_cast<double>(d)) + offsetY); };

  for (size_t i = 0; i < r.Views.size(); ++i) {
    const TViewRec& v = r.Views[i];
    int32_t x = dotsAcross(v.Leftmm);
    int32_t y = dotsDown(v.Topmm);
    const int32_t w = Round((v.Rightmm - v.Leftmm) * static_cast<double>(d));
    const int32_t h = Round((v.Bottommm - v.Topmm) * static_cast<double>(d));
    const int32_t rot = v.Rotation;
    // An item the library refuses would be missing from the label.
    const auto drawn = [&](int result) { Require(result, Named(v, i) + "无法打印："); };

    if (v.ViewType == "TTextView") {
      if (!v.Value.empty()) {
        // The lines go to the library as one text, aligned in the widest line;
        // the block is placed in the item's own width. A template without the
        // later keys thus sends exactly the call it always did.
        int32_t dots = Clamp(static_cast<int64_t>(v.FontSize) * FDotsPerPoint), left = 0;
        std::string lines;  // of a text laid out, joined by line breaks
        const bool laidOut = LaidOut(v, v.Value);
        if (laidOut) {
          const TTextLayout t = Layout(v, v.Value, FDotsPerPoint);
          if (const std::string why = Refusal(i, t); !why.empty())
            throw std::runtime_error(Named(v, i) + Unprintable(why));
          for (size_t k = 0; k < t.Lines.size(); ++k) (k ? lines += '\n' : lines) += t.Lines[k];
          dots = t.Dots;
          left = t.Left;
        }
        long dx = 0, dy = 0;
        TextRasterizer::Turned(left, 0, rot, dx, dy);
        drawn(FLib->windowsfont(Clamp(x + dx), Clamp(y + dy), dots, rot, TextStyle(v), 0,
                                codepage::ToAnsi(TTextLayout::Face(v)).c_str(),
                                codepage::ToAnsi(laidOut ? lines : v.Value).c_str()));
      }
    } else if (v.ViewType == "TCodeView") {
      PlaceBarcode(v, x, y, h, Named(v, i));
    } else if (v.ViewType == "TPicView") {
      const fs::path folder = TagwrightFolder() / "printLabel";
      const fs::path target = folder / ("View" + v.PicFile);
      // Every label of a job prints the same picture: it is made once, and again
      // only when another item writes the same file at another size or angle.
      const std::array<int32_t, 3> made = {w, h, rot};
      auto it = FPrintBitmaps.find(target);
      if (it == FPrintBitmaps.end() || it->second != made) {
        FPrintBitmaps.erase(target);
        MakePrintBitmap(folder / v.PicFile, w, h, rot, target);
        FPrintBitmaps[target] = made;
      }
      // The picture was turned about its centre; its anchor moves with it.
      if (rot == 90) y = Clamp(static_cast<int64_t>(y) - w);
      else if (rot == 180) y = Clamp(static_cast<int64_t>(y) - h), x = Clamp(static_cast<int64_t>(x) - w);
      else if (rot == 270) x = Clamp(static_cast<int64_t>(x) - h);
      drawn(FLib->downloadpcx(codepage::ToAnsi(target.string()).c_str(), "Pic.Bmp"));
      drawn(FLib->sendcommand(("PUTBMP " + Str(x) + "," + Str(y) + ",\"Pic.Bmp\"").c_str()));
      drawn(FLib->sendcommand("KILL \"Pic.Bmp\""));
    } else if (v.ViewType == "TLineImage") {
      // A line is horizontal or vertical, drawn in either direction: the bar starts
      // at its smaller corner and is 3 dots thick.
      const int32_t width = w == 0 ? 3 : Clamp(std::abs(static_cast<int64_t>(w)));
      const int32_t height = h == 0 ? 3 : Clamp(std::abs(static_cast<int64_t>(h)));
      DrawBar(dotsAcross(std::min(v.Leftmm, v.Rightmm)), dotsDown(std::min(v.Topmm, v.Bottommm)), width, height,
              Named(v, i));
    }
  }

  if (FColumn < r.LCount - 1) {
    ++FColumn;
  } else {
    FColumn = 0;
    Require(FLib->printlabel("1", "1"), "无法打印这一行标签：");
    Require(FLib->clearbuffer(), "无法清空打印缓冲区：");
  }
}

void TPrintLabelTsc::PlaceBarcode(const TViewRec& v, int32_t x, int32_t y, int32_t h, const std::string& Item) {
  const TSymbology& symbology = *TSymbology::Find(v.CodeType);
  std::string content = TrimBlanks(v.Value);
  if (content.empty()) content = v.ValueCopy;
  // Code 128 sends a blank value as it always has (the printer prints nothing);
  // the others cannot encode one and print nothing for it.
  if (&symbology != &TSymbology::Code128() && TrimBlanks(content).empty()) return;
  content = symbology.Sent(content);
  // The printer turns barcodes the other way round from the screen.
  const int32_t rot = v.Rotation == 90 ? 270 : v.Rotation == 270 ? 90 : v.Rotation;
  if (&symbology == &TSymbology::QrCode()) {
    // Model 2, which phones and scanners read: a printer left to its default
    // prints the original model 1. The content goes as its UTF-8 bytes, which
    // the printer encodes as they are; a quote is written as the manual has it.
    std::string line = "QRCODE " + Str(x) + "," + Str(y) + "," + TSymbology::Level(v) + "," + Str(v.BarWidth) +
                       ",A," + Str(rot) + ",M2,S7,\"";
    for (char c : content) line += c == '"' ? std::string("\\[\"]") : std::string(1, c);
    Require(FLib->sendcommand((line + "\"").c_str()), Item + "无法打印：");
    return;
  }
  Require(FLib->barcode(Str(x).c_str(), Str(y).c_str(), TSymbology::TsplType(v).c_str(), Str(h).c_str(),
                        v.HaveCode && symbology.Readable ? "1" : "0", Str(rot).c_str(), Str(v.BarWidth).c_str(),
                        Str(TSymbology::Wide(v)).c_str(), codepage::ToAnsi(content).c_str()),
          Item + "无法打印：");
}

void TPrintLabelTsc::SetItemValue(size_t Index, const std::string& Value) {
  TViewRec& v = FLabelRec.Views.at(Index);
  v.Value = Value;
  // The copy is what a blank barcode falls back to: a bound value replaces both.
  // Nothing else reads it, and a text's value may be tens of megabytes.
  if (v.ViewType == "TCodeView") v.ValueCopy = Value;
  else v.ValueCopy.clear();
}

void TPrintLabelTsc::EndJob() {
  if (FColumn > 0 && FColumn < FLabelRec.LCount && !FLib->printlabel("1", "1"))
    CancelJob(std::runtime_error("无法打印最后一行标签：" + std::string(FLib->lasterror())));
  FColumn = 0;
  FPortOpen = false;  // closeport ends the job, delivered or not
  // Delivery happens here; a destination that cannot take the job must not pass
  // for a printed one.
  struct TProgress {
    const TTsclib* Lib;
    ~TProgress() { Lib->setprogress(nullptr, nullptr); }
  } progress{FLib};
  if (ShowProgress)
    FLib->setprogress([](const char* text, void* job) { static_cast<TPrintLabelTsc*>(job)->ShowProgress(text); }, this);
  if (!FLib->closeport()) throw std::runtime_error(FLib->lasterror());
}

void TPrintLabelTsc::DrawBar(int32_t X, int32_t Y, int32_t Width, int32_t Height, const std::string& Item) {
  Require(FLib->sendcommand(("BAR " + Str(X) + "," + Str(Y) + "," + Str(Width) + "," + Str(Height)).c_str()),
          Item + "无法打印：");
}

namespace {

// The picture file of an item, opened only as a regular file of the template's
// folder: a symbolic link would reach outside it, and a pipe or a device could
// block the job for ever. (O_NONBLOCK makes opening a pipe return at once; a
// regular file reads as ever.)
QImage ReadPicture(const fs::path& file, int64_t maxDots) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    throw std::runtime_error("无法读取图片 " + file.string() + "：" +
                             (err == ELOOP ? std::string("这是符号链接，只读取模板目录中的图片文件") : std::strerror(err)));
  }
  QFile device;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error("无法读取图片 " + file.string() + "：这不是普通文件");
  }
  if (!device.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    throw std::runtime_error("无法读取图片 " + file.string());
  }
  QImageReader reader(&device);
  // A source bitmap larger than the printer can hold is refused before it is decoded.
  const QSize stored = reader.size();
  if (stored.isValid() && static_cast<int64_t>(stored.width()) * stored.height() > maxDots)
    throw std::runtime_error("图片太大 " + file.string());
  QImage image = reader.read();
  if (image.isNull()) throw std::runtime_error("无法读取图片 " + file.string());
  return image;
}

// A one-bit picture turned counter-clockwise by a quarter turn, a half or three
// quarters, as the designer shows it: every dot moves whole to its place, so the
// turned picture fills the same box the unturned one would turned, and the anchor
// shift of the job lays it where the designer shows it. Dot (x, y) of a w x h
// picture lands at (y, w-1-x) after 90 degrees, (w-1-x, h-1-y) after 180 and
// (h-1-y, x) after 270.
QImage TurnedQuarters(const QImage& a, int32_t rotation) {
  const int w = a.width(), h = a.height();
  QImage b(rotation == 180 ? QSize(w, h) : QSize(h, w), QImage::Format_Mono);
  b.setColorTable(a.colorTable());
  b.fill(0);
  for (int y = 0; y < h; ++y) {
    const uchar* line = a.constScanLine(y);
    for (int x = 0; x < w; ++x) {
      if (!(line[x >> 3] & (0x80 >> (x & 7)))) continue;
      const int tx = rotation == 90 ? y : rotation == 180 ? w - 1 - x : h - 1 - y;
      const int ty = rotation == 90 ? w - 1 - x : rotation == 180 ? h - 1 - y : x;
      b.scanLine(ty)[tx >> 3] |= static_cast<uchar>(0x80 >> (tx & 7));
    }
  }
  return b;
}

}  // namespace

void TPrintLabelTsc::MakePrintBitmap(const fs::path& SourceFile, int32_t Width, int32_t Height, int32_t Rotation,
                                     const fs::path& TargetFile) {
  // A picture the printer cannot hold is refused rather than allocated.
  if (Width <= 0 || Height <= 0 || static_cast<int64_t>(Width) * Height > kMaxPictureDots)
    throw std::runtime_error("图片尺寸无效 " + SourceFile.string());
  if (!IsQuarterTurn(Rotation)) throw std::runtime_error("图片" + TurnRefused(Rotation));
  QImage a = ReadPicture(SourceFile, kMaxPictureDots);
  const QList<QRgb> blackWhite = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
  // Stretched onto Width x Height dots, one bit per pixel, as the toolkit's copy
  // of a rectangle does it (nearest pixel).
  // (Through 32 bits: Qt keeps a one-bit source's own colour table otherwise.)
  a = a.scaled(Width, Height, Qt::IgnoreAspectRatio, Qt::FastTransformation)
          .convertToFormat(QImage::Format_RGB32)
          .convertToFormat(QImage::Format_Mono, blackWhite, Qt::ThresholdDither);
  QImage b = Rotation == 0 ? a : TurnedQuarters(a, Rotation);
  // The bits past the right edge of each line are whatever the memory held; they
  // are cleared so that the same picture always gives the same file to send.
  const int used = (b.width() + 7) / 8;
  for (int y = 0; y < b.height(); ++y) {
    uchar* line = b.scanLine(y);
    if (b.width() % 8) line[used - 1] &= static_cast<uchar>(0xFF << (8 - b.width() % 8));
    std::fill(line + used, line + b.bytesPerLine(), uchar{0});
  }
  if (!b.save(QString::fromStdString(TargetFile.string()), "BMP"))
    throw std::runtime_error("无法写入图片 " + TargetFile.string());
}
