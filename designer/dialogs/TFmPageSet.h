// The page setup dialog "纸张设置": paper width, labels per row, label size, gap,
// left-right space, corner shape and mirror output of a template, with a preview
// of two rows of labels.
#pragma once

#include "TFmDialog.h"
#include "labelPrintRec.h"

#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class TUpDown;

class TFmPageSet : public TFmDialog {
  Q_OBJECT

 public:
  explicit TFmPageSet(QWidget* Owner);

  // Takes Rec and sets the controls from it; a value outside a spinner's limits
  // is brought to the nearest limit.
  void LoadFromRec(const TLabelRec& Rec);
  // Reads the controls into FLabelRec and draws two rows of labels.
  void UpdatePreview();

  // The record being edited; the caller copies it back whole when FConfirmed.
  TLabelRec FLabelRec;

  QFrame* Panel2;
  QScrollArea* ScPage;
  QLabel* ImgPage;
  QLineEdit* Edit1;
  TUpDown* UdPage;
  QLineEdit* ELCount;
  TUpDown* UdLCount;
  QLineEdit* EWidth;
  TUpDown* UdWidth;
  QLineEdit* EHeight;
  TUpDown* UdHeight;
  QLineEdit* EGAP;
  TUpDown* UdGap;
  QLineEdit* Edit2;
  TUpDown* UdLRSpace;
  QCheckBox* CbShape;
  QCheckBox* CbDirection;
  QCheckBox* CbDotPositions;  // "横向按点定位": DotPositions
  QPushButton* Button1;
  QPushButton* Button2;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  // The dialog built in steps: the preview on the left, the numbers with their
  // spinners, then the check boxes and the buttons.
  void BuildPreview();
  void BuildNumbers();
  void BuildBoxesAndButtons();
  void UpdateWidthLimit();
  // The number typed into Typed's box becomes its position when the spinner could
  // show it; the label width's limit and the preview follow.
  void TakeTyped(TUpDown* Typed);
  // Every box holds a whole number within its limits; else the first that does
  // not is said ("标签宽为10~36") and given the focus.
  bool CheckTyped();

  struct TField {
    QString Name;  // its caption without "mm"
    QLineEdit* Edit;
    TUpDown* UpDown;
  };
  std::vector<TField> FFields;
};
