// The TSPL renderer: reads a TSPL stream such as libtsclib writes and draws each
// printed label as an image of the paper width by the label height, at the
// printer's 8 or 12 dots per millimetre. It is the designer's print preview, what
// tagwright-cli render shows, and how tests look at a label.
//
// Commands drawn: SIZE (mm, dot, or inches without a unit), CLS, BITMAP (modes 0
// overwrite, 1 OR, 2 XOR; a 0 bit prints), BAR, BARCODE (the types of TSymbology:
// "128", "39", "39C", "CODA" and "EAN13", readable line when asked, turned
// clockwise about x,y), QRCODE (model 2, automatic mode, turned as BARCODE is),
// DOWNLOAD "name",size,bytes, PUTBMP,
// KILL (a name or "*"), DIRECTION n[,m] (1 turns the label by 180 degrees, m = 1
// mirrors it) and PRINT m[,n], which prints the buffer m x n times, so it gives
// m x n images. GAP, BLINE, SPEED and DENSITY are checked but change no dot.
// zint draws no readable line for a narrow bar of 1 dot, so neither does the
// preview. Any other command is reported in warnings() and skipped, as is a
// barcode type no row of TSymbology prints, a QR code of model 1 (what a printer
// draws without M2) or of manual mode, a PUTBMP of a name never downloaded, and a BASIC
// program download (DOWNLOAD "x.BAS" up to EOP). A picture is decoded only as far
// as it lands on the label; one declared larger than the largest label is an
// error. A barcode is drawn only as far as it lands on the label; one whose bars
// are longer or higher than the paper is an error. What the paper's edge cuts off
// is reported in one warning.
//
// Line numbers count the line ends between commands; the binary data of BITMAP
// and DOWNLOAD belongs to the line of its command, whatever bytes it holds.
#pragma once

#include "TBarcode.h"

#include <QImage>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class TsplRenderer {
 public:
  // Bounds that keep hostile input from taking unbounded memory; anything past
  // them is an error naming the line.
  static constexpr int kMaxWidthMm = 300;          // wider than any TSC print head
  static constexpr int kMaxHeightMm = 1000;        // longer than any label roll allows
  static constexpr int kMaxLabels = 10000;         // images of one stream, copies included
  static constexpr qint64 kMaxImageBytes = 256 << 20;  // distinct label images and the pictures held
  static constexpr size_t kMaxWarnings = 100;      // listed; the rest are counted
  // Dots a stream may clear, fill, draw and pack into label images, each command's
  // counted before it runs: a few bytes of CLS or BAR on the largest label are
  // 43 M dots each, so a short stream could otherwise keep the preview busy for
  // hours. The distinct images a stream may print (kMaxImageBytes, one bit a dot)
  // are 2 G dots, and a real job clears, draws and packs each label a few times
  // over: eight times that is past any of them.
  static constexpr qint64 kMaxStreamDots = qint64{16} << 30;
  // A stream with this many lines that are no TSPL command at all, and more of
  // them than commands, is not a print job: rendering stops with an error.
  static constexpr size_t kForeignLinesToStop = 1000;

  // Renders `tspl` at dotsPerMm (8 or 12, else std::invalid_argument). Returns the
  // labels in print order as one-bit images, black dots on white; none when the
  // stream holds no PRINT. A malformed command throws std::runtime_error whose
  // message starts "第 N 行"; so does a stream that is mostly not TSPL
  // (kForeignLinesToStop), and one that printed nothing and holds more lines that
  // are no TSPL command than TSPL commands throws std::runtime_error at its end.
  std::vector<QImage> Render(std::string_view tspl, int dotsPerMm);

  // What the last Render skipped, one message per command, naming its line: the
  // first kMaxWarnings of them, then one line counting the rest.
  const std::vector<std::string>& warnings() const { return warnings_; }

  // Writes labels to dir/label-0001.png, label-0002.png, ... (dir is created).
  // Returns the files written; throws std::runtime_error when one cannot be.
  static std::vector<std::filesystem::path> SaveLabels(const std::vector<QImage>& labels,
                                                       const std::filesystem::path& dir);

 private:
  struct Args;

  void Size(const Args& a);
  void Direction(const Args& a);
  void Bar(const Args& a);
  void Barcode(const Args& a);
  void QrCode(const Args& a);
  // The rotation at item i: 0, 90, 180 or 270.
  long Rotation(const Args& a, size_t i) const;
  // Encodes and draws a barcode turned clockwise about (x, y), as BARCODE and
  // QRCODE turn, within the bounds on barcodes.
  void Place(const Args& a, const TBarcode::TSymbol& how, const std::string& content, long x, long y, long rotation);
  void PutBmp(const Args& a);
  void Kill(const Args& a);
  void Print(const Args& a, std::vector<QImage>& labels);
  void Bitmap(std::string_view tspl, size_t& pos);
  void Download(std::string_view tspl, size_t& pos);

  QImage& Canvas();
  void Plot(long x, long y, int mode);
  // The dot loops of BITMAP and PUTBMP: every dot of the data through Plot, but
  // whole bytes written directly where they land on the paper.
  void DrawBitmap(const unsigned char* data, long rowBytes, long height, long x, long y, int mode);
  void DrawPicture(const QImage& image, long x, long y);
  // The command being read drew something past the paper's edge.
  void NoteOutside();
  // Counts Dots of work for the command being read; past kMaxStreamDots, fails
  // naming Command.
  void Spend(qint64 dots, const char* command);
  [[noreturn]] void Fail(const std::string& what) const;
  void Warn(const std::string& what);

  int dpm_ = 12;
  int line_ = 1;
  int direction_ = 0;
  bool mirror_ = false;
  QImage canvas_;  // Grayscale8, 0 a printed dot, 255 blank; kept for the next stream
  // The label the last PRINT made, while nothing has drawn on the canvas or turned
  // it since: a PRINT of the same buffer gives the same image, shared.
  QImage printed_;
  bool sized_ = false;  // this stream has set the canvas with SIZE
  // The part of a DOWNLOADed picture that a PUTBMP at (x, y) puts on the label;
  // `origin` is where that part starts in the picture.
  struct Picture {
    long x = 0, y = 0;
    QSize size;  // the whole picture's
    QPoint origin;
    QImage image;  // Grayscale8
  };
  Picture Decode(const Args& a, const std::string& name, const std::string& bmp, long x, long y);
  void Forget(std::map<std::string, Picture>::iterator pic);
  void NoteCommand(bool foreign);

  std::map<std::string, std::string> files_;  // DOWNLOADed files by name (CP936)
  std::map<std::string, Picture> decoded_;    // their visible part, decoded at PUTBMP
  qint64 imageBytes_ = 0;                     // label images made
  qint64 pictureBytes_ = 0;                   // pictures held in decoded_
  qint64 barcodeDots_ = 0;                    // zint's bitmaps drawn
  qint64 qrModules_ = 0;                      // QR codes' modules encoded
  qint64 workDots_ = 0;                       // dots cleared, drawn and packed (Spend)
  std::vector<std::string> warnings_;
  size_t warningsLeftOut_ = 0;
  size_t commands_ = 0, foreign_ = 0;
  bool plottedOutside_ = false;
  std::vector<std::string_view> items_;  // the arguments of the line being read  // Plot was asked for a printed dot past the paper
  size_t outside_ = 0;           // commands that drew past the paper
  int outsideLine_ = 0;          // the first of them
  QSize outsidePaper_;           // and the paper it was drawn on
};
