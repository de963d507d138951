#include "TPrintLabelTsc.h"

#include "DesignerUtils.h"
#include "TLabelData.h"
#include "TTsclib.h"
#include "codepage/Codepage.h"
#include "ini/TIniFile.h"

#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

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

bool IsOtherDestination(const std::string& name) {
  return name.rfind("file:", 0) == 0 || name.rfind("socket://", 0) == 0;
}

// "file:PATH" with PATH made absolute against the current folder now, when the
// job is made: the job is delivered much later, and the file must land where the
// user meant it, never among the program's own files.
std::string AbsoluteDestination(const std::string& name) {
  if (name.rfind("file:", 0) != 0) return name;
  const std::string path = name.substr(5);
  if (path.empty() || path.rfind("//", 0) == 0 || path.front() == '/') return name;
  return "file:" + fs::absolute(path).string();
}

}  // namespace

TPrintLabelTsc::TPrintLabelTsc(const std::string& PrinterName) : FPrinterName(PrinterName) {
  ShowMessage = [](const std::string& text) { std::cerr << text << '\n'; };
}

std::unique_ptr<TPrintLabelTsc> TPrintLabelTsc::Create(const std::string& PrinterName) {
  // A file or a network printer is not a CUPS queue; whether it takes the job
  // shows when the job is delivered.
  if (!IsOtherDestination(PrinterName) && !ReadPrinterInfo(PrinterName)) return nullptr;
  return std::unique_ptr<TPrintLabelTsc>(new TPrintLabelTsc(AbsoluteDestination(PrinterName)));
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
  LabelRec = FLabelRec;
  return FLoadFailure.empty();
}

// A picture larger than the paper can never print whole, and making its bitmap
// would take minutes and gigabytes: such a template is refused before the port is
// opened, naming the item. One that fits turned a quarter is let through, as it
// printed before.
void TPrintLabelTsc::CheckPictures() const {
  const TLabelRec& r = FLabelRec;
  const double d = r.PDotMM;
  const int64_t paperWidth = int64_t{r.PageWidth} * r.PDotMM, paperHeight = int64_t{r.LHeightmm} * r.PDotMM;
  for (size_t i = 0; i < r.Views.size(); ++i) {
    const TViewRec& v = r.Views[i];
    if (v.ViewType != "TPicView") continue;
    const int64_t w = Round((v.Rightmm - v.Leftmm) * d), h = Round((v.Bottommm - v.Topmm) * d);
    if (w <= 0 || h <= 0) continue;  // MakePrintBitmap says so when the label is printed
    const std::string name = "图片“" + (v.Name.empty() ? "第 " + std::to_string(i + 1) + " 项" : v.Name) + "”";
    const bool fits = (w <= paperWidth && h <= paperHeight) || (h <= paperWidth && w <= paperHeight);
    if (!fits)
      throw std::runtime_error(name + "比纸张大：" + TIniFile::FloatToStr(v.Rightmm - v.Leftmm) + " × " +
                               TIniFile::FloatToStr(v.Bottommm - v.Topmm) + " mm，纸张 " + Str(r.PageWidth) + " × " +
                               Str(r.LHeightmm) + " mm；没有打印任何内容");
    if (w * h > kMaxPictureDots)
      throw std::runtime_error(name + "太大：" + Str(w) + " × " + Str(h) + " 点，最多 " + Str(kMaxPictureDots) +
                               " 点；没有打印任何内容");
  }
}

