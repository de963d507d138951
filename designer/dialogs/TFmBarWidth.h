// The barcode dialog of a barcode item: its symbology (码制), narrow bar or
// module width, whether the code is printed readably under the bars, the code
// value, and what the chosen symbology takes besides: the wide-to-narrow ratio
// (Code 39, Codabar), a check character (Code 39), the error correction level
// (QR code). Fields a symbology does not take are disabled. A value it cannot
// carry is refused with the reason the print job and a data file give.
#pragma once

#include "TFmDialog.h"
#include "labelPrintRec.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TFmBarWidth : public TFmDialog {
  Q_OBJECT

 public:
  TFmBarWidth(QWidget* Owner, int BarWidth, const QString& CodeValue, bool HaveCode, const TBarcodeKeys& Code = {});

  // A barcode's value as the print job sends it: without the blanks it trims.
  static QString TrimmedAsPrinted(const QString& Value);
  // Why Value cannot be printed as the symbology of Code, as printing says it;
  // empty when it can. An empty value can be kept: the item says so, and prints
  // nothing (Code 128 prints nothing for blanks either, as it always has).
  static QString CannotPrint(const QString& Value, const TBarcodeKeys& Code = {});

  int FBarWidth = 0;   // printer dots, 1 to 10 when confirmed
  int FFontSize = 0;   // always 4 when confirmed
  bool FHaveCode = false;
  QString FCodeValue;  // without blanks at either end; may be empty
  TBarcodeKeys FCode;  // the symbology and only the settings it takes

  QListWidget* LbCodeType;  // the symbologies in TSymbology's order
  QLabel* LWidth;           // "宽度单位", or the QR code's "模块宽度"
  QLineEdit* EWidth;
  QCheckBox* CbHaveCode;
  QLineEdit* ECodeValue;
  QLineEdit* ERatio;     // the wide element against the narrow, as 2.5
  QLabel* LWide;         // the wide element in whole dots, as it prints
  QCheckBox* CbCheckDigit;
  QComboBox* CbLevel;    // L, M, Q, H
  QPushButton* Button1;
  QPushButton* Button2;

 private:
  void BuildSymbologyFields();
  // The chosen row; null when the item's symbology is none this version knows
  // and none was picked.
  const TSymbology* Chosen() const;
  void ShowChosen();
  // The ratio typed, in hundredths; 0 when it is no number.
  int TypedRatio() const;
  void ShowWide();
  void Confirm();
  // The item as confirmed, of the chosen symbology, width and ratio.
  TViewRec Confirmed(const TSymbology& Symbology, int Width, int Ratio) const;
};
