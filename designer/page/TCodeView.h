// A barcode item. It shows the barcode the printer prints: its value in its
// symbology drawn by the same barcode library as the print preview, with its bar
// width (and wide elements), its readable line when asked, and the printed width
// and height at the page's scale, from the box's left edge. The box keeps the
// width the template saved (the printer takes only its corner and height from it,
// so opening and saving a template changes nothing); the item reaches as far as
// the bars do, and the mouse sizes only its height. A QR code is as large as its
// content and module make it: its box is that square, and the mouse sizes none
// of it. A value the printer cannot print is said on the item instead.
#pragma once

#include "TViewBas.h"

#include <string>

class TCodeView : public TViewBas {
  Q_OBJECT

 public:
  explicit TCodeView(QWidget* Owner);

  // The barcode dialog; a confirmed dialog sets the five fields below.
  void EditCode();

  // Why this item prints no barcode (TFmBarWidth::CannotPrint, or bars it cannot
  // draw); empty when it prints one.
  const QString& Problem() const { return FProblem; }

  void Fit() override;
  QRectF ContentRect() const override;
  QString Kind() const override { return QStringLiteral("TCodeView"); }

  int FBarWidth = 2;  // narrow bar width in printer dots
  int FCodeFontSize = 4;
  bool FHaveCode = false;
  QString FCodeValue = QStringLiteral("1234567890");
  TBarcodeKeys FCode;  // Code 128 unless set

 protected:
  void KindValues(TPageState::TItem& Item) const override;
  void TakeKindValues(const TPageState::TItem& Item) override;
  void PaintImage(QSize Size) override;
  QString ImageKey() const override;
  void DoubleClick() override { EditCode(); }
  // The bars decide how wide it prints: only a barcode that cannot be drawn is
  // sized across.
  bool SizableAcross() const override { return !FProblem.isEmpty(); }
  void paintEvent(QPaintEvent* Event) override;

 private:
  // Encodes and draws the bars for Content at HeightDots (a QR code: 1) unless
  // they were drawn for that, setting FDots, FBarsDots or FProblem.
  void Draw(const std::string& Content, int HeightDots);

  // What the bars were last drawn for, and the drawing in printer dots.
  std::string FContent;
  int FNarrow = 0, FHeightDots = 0;
  bool FReadable = false;
  TBarcodeKeys FDrawnCode;
  bool FDrawn = false;
  QImage FDots;
  long FBarsDots = 0;
  QString FProblem;
  // The bars' width and the readable line's height under the box, in page pixels.
  int FBarsWidth = 0;
  int FLineBelow = 0;
  QImage FScaled;  // FDots at the item's size, kept while the size stays
};
