/*
 * Shows a barcode item as the printer would print it. Fit works out the content sent and the
 * height in printer dots, then calls Draw. Draw encodes and renders the bars only when an input
 * changed, or records why nothing can be printed in FProblem. Fit then converts the drawing's
 * width and the readable line below into page pixels. PaintImage scales the cached dots into the
 * item's image, and paintEvent writes any problem in red over the box.
 */
#include "TCodeView.h"

#include "TBarcode.h"
#include "TViewHost.h"
#include "TFmBarWidth.h"
#include "codepage/Codepage.h"

#include <QPainter>
#include <QTextOption>
#include <algorithm>

namespace {

// Larger than this in printer dots, a barcode is not drawn on the page: the
// preview draws no larger one either.
constexpr qint64 kMaxDots = 16 << 20;

}  // namespace

// A new item starts as a sizable 200 × 150 box and is drawn at once, so its problem or bars show
// before any edit.
TCodeView::TCodeView(QWidget* Owner) : TViewBas(Owner) {
  FSizable = true;
  SetBox(QRectF(0, 0, 200, 150));
  Fit();
}

void TCodeView::KindValues(TPageState::TItem& Item) const {
  Item.Value = FCodeValue;
  Item.BarWidth = FBarWidth;
  Item.CodeFontSize = FCodeFontSize;
  Item.HaveCode = FHaveCode;
  Item.Code = FCode;
}

void TCodeView::TakeKindValues(const TPageState::TItem& Item) {
  FCodeValue = Item.Value;
  FBarWidth = Item.BarWidth;
  FCodeFontSize = Item.CodeFontSize;
  FHaveCode = Item.HaveCode;
  FCode = Item.Code;
}

void TCodeView::EditCode() {
  TViewHost* host = Host();
  // The host brackets the dialog as one edit step named 条码属性. EndEdit runs on cancel too, and a
  // dialog that changed nothing should record nothing.
  if (host) host->BeginEdit();
  TFmBarWidth dialog(this, FBarWidth, FCodeValue, FHaveCode, FCode);
  dialog.exec();
  if (dialog.FConfirmed) {
    FBarWidth = dialog.FBarWidth;
    FCodeFontSize = dialog.FFontSize;
    FHaveCode = dialog.FHaveCode;
    FCodeValue = dialog.FCodeValue;
    FCode = dialog.FCode;
    Fit();
    RepaintItem();
  }
  if (host) host->EndEdit(QStringLiteral("条码属性"));
}

void TCodeView::Draw(const std::string& Content, int HeightDots) {
  // All six inputs must match the last drawing; any difference, including the barcode keys,
  // redraws and drops the scaled copy.
  if (FDrawn && Content == FContent && FBarWidth == FNarrow && HeightDots == FHeightDots && FHaveCode == FReadable &&
      FCode == FDrawnCode)
    return;
  FDrawn = true;
  FContent = Content, FNarrow = FBarWidth, FHeightDots = HeightDots, FReadable = FHaveCode, FDrawnCode = FCode;
  FDots = QImage();
  FScaled = QImage();
  FBarsDots = 0;
  TViewRec rec;
  FCode.Into(rec);
  rec.BarWidth = FBarWidth;
  // Checks run in order and stop at the first problem: what the dialog refuses, then a bar width
  // outside 1~10, then a ratio or level the symbology refuses.
  FProblem = TFmBarWidth::CannotPrint(FCodeValue, FCode);
  if (FProblem.isEmpty() && (FBarWidth < 1 || FBarWidth > 10))
    FProblem = QStringLiteral("条码宽度单位为 %1，应为 1~10").arg(FBarWidth);
  // A ratio or level an opened template gives that cannot print.
  if (FProblem.isEmpty()) FProblem = QString::fromStdString(TSymbology::Refused(rec));
  if (FProblem.isEmpty()) {
    TBarcode::TSymbol how;
    how.Symbology = TSymbology::Find(FCode.CodeType);
    how.Narrow = FBarWidth, how.Wide = TSymbology::Wide(rec), how.Height = HeightDots;
    how.Readable = FHaveCode, how.Check = rec.CheckDigit, how.Level = TSymbology::Level(rec);
    TBarcode code;
    const QString name = QString::fromUtf8(how.Symbology->Name);
    // The size check multiplies in 64 bits. For example, 2000 dots wide × (500 high + 40 × 2) is
    // 1,160,000, well under the 16,777,216-dot limit.
    if (!code.Encode(Content, how))
      FProblem = QStringLiteral("条码内容无法编码为 %1：").arg(name) + QString::fromStdString(code.Error());
    else if (static_cast<qint64>(code.BarsWidth()) * (code.BarsHeight() + 40 * FBarWidth) > kMaxDots)
      FProblem = QStringLiteral("条码太大，无法显示");
    else if (!code.Draw())
      FProblem = QStringLiteral("条码无法绘制：") + QString::fromStdString(code.Error());
    else
      FDots = code.Image(), FBarsDots = code.BarsWidth();
  }
  setToolTip(FProblem);
}

