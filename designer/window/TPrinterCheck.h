// The questions asked before labels go to a printer: a page made for another
// resolution than the printer's known one (继续打印 / 取消), and a printer whose
// state says it cannot print now (重试 / 取消). A printer that does not answer
// is printed to as usual.
#pragma once

#include <cstdint>
#include <string>

class QWidget;
class TPrinterSettings;
class TPrinterWatch;

class TPrinterCheck {
 public:
  // Whether a page of PDotMM dots a millimetre may go to Printer: asked only when
  // the two resolutions are known and differ.
  static bool ResolutionAgrees(QWidget* Owner, const std::string& Printer, const TPrinterSettings& Settings,
                               int32_t PDotMM);
  // Asks Watch before the job; while the printer is not ready, says why and
  // offers 重试 / 取消. Whether to print.
  static bool PrinterReady(QWidget* Owner, TPrinterWatch& Watch);
};
