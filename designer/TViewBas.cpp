#include "TViewBas.h"

#include "TFmName.h"
#include "TViewHost.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTransform>
#include <algorithm>

namespace {

// Presses this close to an edge size the item; the cursor shows it.
constexpr int kEdge = 5;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;

uint64_t NextId() {
  static uint64_t last = 0;
  return ++last;
}

}  // namespace

TViewBas::TViewBas(QWidget* Owner) : QWidget(Owner), FId(NextId()) {
  FItemMenu = new QMenu(this);
  FItemMenu->addAction(QStringLiteral("命名"), this, &TViewBas::Rename);
  FItemMenu->addAction(QStringLiteral("旋转"), this, &TViewBas::Rotate);
  setFocusPolicy(Qt::ClickFocus);
  setMouseTracking(true);
}

TViewBas::~TViewBas() = default;

void TViewBas::Rename() {
  TViewHost* host = Host();
  if (host) host->BeginEdit();
  TFmName dialog(this);
  dialog.EName->setText(FViewName);
  dialog.exec();
  if (dialog.FConfirmed) FViewName = dialog.EName->text();
  if (host) host->EndEdit(QStringLiteral("命名"));
}

void TViewBas::Rotate() {
  TViewHost* host = Host();
  if (host) host->BeginEdit();
  FRotation = (FRotation + 90) % 360;
  Place();
  RepaintItem();
  if (host) host->EndEdit(QStringLiteral("旋转"));
}

void TViewBas::RemoveFromPage() {
  QWidget* page = parentWidget();
  hide();
  setParent(nullptr);
  deleteLater();
  if (page) page->update();
}

void TViewBas::Threshold(const QImage& Source, QImage& Target) {
  if (Source.isNull() || Target.isNull()) return;
  const QImage source = Source.format() == QImage::Format_RGB32 || Source.format() == QImage::Format_ARGB32
                            ? Source
                            : Source.convertToFormat(QImage::Format_RGB32);
  if (Target.format() != QImage::Format_RGB32 && Target.format() != QImage::Format_ARGB32)
    Target = Target.convertToFormat(QImage::Format_RGB32);
  const int width = std::min(source.width(), Target.width());
  const int height = std::min(source.height(), Target.height());
  for (int y = 0; y < height; ++y) {
    // When Source and Target are one image, source still reads the pixels as they
    // were: the copy-on-write detaches Target when it is written.
    const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    QRgb* out = reinterpret_cast<QRgb*>(Target.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const QRgb c = in[x];
      const uint packed = (static_cast<uint>(qBlue(c)) << 16) | (static_cast<uint>(qGreen(c)) << 8) |
                          static_cast<uint>(qRed(c));
      out[x] = packed >= 10066329u ? kWhite : kBlack;
    }
  }
}

int TViewBas::MaxSide(const QWidget* Page) { return 2 * std::max({Page->width(), Page->height(), 1}); }

// Counter-clockwise on the screen, y growing downwards: a quarter turn takes the
// offset (u, v) to (v, -u).
QPoint TViewBas::Turned(QPoint Offset, int Rotation) {
  switch (Rotation) {
    case 90: return {Offset.y(), -Offset.x()};
    case 180: return -Offset;
    case 270: return {-Offset.y(), Offset.x()};
    default: return Offset;
  }
}

QPoint TViewBas::Unturned(QPoint Offset, int Rotation) {
  return Turned(Offset, Rotation == 90 ? 270 : Rotation == 270 ? 90 : Rotation);
}

void TViewBas::SetBox(const QRect& Box) {
  FBox = Box;
  Place();
}

QRect TViewBas::Footprint() const {
  const QRect c = ContentRect();
  const QPoint a = Turned(c.topLeft(), FRotation);
  const QPoint b = Turned(c.topLeft() + QPoint(c.width(), c.height()), FRotation);
  return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())) + FBox.topLeft(),
               QSize(std::abs(a.x() - b.x()), std::abs(a.y() - b.y())));
}

void TViewBas::Place() {
  const QRect before = geometry(), after = Footprint();
  if (after == before) return;
  setGeometry(after);
  // Qt repaints the page only under the window; the page must also lose or gain
  // what it shows of an item past its edge.
  if (QWidget* page = parentWidget())
    if (!page->rect().contains(before) || !page->rect().contains(after)) page->update();
}

QImage TViewBas::DisplayImage() {
  PaintImage();
  Threshold(FImage, FImage);
  return FImage;
}

QImage TViewBas::TurnedImage() {
  Fit();
  const QSize size = ContentRect().size();
  const QString key = ImageKey() + QStringLiteral("|%1x%2|%3").arg(size.width()).arg(size.height()).arg(FRotation);
  if (key == FShownKey && !FShown.isNull()) return FShown;
  const QImage upright = DisplayImage();
  // Turning by quarter turns moves whole pixels: nothing is smoothed.
  FShown = FRotation == 0 || upright.isNull() ? upright : upright.transformed(QTransform().rotate(-FRotation));
  FShownKey = key;
  return FShown;
}

const TLabelRec* TViewBas::HostLabelRec() const {
  const TViewHost* host = Host();
  return host ? &host->HostLabelRec() : nullptr;
}

TViewHost* TViewBas::Host() const { return dynamic_cast<TViewHost*>(parentWidget()); }

void TViewBas::RepaintItem() {
  update();
  if (QWidget* page = parentWidget())
    if (!page->rect().contains(geometry())) page->update();
}

