// "批量打印": a batch of different labels from the current page. The user binds
// the page's barcodes and texts to a data file (a CSV whose header row names the
// items) or gives one item a running number, may look at the first labels in the
// print preview, and prints. The batch is checked whole when the user previews or
// prints: a bad row is shown with its row and column, and the dialog stays open.
#pragma once

#include "TFmDialog.h"
#include "TLabelData.h"
#include "labelPrintRec.h"

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TFmBatchPrint : public TFmDialog {
  Q_OBJECT

 public:
  // Template: the page as it will print (its items are bound by their names).
  TFmBatchPrint(QWidget* Owner, const TLabelRec& Template);

  // What "预览" shows: the first labels of the checked batch. Set by the window.
  std::function<void(const TLabelData& Data)> OnPreview;
  // The file chosen with "浏览…", given the one in the box; empty when cancelled.
  // A file dialog unless set (the tests answer it).
  static std::function<QString(QWidget* Parent, const QString& Current)> ChooseDataFile;

  // The batch to print, when FConfirmed.
  std::optional<TLabelData> FData;

  QRadioButton* RbData;
  QLineEdit* EDataFile;
  QPushButton* BtBrowse;
  QLineEdit* ECopies;
  QRadioButton* RbSerial;
  QComboBox* CbItem;
  QLineEdit* EStart;
  QLineEdit* EStep;
  QLineEdit* ECount;
  QPushButton* BtPreview;
  QPushButton* BtPrint;
  QPushButton* BtCancel;

 private:
  // The batch as the controls give it; shows what is wrong and answers none.
  std::optional<TLabelData> Batch();
  void Browse();
  void Preview();
  void Print();
  void ShowChoice();

  TLabelRec FTemplate;
};
