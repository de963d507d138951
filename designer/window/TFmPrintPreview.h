// The print preview "打印预览": the rows a job prints, as the printer would print
// them (pictures rendered from the job's TSPL), one under the other, each scaled
// to the window's width and numbered. It only shows; nothing is sent anywhere.
#pragma once

#include "TFmDialog.h"

#include <QImage>

#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;

class TFmPrintPreview : public TFmDialog {
  Q_OBJECT

 public:
  // Rows: the printed rows in print order (paper width by label height, one dot a
  // pixel). Summary: a line above them saying what they are. Printable: a button
  // 打印 closes it asking to print what it shows (FPrint).
  TFmPrintPreview(QWidget* Owner, std::vector<QImage> Rows, const QString& Summary, bool Printable = false);

  const std::vector<QImage>& Rows() const { return FRows; }
  // Where row Index is drawn inside the scrolled rows, in pixels.
  QRect RowRect(int Index) const;

  QLabel* LSummary;
  QScrollArea* ScRows;
  QPushButton* BtPrint;  // shown when Printable
  QPushButton* BtClose;
  bool FPrint = false;

 private:
  std::vector<QImage> FRows;
};
