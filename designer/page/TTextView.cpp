#include "TTextView.h"

#include "SongFont.h"
#include "TViewHost.h"
#include "TFmTextSet.h"
#include "TPrinter.h"
#include "labelPrintRec.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// A paint device of the given resolution, for fonts to be measured and drawn at
// it whatever the screen's resolution is.
QImage DeviceAt(int DpiX, int DpiY, int Width = 1, int Height = 1) {
  QImage device(Width, Height, QImage::Format_RGB32);
  device.setDotsPerMeterX(static_cast<int>(std::lround(DpiX / 0.0254)));
  device.setDotsPerMeterY(static_cast<int>(std::lround(DpiY / 0.0254)));
  return device;
}

// Text drawn on the screen of the toolkit's platform: 96 dots per inch.
constexpr int kScreenDpi = 96;
// The widest the text is drawn before it is shrunk onto the item; wider than any
// item can be on a screen.
constexpr int kMaxScratchWidth = 8192;

}  // namespace

TTextView::TTextView(QWidget* Owner) : TViewBas(Owner) { SetBox(QRectF(0, 0, 200, 150)); }

void TTextView::SetText(const QString& Text) {
  FText = Text;
  RepaintItem();
}

void TTextView::KindValues(TPageState::TItem& Item) const {
  Item.Value = FText;
  Item.FontSize = FFontSize;
}

void TTextView::TakeKindValues(const TPageState::TItem& Item) {
  SetText(Item.Value);
  FFontSize = Item.FontSize;
}

void TTextView::EditText() {
  TViewHost* host = Host();
  if (host) host->BeginEdit();
  TFmTextSet dialog(this, FText, FFontSize);
  dialog.exec();
  if (dialog.FConfirmed) {
    FText = dialog.FText;
    FFontSize = dialog.FFontSize;
    Fit();
    RepaintItem();
  }
  if (host) host->EndEdit(QStringLiteral("文本属性"));
}

void TTextView::Fit() {
  const TLabelRec* rec = HostLabelRec();
  if (!rec || rec->PDotMM <= 0 || rec->LWidthmm <= 0 || rec->LHeightmm <= 0) return;
  // Measured in the printer's dots: those of the chosen printer when it says what
  // they are, else those the template prints at (a file or a network printer
  // does not say). The print job draws a point as Round(dpi / 72) dots.
  const TPrinter& printer = TPrinter::Current();
  const int templateDpi = rec->PDotMM == 8 ? 200 : 300;
  const int dpiX = printer.Reported() ? printer.DpiX() : templateDpi;
  const int dpiY = printer.Reported() ? printer.DpiY() : templateDpi;
  const QSizeF page = PageSize();
  const int pageWidth = Round(page.width()), pageHeight = Round(page.height());
  // Measuring is the dear part of a repaint: done again only when its inputs change.
  const QString measured = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                             .arg(FText)
                             .arg(FFontSize)
                             .arg(dpiX)
                             .arg(dpiY)
                             .arg(rec->PDotMM)
                             .arg(rec->LWidthmm)
                             .arg(rec->LHeightmm)
                             .arg(pageWidth)
                             .arg(pageHeight);
  if (measured == FFitted && Box().size() == QSizeF(FFittedSize)) return;
  FFitted = measured;
  QFont font = SongFont();
  font.setPixelSize(std::max(1, FFontSize * Round(dpiY / 72.0)));
  const QImage device = DeviceAt(dpiX, dpiY);
  const QFontMetrics dots(font, &device);
  // A text or character size of an opened template can be any length: the box
  // stops at the largest an item may be.
  const int most = MaxSide(page);
  const QSize fitted(
      std::clamp(DotsToPixels(dots.horizontalAdvance(FText), rec->PDotMM, pageWidth, rec->LWidthmm), 0, most),
      std::clamp(DotsToPixels(dots.height(), rec->PDotMM, pageHeight, rec->LHeightmm), 0, most));
  if (QSizeF(fitted) != Box().size()) SetBox(QRectF(Box().topLeft(), QSizeF(fitted)));
  FFittedSize = fitted;
}

void TTextView::PaintImage(QSize Size) {
  FImage = QImage(Size, QImage::Format_RGB32);
  FImage.fill(Qt::white);

  QFont large = SongFont();
  large.setPointSize(32);
  const QImage screen = DeviceAt(kScreenDpi, kScreenDpi);
  QFontMetrics metrics(large, &screen);
  // Shown larger than that (a high zoom), it is drawn at the size it is shown.
  if (metrics.height() > 0 && Size.height() > metrics.height()) {
    large.setPointSizeF(32.0 * Size.height() / metrics.height());
    metrics = QFontMetrics(large, &screen);
  }
  // A text longer than about two hundred characters is drawn smaller: the drawing
  // is only shrunk onto the item, and a very long one would take the memory.
  if (const int full = metrics.horizontalAdvance(FText); full > kMaxScratchWidth) {
    large.setPointSizeF(32.0 * kMaxScratchWidth / full);
    metrics = QFontMetrics(large, &screen);
  }
  const int w = std::min(metrics.horizontalAdvance(FText), kMaxScratchWidth), h = metrics.height();
  if (w <= 0 || h <= 0 || FImage.isNull()) return;
  QImage scratch = DeviceAt(kScreenDpi, kScreenDpi, w, h);
  scratch.fill(Qt::white);
  QPainter text(&scratch);
  text.setFont(large);
  text.setPen(Qt::black);
  text.drawText(0, metrics.ascent(), FText);
  text.end();
  QPainter(&FImage).drawImage(FImage.rect(), scratch);
}
