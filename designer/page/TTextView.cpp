#include "TTextView.h"

#include "MessageBox.h"
#include "TFmTextSet.h"
#include "TRasterMeasure.h"
#include "TTextPicture.h"
#include "TViewHost.h"
#include "TextRasterizer.h"
#include "labelPrintRec.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// The print job's measurer, made once: the designer lays texts out on the very
// widths that print.
TRasterMeasure& Measure() {
  static TRasterMeasure measure;
  return measure;
}

// The faces the text dialog offers: the Windows names first, then what
// fontconfig has for Chinese and Latin text (asked once: it reads every font).
const QStringList& Faces() {
  static const QStringList faces = [] {
    QStringList list;
    for (const std::string& name : TextRasterizer::ChineseNames()) list << QString::fromStdString(name);
    for (const std::string& name : TextRasterizer::Families()) list << QString::fromStdString(name);
    return list;
  }();
  return faces;
}

// The most dots the item's picture is drawn with; a larger text (a very long
// one from a template) is drawn smaller and shown enlarged.
constexpr int64_t kMaxPictureDots = int64_t{4096} * 1024;

}  // namespace

TTextView::TTextView(QWidget* Owner) : TViewBas(Owner) { SetBox(QRectF(0, 0, 200, 150)); }

std::optional<QString> TTextView::TooLong(const QString& Text, int FontSize, int PDotMM) {
  const int64_t most = MaxTextCharacters(FontSize, PDotMM);
  // Characters, as the print job counts them: a pair of surrogates is one.
  int64_t characters = 0;
  for (const QChar c : Text) characters += c.isLowSurrogate() ? 0 : 1;
  if (characters <= most) return std::nullopt;
  return QStringLiteral("文字有 %1 个字符，%2 磅的文字最多能打印 %3 个字符")
      .arg(characters)
      .arg(FontSize)
      .arg(most);
}

QString TTextView::TextKey() const {
  return QStringLiteral("%1:%2").arg(qHash(FText)).arg(FText.size());
}

void TTextView::SetText(const QString& Text) {
  FText = Text;
  RepaintItem();
}

void TTextView::KindValues(TPageState::TItem& Item) const {
  Item.Value = FText;
  Item.FontSize = FFontSize;
  Item.Style = FStyle;
}

void TTextView::TakeKindValues(const TPageState::TItem& Item) {
  FStyle = Item.Style;
  FFontSize = Item.FontSize;
  SetText(Item.Value);
}

void TTextView::WidthChosen() {
  if (!HasOwnWidth(FStyle)) FStyle.Align = "L";
}

TViewRec TTextView::Record() const {
  TViewRec v = FStyle;
  v.ViewType = "TTextView";
  v.FontSize = FFontSize;
  v.Value = FText.toStdString();
  return v;
}

void TTextView::EditText() {
  TViewHost* host = Host();
  if (host) host->BeginEdit();
  TFmTextSet dialog(this, FText, FFontSize, FStyle, Faces());
  dialog.exec();
  const TLabelRec* rec = HostLabelRec();
  const std::optional<QString> tooLong =
      dialog.FConfirmed && rec ? TooLong(dialog.FText, dialog.FFontSize, rec->PDotMM) : std::nullopt;
  if (tooLong) {
    MessageBox(this, *tooLong + QStringLiteral("：文字没有修改"), QStringLiteral("系统提示"), QMessageBox::Warning);
  } else if (dialog.FConfirmed) {
    FText = dialog.FText;
    FFontSize = dialog.FFontSize;
    const bool lineBreaks = FStyle.LineBreaks;
    FStyle = dialog.FStyle;
    FStyle.LineBreaks = lineBreaks;  // as the template had it; a break in the text sets it when saved
    Fit();
    RepaintItem();
  }
  if (host) host->EndEdit(QStringLiteral("文本属性"));
}

