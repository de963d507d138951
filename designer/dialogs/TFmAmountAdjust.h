// The label count dialog "标签数量" of a test print. It shows itself modally while
// it is being created: the constructor returns when the dialog has closed.
#pragma once

#include "TFmDialog.h"

class QLineEdit;
class QPushButton;
class TUpDown;

class TFmAmountAdjust : public TFmDialog {
  Q_OBJECT

 public:
  explicit TFmAmountAdjust(QWidget* Owner);

  int FAmount = 0;  // the labels to print, read when FConfirmed

  QLineEdit* Eamount;
  TUpDown* UpDown1;
  QPushButton* BtOk;
  QPushButton* BitBtn2;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void Confirm();
};
