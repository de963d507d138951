/*
 * Shows rendered label rows in a scrolling dialog with an optional print button. TRowsView keeps a
 * reference to the dialog's own FRows, which is moved in before the view is made. The view lays
 * the rows out top to bottom, each one as a caption, then the image scaled to fit the width, then
 * a gap. heightForWidth, RowRect and paintEvent all redo that same walk, so they agree on where
 * every row lies.
 */
#include "TFmPrintPreview.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kMargin = 12;   // around the rows, in pixels
constexpr int kCaption = 22;  // the line "第 n 行" above a row
constexpr int kGap = 14;      // below a row

// The rows, scaled to the width they are given (never enlarged past one dot a
// pixel), drawn as white paper on grey. Only the rows in view are painted, so a
// preview of thousands of rows scrolls as fast as one of three.
class TRowsView : public QWidget {
 public:
  // A reference, not a copy: the vector given must outlive the view.
  explicit TRowsView(const std::vector<QImage>& Rows) : FRows(Rows) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets the resizable scroll area give the view the height that matches its current width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAutoFillBackground(true);
    setPalette(QPalette(QColor(0xA0, 0xA0, 0xA0)));
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int Width) const override {
    // The heights are summed in 64 bits and clamped to the widget limit; at width 600 a 1152x400
    // row scales to 576x200, giving 12+22+200+14 = 248.
    int64_t h = kMargin;
    for (const QImage& row : FRows) h += kCaption + Scaled(row, Width).height() + kGap;
    return static_cast<int>(std::min<int64_t>(h, QWIDGETSIZE_MAX));
  }
  QSize sizeHint() const override { return {600, heightForWidth(600)}; }

  QRect RowRect(int Index) const {
    int y = kMargin;
    // Walks from the first row on each call; Index must be below the row count, since FRows is
    // indexed unchecked.
    for (int i = 0; i < Index; ++i) y += kCaption + Scaled(FRows[static_cast<size_t>(i)], width()).height() + kGap;
    const QSize size = Scaled(FRows[static_cast<size_t>(Index)], width());
    return {(width() - size.width()) / 2, y + kCaption, size.width(), size.height()};
  }

 protected:
  void paintEvent(QPaintEvent* Event) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    int y = kMargin;
    for (size_t i = 0; i < FRows.size(); ++i) {
      const QSize size = Scaled(FRows[i], width());
      const QRect band(0, y, width(), kCaption + size.height());
      // Rows run downward, so once a band starts below the area to repaint, no later one can reach
      // it.
      if (band.top() > Event->rect().bottom()) break;
      if (band.intersects(Event->rect())) {
        const QRect image((width() - size.width()) / 2, y + kCaption, size.width(), size.height());
        painter.setPen(Qt::black);
        painter.drawText(QRect(image.left(), y, image.width(), kCaption), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("第 %1 行").arg(i + 1));
        painter.drawImage(image, FRows[i]);
        painter.setPen(QColor(0x60, 0x60, 0x60));
        // A stroked rectangle grows by the pen width, so this frames the image one pixel outside
        // each edge.
        painter.drawRect(image.adjusted(-1, -1, 0, 0));
      }
      y += kCaption + size.height() + kGap;
    }
  }

 private:
  static QSize Scaled(const QImage& Row, int Width) {
    // Room is the width less both margins, at least 1.
    const int room = std::max(1, Width - 2 * kMargin);
    if (Row.width() <= room) return Row.size();
    // The height is scaled by the same ratio in 64 bits, at least 1: a 2000x500 row at width 624
    // gets room 600 and becomes 600x150.
    return {room, std::max(1, static_cast<int>(static_cast<int64_t>(Row.height()) * room / Row.width()))};
  }

  const std::vector<QImage>& FRows;
};

}  // namespace

TFmPrintPreview::TFmPrintPreview(QWidget* Owner, std::vector<QImage> Rows, const QString& Summary, bool Printable)
    : TFmDialog(Owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                           Qt::WindowCloseButtonHint,
                960, 640, true),
      FRows(std::move(Rows)) {
  setWindowTitle(QStringLiteral("打印预览"));
  // Never larger than the screen it opens on.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    resize(size().boundedTo(screen->availableGeometry().size() * 9 / 10));
  LSummary = new QLabel(Summary, this);
  LSummary->setObjectName(QStringLiteral("LSummary"));
  ScRows = new QScrollArea(this);
  ScRows->setObjectName(QStringLiteral("ScRows"));
  ScRows->setWidgetResizable(true);
  // Rows are scaled to the width, so no horizontal scroll bar is needed.
  ScRows->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ScRows->setWidget(new TRowsView(FRows));
  BtPrint = new QPushButton(QStringLiteral("打印(&P)"), this);
  BtPrint->setObjectName(QStringLiteral("BtPrint"));
  BtPrint->setVisible(Printable);
  connect(BtPrint, &QPushButton::clicked, this, [this] {
    // Both buttons accept, so FPrint is what tells a print from a close.
    FPrint = true;
    accept();
  });
  BtClose = new QPushButton(QStringLiteral("关闭(&C)"), this);
  BtClose->setObjectName(QStringLiteral("BtClose"));
  connect(BtClose, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtPrint);
  buttons->addWidget(BtClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LSummary);
  layout->addWidget(ScRows, 1);
  layout->addLayout(buttons);
}

QRect TFmPrintPreview::RowRect(int Index) const {
  // Relies on the scroll area's widget being the TRowsView set in the constructor; the rectangle
  // is in that view's coordinates.
  return static_cast<const TRowsView*>(ScRows->widget())->RowRect(Index);
}
