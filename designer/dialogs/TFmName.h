// The item name dialog "组件名称": one edit box, confirmed with Enter.
#pragma once

#include "TFmDialog.h"

class QLineEdit;

class TFmName : public TFmDialog {
  Q_OBJECT

 public:
  explicit TFmName(QWidget* Owner);

  // The caller puts the current name here and, when FConfirmed, takes its text as
  // typed, blanks included.
  QLineEdit* EName;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
};
