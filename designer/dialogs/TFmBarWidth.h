// The barcode dialog of a barcode item: narrow bar width, whether the code is
// printed readably under the bars, and the code value.
#pragma once

#include "TFmDialog.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

class TFmBarWidth : public TFmDialog {
  Q_OBJECT

 public:
  TFmBarWidth(QWidget* Owner, int BarWidth, const QString& CodeValue, bool HaveCode);

  // A barcode's value as the print job sends it: without the blanks it trims.
  static QString TrimmedAsPrinted(const QString& Value);
  // Why Value cannot be printed, as printing says it; empty when it can. An empty
  // value can be kept: the item says so, and prints nothing.
  static QString CannotPrint(const QString& Value);

  int FBarWidth = 0;   // printer dots, 1 to 10 when confirmed
  int FFontSize = 0;   // always 4 when confirmed
  bool FHaveCode = false;
  QString FCodeValue;  // without blanks at either end; may be empty

  QLineEdit* EWidth;
  QCheckBox* CbHaveCode;
  QLineEdit* ECodeValue;
  QPushButton* Button1;
  QPushButton* Button2;

 private:
  void Confirm();
};
