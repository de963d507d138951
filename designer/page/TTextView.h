// A text item. It is laid out and drawn as the print job prints it (its lines,
// alignment, shrinking, face and weight, in libtsclib's glyphs and the
// template's dots), brought to the page's scale. Without a width of its own it
// is as wide as its text; the mouse and 位置和大小 give it one, and then size it
// across. Its height is always its lines'.
#pragma once

#include "TTextLayout.h"
#include "TViewBas.h"

#include <optional>

class TTextView : public TViewBas {
  Q_OBJECT

 public:
  explicit TTextView(QWidget* Owner);

  // The text dialog; a confirmed dialog sets the text, FFontSize and the style.
  void EditText();

  // The item's own text (the control's text of the toolkit); lines separated by LF.
  const QString& Text() const { return FText; }
  void SetText(const QString& Text);
  // Its LineBreaks, Align, FitWidth, FontName, Bold and CallNumber.
  const TViewRec& Style() const { return FStyle; }

  // The box follows the layout: as wide as the text, or as the width of its
  // own, and as high as its lines.
  void Fit() override;
  QString Kind() const override { return QStringLiteral("TTextView"); }
  bool SizableAcross() const override { return true; }
  bool SizableDown() const override { return false; }
  void WidthChosen() override;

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
  QString ImageKey() const override { return FFitted; }
  void DoubleClick() override { EditText(); }

 private:
  // The text as the caches know it: its hash and length, not a copy of a text
  // that may be a million characters long.
  QString TextKey() const;
  // The item as the layout and the picture take it: the style, the size, the text.
  TViewRec Record() const;

  QString FText = QStringLiteral("输入要显示的文本");
  TViewRec FStyle;
  TTextLayout FLayout;  // as last fitted, in the template's dots
  QString FFitted;      // what the box was last laid out for, and the size it got
  QSizeF FFittedSize;
};
