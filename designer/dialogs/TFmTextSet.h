// The text dialog of a text item: the text shown (several lines: Enter starts a
// new one, Ctrl+Enter confirms), its character size, and how it is set: the
// alignment in the item's width, shrinking to fit it, the face, bold and the
// call-number scheme that splits the text into lines.
#pragma once

#include "TFmDialog.h"
#include "labelPrintRec.h"

#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TFmTextSet : public TFmDialog {
  Q_OBJECT

 public:
  // Style holds the item's Align, FitWidth, FontName, Bold and CallNumber; Faces
  // are the faces offered (the item's own is added when missing, so it is kept).
  TFmTextSet(QWidget* Owner, const QString& Text, int FontSize, const TViewRec& Style = {},
             const QStringList& Faces = {});

  // The text without blanks and line breaks at either end, never empty when
  // confirmed; lines are separated by LF.
  QString FText;
  // 2 to 64 points when confirmed.
  int FFontSize = 0;
  // When confirmed: Align ("" stays "" while the item had no width of its own and
  // left is chosen), FitWidth, FontName ("" for 宋体), Bold, CallNumber (a rule
  // that compiles).
  TViewRec FStyle;

  QPlainTextEdit* EText;
  QLineEdit* EFontSize;
  QComboBox* CbAlign;
  QCheckBox* CbFitWidth;
  QComboBox* CbFontName;
  QCheckBox* CbBold;
  QComboBox* CbCallNumber;
  QLineEdit* ECallRule;
  QPushButton* Button1;
  QPushButton* Button2;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildStyle(const TViewRec& Style, const QStringList& Faces);
  void Confirm();
  // The scheme chosen, as the template stores it; the rule's text for 自定义.
  QString ChosenScheme() const;

  QString FOwnAlign;  // the item's Align when the dialog opened
};