// A value the printer would encode as something else (a Chinese character as the
// bytes of its code) prints a barcode that reads wrong: refused before anything is
// sent, naming the item, with the reason a batch gives for such a value. An empty
// value prints nothing, as it always has.
void TPrintLabelTsc::CheckBarcodes() const {
  const TLabelRec& r = FLabelRec;
  for (size_t i = 0; i < r.Views.size(); ++i) {
    const TViewRec& v = r.Views[i];
    if (v.ViewType != "TCodeView") continue;
    const std::string content = TrimBlanks(v.Value);
    if (content.empty()) continue;
    const std::string reason = TLabelData::CannotCarry(v, content);
    if (!reason.empty())
      throw std::runtime_error("条码“" + (v.Name.empty() ? "第 " + std::to_string(i + 1) + " 项" : v.Name) +
                               "”无法打印：" + reason + "；没有打印任何内容");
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
  throw std::runtime_error(std::string(e.what()) + "；打印任务已取消，没有发送任何内容");
}

void TPrintLabelTsc::BeginJob() {
  if (FPrinterName.empty()) throw std::runtime_error("没有确认使用的打印机");
  CheckPictures();
  CheckBarcodes();
  FPrintBitmaps.clear();
  FLib = &TTsclib::Get();
  if (!FLib->openport(codepage::ToAnsi(FPrinterName).c_str())) throw std::runtime_error(FLib->lasterror());
  FPortOpen = true;
  FLib->setup(Str(FLabelRec.PageWidth).c_str(), Str(FLabelRec.LHeightmm).c_str(), "2.0", "5", "0",
              Str(FLabelRec.PageGap).c_str(), Str(FLabelRec.LRSpace).c_str());
  FLib->clearbuffer();
  FillDpi(FLabelRec);
  if (!FLabelRec.Direction.empty() && FLabelRec.Direction[0] == 'F') FLib->sendcommand("DIRECTION 0");
  else if (!FLabelRec.Direction.empty() && FLabelRec.Direction[0] == 'T') FLib->sendcommand("DIRECTION 1");
  FDotsPerPoint = Round(FLabelRec.Dpi2 / 72.0);
}

void TPrintLabelTsc::PrintNextLabel() {
  // A label that fails half-way (a picture that cannot be read) ends the job: the
  // rows before it were only collected, so nothing half-done reaches the printer,
  // and the port is free for the next job of this process.
  try {
    PlaceLabel();
  } catch (const std::exception& e) {
    CancelJob(e);
  }
}

void TPrintLabelTsc::PlaceLabel() {
  const TLabelRec& r = FLabelRec;
  const int64_t d = r.PDotMM;
  const fs::path folder = TagwrightFolder() / "printLabel";
  // Horizontal positions fall on whole millimetres: the position is rounded
  // before it is turned into dots.
  const auto dotsAcross = [&](double mm) {
    return Clamp(Round((static_cast<double>(r.LWidthmm) + r.LRSpace) * FColumn + mm) * d);
  };
  const auto dotsDown = [&](double mm) { return Round(mm * static_cast<double>(d)); };

  for (const TViewRec& v : r.Views) {
    int32_t x = dotsAcross(v.Leftmm);
    int32_t y = dotsDown(v.Topmm);
    const int32_t w = Round((v.Rightmm - v.Leftmm) * static_cast<double>(d));
    const int32_t h = Round((v.Bottommm - v.Topmm) * static_cast<double>(d));
    const int32_t rot = v.Rotation;

    if (v.ViewType == "TTextView") {
      if (!v.Value.empty())
        FLib->windowsfont(x, y, Clamp(static_cast<int64_t>(v.FontSize) * FDotsPerPoint), rot, 0, 0,
                          codepage::ToAnsi("宋体").c_str(), codepage::ToAnsi(v.Value).c_str());
    } else if (v.ViewType == "TCodeView") {
      std::string content = TrimBlanks(v.Value);
      if (content.empty()) content = v.ValueCopy;
      // The printer turns barcodes the other way round from the screen.
      const int32_t sent = rot == 90 ? 270 : rot == 270 ? 90 : rot;
      FLib->barcode(Str(x).c_str(), Str(y).c_str(), "128", Str(h).c_str(), v.HaveCode ? "1" : "0", Str(sent).c_str(),
                    Str(v.BarWidth).c_str(), Str(v.BarWidth).c_str(), codepage::ToAnsi(content).c_str());
    } else if (v.ViewType == "TPicView") {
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
      FLib->downloadpcx(codepage::ToAnsi(target.string()).c_str(), "Pic.Bmp");
      FLib->sendcommand(("PUTBMP " + Str(x) + "," + Str(y) + ",\"Pic.Bmp\"").c_str());
      FLib->sendcommand("KILL \"Pic.Bmp\"");
    } else if (v.ViewType == "TLineImage") {
      // A line is horizontal or vertical, drawn in either direction: the bar starts
      // at its smaller corner and is 3 dots thick.
      const int32_t width = w == 0 ? 3 : Clamp(std::abs(static_cast<int64_t>(w)));
      const int32_t height = h == 0 ? 3 : Clamp(std::abs(static_cast<int64_t>(h)));
      DrawBar(dotsAcross(std::min(v.Leftmm, v.Rightmm)), dotsDown(std::min(v.Topmm, v.Bottommm)), width, height);
    }
  }

  if (FColumn < r.LCount - 1) {
    ++FColumn;
  } else {
    FColumn = 0;
    FLib->printlabel("1", "1");
    FLib->clearbuffer();
  }
}

void TPrintLabelTsc::SetItemValue(size_t Index, const std::string& Value) {
  TViewRec& v = FLabelRec.Views.at(Index);
  // The copy is what a blank barcode falls back to: a bound value replaces both.
  v.Value = Value;
  v.ValueCopy = Value;
}

void TPrintLabelTsc::EndJob() {
  if (FColumn > 0 && FColumn < FLabelRec.LCount) FLib->printlabel("1", "1");
  FColumn = 0;
  FPortOpen = false;  // closeport ends the job, delivered or not
  // Delivery happens here; a destination that cannot take the job must not pass
  // for a printed one.
  if (!FLib->closeport()) throw std::runtime_error(FLib->lasterror());
}

void TPrintLabelTsc::DrawBar(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  FLib->sendcommand(("BAR " + Str(X) + "," + Str(Y) + "," + Str(Width) + "," + Str(Height)).c_str());
}

void TPrintLabelTsc::MakePrintBitmap(const fs::path& SourceFile, int32_t Width, int32_t Height, int32_t Rotation,
                                     const fs::path& TargetFile) {
  // A picture the printer cannot hold is refused rather than allocated; so is a
  // source bitmap larger than that, before it is decoded.
  if (Width <= 0 || Height <= 0 || static_cast<int64_t>(Width) * Height > kMaxPictureDots)
    throw std::runtime_error("图片尺寸无效 " + SourceFile.string());
  QImageReader reader(QString::fromStdString(SourceFile.string()));
  const QSize stored = reader.size();
  if (stored.isValid() && static_cast<int64_t>(stored.width()) * stored.height() > kMaxPictureDots)
    throw std::runtime_error("图片太大 " + SourceFile.string());
  QImage a = reader.read();
  if (a.isNull()) throw std::runtime_error("无法读取图片 " + SourceFile.string());
  const QList<QRgb> blackWhite = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
  // Stretched onto Width x Height dots, one bit per pixel, as the toolkit's copy
  // of a rectangle does it (nearest pixel).
  // (Through 32 bits: Qt keeps a one-bit source's own colour table otherwise.)
  a = a.scaled(Width, Height, Qt::IgnoreAspectRatio, Qt::FastTransformation)
          .convertToFormat(QImage::Format_RGB32)
          .convertToFormat(QImage::Format_Mono, blackWhite, Qt::ThresholdDither);
  QImage b;
  if (Rotation == 90 || Rotation == 270) {
    b = QImage(a.height(), a.width(), QImage::Format_Mono);
    b.setColorTable(blackWhite);
    b.fill(1);  // what no source pixel reaches stays white: nothing is printed there
  } else if (Rotation == 180) {
    // Turned about rounded centres, the picture misses a row and a column of the
    // copy; left there, the unturned picture's edge would print beside it.
    b = QImage(a.size(), QImage::Format_Mono);
    b.setColorTable(blackWhite);
    b.fill(1);
  } else {
    b = a.copy();
  }
  const QPoint centreA(Round(a.width() / 2.0), Round(a.height() / 2.0));
  const QPoint centreB(Round(b.width() / 2.0), Round(b.height() / 2.0));
  RotateCanvas(a, centreA, b, Rotation, centreB);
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
