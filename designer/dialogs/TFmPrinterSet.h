// The printer settings dialog "打印机设置" of the printer chosen in the main
// window: resolution, darkness, speed, offset and the state query, kept for this
// user and this printer (TPrinterSettings). A value is refused with the same
// words as tagwright-cli printer refuses it, and the dialog stays open. It shows
// itself modally while it is being created, as the other dialogs do.
#pragma once

#include "TFmDialog.h"
#include "TPrinterSettings.h"

#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;

class TFmPrinterSet : public TFmDialog {
  Q_OBJECT

 public:
  TFmPrinterSet(QWidget* Owner, const std::string& Destination);

  TPrinterSettings FSettings;  // as stored, read when FConfirmed

  QComboBox* CbDpi;
  QLineEdit* EDensity;
  QLineEdit* ESpeed;
  QLineEdit* EOffsetX;
  QLineEdit* EOffsetY;
  QComboBox* CbQuery;
  QPushButton* BtOk;
  QPushButton* BtCancel;

 private:
  void Fill();
  void Confirm();

  std::string FDestination;
};
