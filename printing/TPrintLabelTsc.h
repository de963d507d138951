// A print job: reads a .Lab template and prints its labels through Tsclib, a row
// of LCount labels at a time across the paper.
#pragma once

#include "TPrinterSettings.h"
#include "labelPrintRec.h"

#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TTsclib;
class TRasterMeasure;
class TTextLayout;

class TPrintLabelTsc {
 public:
  // A job for the printer: a CUPS queue name, "file:PATH" or "socket://host[:port]"
  // (the scheme in any case).
  // A relative PATH is made absolute here, against the current folder. No job
  // (nullptr) when the queue's details cannot be read.
  static std::unique_ptr<TPrintLabelTsc> Create(const std::string& PrinterName);
  // A job that only reads templates (LoadTemplate): no printer is named, and
  // BeginJob refuses.
  static std::unique_ptr<TPrintLabelTsc> Reader();

  // Empties printLabel/, unpacks the package into it and reads its settings file.
  // On failure shows "标签模版错误", keeps the record as it was and keeps the cause
  // in LoadFailure(); returns whether the template was read. LabelRec always
  // receives a copy of the job's record.
  bool LoadTemplate(const std::filesystem::path& PackageFile, TLabelRec& LabelRec);
  // Why the last LoadTemplate failed ("标签模版错误：" and the cause); empty after
  // one that succeeded.
  const std::string& LoadFailure() const { return FLoadFailure; }

  // The largest picture the job makes a bitmap of: a label of 300 x 1000 mm at
  // 12 dots per mm, more than any TSC printer takes.
  static constexpr int64_t kMaxPictureDots = int64_t{3600} * 12000;

  // The work one job may do, counted as kItemWork for each label and each item
  // placed plus the bytes of every text and barcode value placed: a template whose
  // labels add nothing to the job (no item lands on the label) must not keep it
  // busy for a count of billions. 16 M items placed, or 1 GB of values, is far
  // more than a million labels of a real template need.
  static constexpr int64_t kItemWork = 64;
  static constexpr int64_t kMaxJobWork = int64_t{1} << 30;

  // Opens the port and sends the page setup and print direction. Raises
  // std::runtime_error, before anything is opened, for an item that cannot be
  // printed (naming it and saying why): a picture larger than the paper or
  // outside the template's folder, a barcode whose value its symbology cannot
  // carry (TSymbology) or whose settings, height or turn the printer cannot take, a text without a
  // height or turned other than by quarter turns; and when the destination is
  // refused. A call the library refuses cancels the job, as PrintNextLabel does.
  void BeginJob();
  // Places one label's items in the next column; prints the row when it is full.
  // An error (a picture that cannot be made, a text or barcode the library cannot
  // draw, a job past kMaxJobWork or the library's bounds) cancels the whole job,
  // nothing of it is sent and the port is closed; it is raised again naming the
  // item and saying so.
  void PrintNextLabel();
  // The value the next labels print for item Index of the template (a barcode's
  // content or a text), as a batch gives it; the template's own value otherwise.
  // Raises std::out_of_range for an index the template does not have.
  void SetItemValue(size_t Index, const std::string& Value);
  // Why item Index cannot print Value as laid out ("" when it can): a text with a
  // width of its own whose widest line does not fit in it, after shrinking when
  // the item shrinks to fit; a text of several lines or a call number that
  // reaches past the label where the template's own value does not. A batch asks
  // this of every value before the job begins; PrintNextLabel refuses such a
  // value too, naming the item.
  std::string ValueRefused(size_t Index, const std::string& Value);
  // Prints a partly filled row and closes the port, which delivers the job,
  // telling ShowProgress what it waits for while the printer takes nothing (a
  // printer pausing while it prints is waited for up to a minute at a time).
  // Raises std::runtime_error when the destination cannot take it.
  void EndJob();

  // Ends a job still open (its caller gave up before EndJob) without sending it.
  ~TPrintLabelTsc();
  TPrintLabelTsc(const TPrintLabelTsc&) = delete;
  TPrintLabelTsc& operator=(const TPrintLabelTsc&) = delete;

  // How the job shows a message to the user; the designer sets a message box.
  std::function<void(const std::string&)> ShowMessage;
  // How the job says what its delivery waits for (none: it says nothing); called
  // within EndJob.
  std::function<void(const std::string&)> ShowProgress;
  // How the job says what it prints otherwise than asked, once for each cause:
  // a face the machine lacks, printed in the nearest one (BeginJob). Standard
  // error unless set.
  std::function<void(const std::string&)> ShowNotice;

  const TLabelRec& LabelRec() const { return FLabelRec; }
  // The printer's settings the job sets up and places with: those kept for its
  // destination (Create reads them; a damaged settings file raises there). The
  // preview, printing to a file of its own, takes the chosen printer's.
  const TPrinterSettings& PrinterSettings() const { return FSettings; }
  void SetPrinterSettings(const TPrinterSettings& Settings) { FSettings = Settings; }

 private:
  explicit TPrintLabelTsc(const std::string& PrinterName);
  void CheckItems();
  void NoticeMissingFaces();
  TRasterMeasure& Measure();
  TTextLayout Layout(const TViewRec& v, const std::string& Value, int32_t DotsPerPoint);
  bool OnTheLabel(const TViewRec& v, const TTextLayout& t) const;
  // Why item Index cannot print its value laid out as t; "" when it can.
  std::string Refusal(size_t Index, const TTextLayout& t);
  void PlaceLabel();
  [[noreturn]] void CancelJob(const std::exception& e);
  // Raises What and the library's reason when a library call returned 0.
  void Require(int Result, const std::string& What) const;
  // One barcode item as its symbology is sent; Item: how messages name it.
  void PlaceBarcode(const TViewRec& v, int32_t x, int32_t y, int32_t h, const std::string& Item);
  // Item: how messages name the line.
  void DrawBar(int32_t X, int32_t Y, int32_t Width, int32_t Height, const std::string& Item);
  void MakePrintBitmap(const std::filesystem::path& SourceFile, int32_t Width, int32_t Height, int32_t Rotation,
                       const std::filesystem::path& TargetFile);

  int32_t FColumn = 0;
  int32_t FDotsPerPoint = 0;
  TLabelRec FLabelRec;
  std::string FPrinterName;
  std::string FLoadFailure;
  TPrinterSettings FSettings;
  const TTsclib* FLib = nullptr;
  bool FPortOpen = false;
  int64_t FWork = 0;  // of this job, as kMaxJobWork counts it
  // Printable pictures made in this job: file -> width, height, rotation.
  std::map<std::filesystem::path, std::array<int32_t, 3>> FPrintBitmaps;
  // Texts measured as libtsclib will draw them; made when a text needs it.
  std::unique_ptr<TRasterMeasure> FMeasure;
  // The texts of the template as read, which a batch replaces label by label,
  // and whether each, laid out, lies on the label.
  std::vector<std::string> FTemplateTexts;
  std::map<size_t, bool> FOwnOnTheLabel;
};
