// A text item. Its size follows its text, measured on the current printer in 宋体
// and brought to the page's scale; the mouse moves it but cannot size it.
#pragma once

#include "TViewBas.h"

class TTextView : public TViewBas {
  Q_OBJECT

 public:
  explicit TTextView(QWidget* Owner);

  // The text dialog; a confirmed dialog sets the text and FFontSize.
  void EditText();

  // The item's own text (the control's text of the toolkit).
  const QString& Text() const { return FText; }
  void SetText(const QString& Text);

  // The box follows the text: measured in 宋体 in the printer's dots, brought to
  // the page's scale.
  void Fit() override;
  QString Kind() const override { return QStringLiteral("TTextView"); }

  int FFontSize = 8;  // points

 protected:
  void KindValues(TPageState::TItem& Item) const override;
  void TakeKindValues(const TPageState::TItem& Item) override;
  // Sizes the item to its text first, when it sits on a label page.
  void PaintImage(QSize Size) override;
  QString ImageKey() const override { return FText; }
  void DoubleClick() override { EditText(); }

 private:
  QString FText = QStringLiteral("输入要显示的文本");
  QString FFitted;  // what the box was last measured for, and the size it got
  QSize FFittedSize;
};