void TCodeView::Fit() {
  const TLabelRec* rec = HostLabelRec();
  // Without a label record or with a zero size or resolution there is no scale, so the item keeps
  // its last state.
  if (!rec || rec->PDotMM <= 0 || rec->LWidthmm <= 0 || rec->LHeightmm <= 0) return;
  const QSizeF page = PageSize();
  const int pageWidth = Round(page.width()), pageHeight = Round(page.height());
  // What the print job sends: the value without its blanks (blanks alone as they
  // are), the box's height in dots; a QR code its UTF-8 bytes, as high as wide.
  const TSymbology* symbology = TSymbology::Find(FCode.CodeType);
  const bool square = symbology == &TSymbology::QrCode();
  const QString trimmed = TFmBarWidth::TrimmedAsPrinted(FCodeValue);
  std::string content = (trimmed.isEmpty() ? FCodeValue : trimmed).toStdString();
  // A value that is only blanks is sent as it is, without the symbology's transformation; codes
  // other than QR go out in the ANSI code page.
  if (symbology && !trimmed.isEmpty()) content = symbology->Sent(content);
  if (!square) content = codepage::ToAnsi(content);
  // For example, a page 600 pixels high for a 30 mm label at 8 dots per mm gives 2.5 pixels a dot,
  // so a box 100 pixels high is 40 dots.
  const double pixelsPerDotY = page.height() / rec->LHeightmm / rec->PDotMM;
  const int heightDots = square ? 1 : std::max(1, Round(Box().height() / pixelsPerDotY));
  Draw(content, heightDots);
  FSizable = !square;
  if (!FProblem.isEmpty()) {
    FBarsWidth = FLineBelow = 0;
    Place();
    return;
  }
  const int most = MaxSide(page);
  const auto dots = static_cast<int32_t>(FBarsDots);
  FBarsWidth = std::clamp(DotsToPixels(dots, rec->PDotMM, pageWidth, rec->LWidthmm), 1, most);
  if (square) {
    FLineBelow = 0;
    const QSizeF side(FBarsWidth, std::clamp(DotsToPixels(dots, rec->PDotMM, pageHeight, rec->LHeightmm), 1, most));
    // A QR box takes the square the drawing makes; when its size already matches, it is only
    // placed.
    if (Box().size() != side) return SetBox(QRectF(Box().topLeft(), side));
    Place();
    return;
  }
  // Rows the drawing has past the requested height are the readable line, shown under the box as
  // FLineBelow.
  const int below = FDots.height() - heightDots;
  FLineBelow = below > 0 ? std::clamp(DotsToPixels(below, rec->PDotMM, pageHeight, rec->LHeightmm), 0, most) : 0;
  Place();
}

// The key changes with every input that changes the image, including the problem text and the box
// width, so a cached image is reused only when it would look the same.
QString TCodeView::ImageKey() const {
  return QString::fromStdString(FContent) +
         QStringLiteral("|%1|%2|%3|%4|%5").arg(FNarrow).arg(FHeightDots).arg(FReadable).arg(FBarsWidth).arg(Box().width()) +
         QString::fromStdString(FCode.CodeType + "|" + std::to_string(FCode.WideRatio) + "|" +
                                (FCode.CheckDigit ? "1" : "0") + FCode.QrLevel + "|") +
         FProblem;
}

QRectF TCodeView::ContentRect() const {
  if (!FProblem.isEmpty()) return {QPointF(0, 0), Box().size()};
  return {0, 0, std::max<double>(Box().width(), FBarsWidth), Box().height() + FLineBelow};
}

void TCodeView::PaintImage(QSize Size) {
  FImage = QImage(Size, QImage::Format_RGB32);
  FImage.fill(Qt::white);
  if (FImage.isNull() || FDots.isNull()) return;
  // The bars from the left edge, as wide as they print; a wider box is blank past them.
  const QSize bars(std::max(1, Round(Size.width() * FBarsWidth / ContentRect().width())), Size.height());
  if (FScaled.size() != bars) FScaled = FDots.scaled(bars, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  QPainter(&FImage).drawImage(0, 0, FScaled);
}

void TCodeView::paintEvent(QPaintEvent* Event) {
  TViewBas::paintEvent(Event);
  if (FProblem.isEmpty()) return;
  // Said in red over the empty box, so it is not taken for what prints.
  QPainter painter(this);
  painter.setPen(QPen(Qt::red, 0, Qt::DashLine));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  painter.drawLine(rect().topLeft(), rect().bottomRight());
  QFont small = font();
  // The text size follows the item's height, from 9 to 14 pixels, so a small box still shows
  // readable words.
  small.setPixelSize(std::clamp(height() / 6, 9, 14));
  painter.setFont(small);
  painter.setPen(Qt::red);
  QTextOption wrap(Qt::AlignCenter);
  wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  painter.drawText(QRectF(rect().adjusted(4, 4, -4, -4)), FProblem, wrap);
}
