// The text dialog of a text item: the text shown and its character size.
#pragma once

#include "TFmDialog.h"

class QLineEdit;
class QPushButton;

class TFmTextSet : public TFmDialog {
  Q_OBJECT

 public:
  TFmTextSet(QWidget* Owner, const QString& Text, int FontSize);

  // The text without leading and trailing blanks, never empty when confirmed.
  QString FText;
  // 2 to 64 points when confirmed.
  int FFontSize = 0;

  QLineEdit* EText;
  QLineEdit* EFontSize;
  QPushButton* Button1;
  QPushButton* Button2;

 private:
  void Confirm();
};