void TTextView::Fit() {
  const TLabelRec* rec = HostLabelRec();
  if (!rec || rec->PDotMM <= 0 || rec->LWidthmm <= 0 || rec->LHeightmm <= 0) return;
  // In the template's dots, as the print job lays the text out: a point is
  // Round(dpi / 72) dots, the width of its own the box's millimetres in dots.
  const int dotsPerPoint = Round((rec->PDotMM == 8 ? 200 : 300) / 72.0);
  const QSizeF page = PageSize();
  const int pageWidth = Round(page.width()), pageHeight = Round(page.height());
  if (pageWidth <= 0 || pageHeight <= 0) return;
  const bool own = HasOwnWidth(FStyle);
  const int widthDots = own ? Round(Box().width() * rec->LWidthmm / page.width() * rec->PDotMM) : 0;
  // Laying out is the dear part of a repaint: done again only when its inputs
  // change, and the text is copied only then.
  const TViewRec& v = FStyle;
  const QString measured = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|")
                               .arg(TextKey())
                               .arg(FFontSize)
                               .arg(dotsPerPoint)
                               .arg(rec->PDotMM)
                               .arg(rec->LWidthmm)
                               .arg(rec->LHeightmm)
                               .arg(pageWidth)
                               .arg(pageHeight)
                               .arg(widthDots) +
                           QString::fromStdString(v.Align + "|" + (v.FitWidth ? "1" : "0") + (v.Bold ? "1" : "0") +
                                                  "|" + v.FontName + "|" + v.CallNumber);
  if (measured == FFitted && Box().size() == FFittedSize) return;
  FFitted = measured;
  try {
    const TViewRec item = Record();
    FLayout = TTextLayout::Lay(item, item.Value, dotsPerPoint, widthDots, Measure());
  } catch (const std::exception&) {
    // A text the rasteriser will not measure (past its bound) is one the print
    // job refuses by name; the page shows the item empty rather than fail a paint.
    FLayout = TTextLayout();
  }
  // A text or character size of an opened template can be any length: the box
  // stops at the largest an item may be.
  const int most = MaxSide(page);
  const double width = own ? Box().width()
                           : DotsToPixels(FLayout.Width, rec->PDotMM, pageWidth, rec->LWidthmm);
  const QSizeF fitted(std::clamp(width, 0.0, double(most)),
                      std::clamp(DotsToPixels(FLayout.BlockHeight, rec->PDotMM, pageHeight, rec->LHeightmm), 0, most));
  if (fitted != Box().size()) SetBox(QRectF(Box().topLeft(), fitted));
  FFittedSize = fitted;
}

void TTextView::PaintImage(QSize Size) {
  FImage = QImage(Size, QImage::Format_RGB32);
  FImage.fill(Qt::white);
  if (FImage.isNull() || FLayout.Lines.empty()) return;
  TViewRec v = Record();
  TTextLayout layout = FLayout;
  // Each line is drawn whole before what lies past the item is cut off.
  const int64_t dots = int64_t{std::max(layout.Width, layout.BlockWidth)} * layout.BlockHeight;
  QImage picture;
  try {
    if (dots > kMaxPictureDots) {
      // Laid out again at a fraction of the size, in the same proportions.
      const int32_t by = static_cast<int32_t>(std::ceil(std::sqrt(double(dots) / kMaxPictureDots)));
      v.FontSize = std::max(1, layout.FontSize / by), v.FitWidth = false;
      layout = TTextLayout::Lay(v, v.Value, std::max(1, layout.Dots / std::max(1, layout.FontSize)),
                                HasOwnWidth(v) ? layout.Width / by : 0, Measure());
    }
    picture = TTextPicture::Draw(v, layout, Measure());
  } catch (const std::exception&) {
    return;  // as in Fit: nothing a paint could show
  }
  if (picture.isNull()) return;
  QPainter painter(&FImage);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(FImage.rect(), picture);
}