void TViewBas::DrawFocusFrame(QPainter& Painter) {
  if (!hasFocus()) return;
  Painter.setPen(QPen(Qt::black, 0, Qt::DotLine));
  Painter.setBrush(Qt::NoBrush);
  const int w = width(), h = height();
  const QPoint path[] = {{1, 1}, {w - 1, 1}, {w - 1, h - 1}, {1, h - 1}, {1, 1}};
  Painter.drawPolyline(path, 5);
}

void TViewBas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, TurnedImage());
  DrawFocusFrame(painter);
}

QPoint TViewBas::CursorOnPage(const QMouseEvent* Event) const {
  QWidget* page = parentWidget();
  if (!page) return Event->globalPosition().toPoint();
  // The mouse stays within the page while an item is moved or sized, so the item
  // can never be dragged entirely out of reach.
  const QPoint p = page->mapFromGlobal(Event->globalPosition().toPoint());
  return {std::clamp(p.x(), 0, std::max(0, page->width() - 1)), std::clamp(p.y(), 0, std::max(0, page->height() - 1))};
}

QPoint TViewBas::InBox(QPoint InWindow) const { return Unturned(InWindow + pos() - FBox.topLeft(), FRotation); }

TViewBas::TDrag TViewBas::EdgeAt(QPoint P) const {
  const int x = P.x(), y = P.y(), w = FBox.width(), h = FBox.height();
  if (FSizable) {
    // The first band that holds wins, as the cursor shows it: top and bottom
    // before left and right.
    if (y >= 0 && y <= kEdge) return TDrag::Top;
    if (y >= h - kEdge && y <= h) return TDrag::Bottom;
    if (SizableAcross()) {
      if (x >= 0 && x <= kEdge) return TDrag::Left;
      if (x >= w - kEdge && x <= w) return TDrag::Right;
    }
  }
  const QRect c = ContentRect();
  if (y > c.top() + kEdge && y < c.bottom() + 1 - kEdge && x > c.left() + kEdge && x < c.right() + 1 - kEdge)
    return TDrag::Move;
  return TDrag::None;
}

void TViewBas::mousePressEvent(QMouseEvent* Event) {
  QWidget::mousePressEvent(Event);
  // The press is the item's: it must not go on to the page, whose own presses
  // select and draw lines.
  Event->accept();
  setFocus(Qt::MouseFocusReason);
  update();
  if (Event->button() != Qt::LeftButton || FDrag != TDrag::None) return;
  FDrag = EdgeAt(InBox(Event->position().toPoint()));
  FDragStart = CursorOnPage(Event);
  FDragBox = FBox;
  if (FDrag != TDrag::None)
    if (TViewHost* host = Host()) host->BeginEdit();
}

void TViewBas::mouseMoveEvent(QMouseEvent* Event) {
  if (FDrag != TDrag::None && (Event->buttons() & Qt::LeftButton)) {
    const QPoint d = CursorOnPage(Event) - FDragStart;
    if (FDrag == TDrag::Move) {
      SetBox(FDragBox.translated(d));
      return;
    }
    // An edge is sized as the box lies unturned; its corner, the point the item
    // turns about, moves with the top or left edge.
    const QPoint u = Unturned(d, FRotation);
    const QRect s(QPoint(0, 0), FDragBox.size());
    QRect r = s;
    switch (FDrag) {
      case TDrag::Top: r.setTop(std::min(s.top() + u.y(), s.bottom())); break;
      case TDrag::Bottom: r.setBottom(std::max(s.bottom() + u.y(), s.top())); break;
      case TDrag::Left: r.setLeft(std::min(s.left() + u.x(), s.right())); break;
      case TDrag::Right: r.setRight(std::max(s.right() + u.x(), s.left())); break;
      default: break;
    }
    SetBox(QRect(FDragBox.topLeft() + Turned(r.topLeft(), FRotation), r.size()));
    return;
  }
  Qt::CursorShape shape = Qt::ArrowCursor;
  const TDrag edge = EdgeAt(InBox(Event->position().toPoint()));
  const bool across = FRotation % 180 != 0;
  if (edge == TDrag::Top || edge == TDrag::Bottom) shape = across ? Qt::SizeHorCursor : Qt::SizeVerCursor;
  else if (edge == TDrag::Left || edge == TDrag::Right) shape = across ? Qt::SizeVerCursor : Qt::SizeHorCursor;
  setCursor(shape);
}

void TViewBas::mouseReleaseEvent(QMouseEvent* Event) {
  Event->accept();
  if (Event->button() != Qt::LeftButton || FDrag == TDrag::None) return;
  const bool moved = FDrag == TDrag::Move;
  FDrag = TDrag::None;
  if (TViewHost* host = Host()) host->EndEdit(moved ? QStringLiteral("移动") : QStringLiteral("调整大小"));
}

void TViewBas::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (FDrag != TDrag::None) {
    // The gesture of the first press never saw its release: it ends here.
    FDrag = TDrag::None;
    if (TViewHost* host = Host()) host->EndEdit(QStringLiteral("移动"));
  }
  if (Event->button() == Qt::LeftButton) DoubleClick();
}

void TViewBas::keyReleaseEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Delete && !Event->isAutoRepeat()) {
    TViewHost* host = Host();
    if (host) host->BeginEdit();
    RemoveFromPage();
    if (host) host->EndEdit(QStringLiteral("删除"));
    return;
  }
  QWidget::keyReleaseEvent(Event);
}

void TViewBas::focusOutEvent(QFocusEvent* Event) {
  QWidget::focusOutEvent(Event);
  update();
}

void TViewBas::contextMenuEvent(QContextMenuEvent* Event) { FItemMenu->exec(Event->globalPos()); }
