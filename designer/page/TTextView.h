// A text item. Its size follows its text, measured on the current printer in 宋体
// and brought to the page's scale; the mouse moves it but cannot size it.
#pragma once

#include "TViewBas.h"

#include <optional>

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

  // Why Text cannot be a text of FontSize points on a page of resolution PDotMM:
  // it holds more characters than the print job draws (MaxTextCharacters); none
  // when it can.
  static std::optional<QString> TooLong(const QString& Text, int FontSize, int PDotMM);

 protected:
  void KindValues(TPageState::TItem& Item) const override;
  void TakeKindValues(const TPageState::TItem& Item) override;
  // Sizes the item to its text first, when it sits on a label page.
  void PaintImage(QSize Size) override;
  QString ImageKey() const override { return TextKey(); }
  void DoubleClick() override { EditText(); }

 private:
  // The text as the caches know it: its hash and length, not a copy of a text
  // that may be a million characters long.
  QString TextKey() const;

  QString FText = QStringLiteral("输入要显示的文本");
  QString FFitted;  // what the box was last measured for, and the size it got
  QSize FFittedSize;
};
