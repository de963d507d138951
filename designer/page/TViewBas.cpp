#include "TViewBas.h"

#include "LabelGeometry.h"
#include "TCodeView.h"
#include "TFmName.h"
#include "TPicView.h"
#include "TTextView.h"
#include "TViewHost.h"
#include "labelPrintRec.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <stdexcept>
#include <cmath>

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
  if (host && host->HostRotate(this)) return;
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

int TViewBas::MaxSide(QSizeF PageSize) {
  return 2 * std::max({Round(PageSize.width()), Round(PageSize.height()), 1});
}

TPageState::TItem TViewBas::Values() const {
  TPageState::TItem item;
  item.Id = FId;
  item.Kind = Kind();
  item.Box = FBox;
  item.Rotation = FRotation;
  item.Number = FNumber;
  item.Name = FViewName;
  item.Opened = FOpened;
  KindValues(item);
  return item;
}

void TViewBas::TakeValues(const TPageState::TItem& Item) {
  FId = Item.Id;
  FNumber = Item.Number;
  FViewName = Item.Name;
  FRotation = Item.Rotation;
  FOpened = Item.Opened;
  TakeKindValues(Item);
  SetBox(Item.Box);
}

TViewBas* TViewBas::Make(const QString& Kind, QWidget* Page) {
  if (Kind == QLatin1String("TCodeView")) return new TCodeView(Page);
  if (Kind == QLatin1String("TTextView")) return new TTextView(Page);
  if (Kind == QLatin1String("TPicView")) return new TPicView(Page);
  return nullptr;
}

TViewRec TViewBas::Record(double Scale) {
  // What is saved is what the page shows, also of an item not painted yet.
  Fit();
  const TPageState::TItem i = Values();
  TViewRec v;
  v.Name = i.Name.toStdString();
  ItemFromPixels(v, {i.Box.x(), i.Box.y(), i.Box.width(), i.Box.height()}, Scale, i.Opened);
  v.Rotation = i.Rotation;
  v.ViewType = i.Kind.toStdString();
  if (i.Kind == QLatin1String("TCodeView")) {
    v.BarWidth = i.BarWidth;
    v.FontSize = i.CodeFontSize;
    v.HaveCode = i.HaveCode;
    i.Code.Into(v);
    v.Value = i.Value.toStdString();
  } else if (i.Kind == QLatin1String("TTextView")) {
    v.Value = i.Value.toStdString();
    v.FontSize = i.FontSize;
    TPageState::PutTextStyle(v, i.Style);
  } else {
    // The name is the user's, or an opened template's: it must not lead the
    // bitmap out of the folder, nor be a name the package reader refuses.
    if (!TPicView::IsFileName(i.Name))
      throw std::runtime_error("图片组件名称“" + v.Name +
                               "”不能用作文件名：名称中不能有 / \\ : 或控制字符，也不能是 . 或 ..");
    v.PicFile = v.Name + ".Bmp";
  }
  return v;
}

void TViewBas::SetBox(const QRectF& Box) {
  FBox = Box;
  Place();
}

QRectF TViewBas::Footprint() const { return TurnedFootprint(FBox.topLeft(), ContentRect(), FRotation); }

void TViewBas::Place() {
  const double z = Zoom();
  const QRectF f = Footprint().translated(ShiftAcross(), 0);
  // Edges on whole screen pixels: two items that touch on the page touch on the screen.
  const QPoint topLeft(Round(f.left() * z), Round(f.top() * z));
  const QRect after(topLeft, QPoint(std::max(topLeft.x(), Round(f.right() * z)) - 1,
                                    std::max(topLeft.y(), Round(f.bottom() * z)) - 1));
  const QRect before = geometry();
  if (after == before) return;
  setGeometry(after);
  // Qt repaints the page only under the window; the page must also lose or gain
  // what it shows of an item past its edge.
  if (QWidget* page = parentWidget())
    if (!page->rect().contains(before) || !page->rect().contains(after)) page->update();
}

QImage TViewBas::DisplayImage() {
  Fit();
  const QSizeF c = ContentRect().size();
  PaintImage(QSize(std::max(1, Round(c.width())), std::max(1, Round(c.height()))));
  Threshold(FImage, FImage);
  return FImage;
}

QImage TViewBas::TurnedImage() {
  Fit();
  // The window's own size, unturned; a very large one is drawn smaller, so that an
  // item at a high zoom, or a huge one of a damaged template, costs at most a few
  // megabytes.
  constexpr double kMostPixels = 1 << 20;
  QSize shown = size();
  if (FRotation % 180 != 0) shown.transpose();
  const double area = std::max(1.0, static_cast<double>(shown.width()) * shown.height());
  if (area > kMostPixels) shown = (QSizeF(shown) * std::sqrt(kMostPixels / area)).toSize();
  shown = shown.expandedTo(QSize(1, 1));
  const QString key = ImageKey() + QStringLiteral("|%1x%2|%3").arg(shown.width()).arg(shown.height()).arg(FRotation);
  if (key == FShownKey && !FShown.isNull()) return FShown;
  PaintImage(shown);
  Threshold(FImage, FImage);
  // Turning by quarter turns moves whole pixels: nothing is smoothed.
  FShown = FRotation == 0 || FImage.isNull() ? FImage : FImage.transformed(QTransform().rotate(-FRotation));
  FShownKey = key;
  // Only what is shown is kept: the drawing it was made from goes.
  FImage = QImage();
  return FShown;
}

const TLabelRec* TViewBas::HostLabelRec() const {
  const TViewHost* host = Host();
  return host ? &host->HostLabelRec() : nullptr;
}

TViewHost* TViewBas::Host() const { return dynamic_cast<TViewHost*>(parentWidget()); }

QSizeF TViewBas::PageSize() const {
  if (const TViewHost* host = Host()) return host->HostPageSize();
  return parentWidget() ? QSizeF(parentWidget()->size()) : QSizeF(size());
}

double TViewBas::Zoom() const {
  const TViewHost* host = Host();
  return host ? host->HostZoom() : 1.0;
}

void TViewBas::RepaintItem() {
  update();
  if (QWidget* page = parentWidget())
    if (!page->rect().contains(geometry())) page->update();
}

void TViewBas::DrawFocusFrame(QPainter& Painter) {
  const TViewHost* host = Host();
  if (!hasFocus() && !(host && host->HostSelected(this))) return;
  Painter.setPen(QPen(Qt::black, 0, Qt::DotLine));
  Painter.setBrush(Qt::NoBrush);
  const int w = width(), h = height();
  const QPoint path[] = {{1, 1}, {w - 1, 1}, {w - 1, h - 1}, {1, h - 1}, {1, 1}};
  Painter.drawPolyline(path, 5);
}

void TViewBas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QImage shown = TurnedImage();
  // Enlarged dot by dot where it was drawn smaller than the window.
  if (shown.size() == size()) painter.drawImage(0, 0, shown);
  else painter.drawImage(rect(), shown);
  DrawFocusFrame(painter);
}

QPointF TViewBas::CursorOnPage(const QMouseEvent* Event) const {
  QWidget* page = parentWidget();
  if (!page) return Event->globalPosition();
  // The mouse stays within the page while an item is moved or sized, so the item
  // can never be dragged entirely out of reach.
  const QPoint p = page->mapFromGlobal(Event->globalPosition().toPoint());
  const QPoint on(std::clamp(p.x(), 0, std::max(0, page->width() - 1)),
                  std::clamp(p.y(), 0, std::max(0, page->height() - 1)));
  return QPointF(on) / Zoom();
}

QPointF TViewBas::InBox(QPoint InWindow) const {
  return Unturned(QPointF(InWindow + pos()) / Zoom() - QPointF(ShiftAcross(), 0) - FBox.topLeft(), FRotation);
}

double TViewBas::ShiftAcross() const {
  const TViewHost* host = Host();
  return host ? host->HostShiftAcross(this) : 0;
}

TViewBas::TDrag TViewBas::EdgeAt(QPointF P) const {
  const double x = P.x(), y = P.y(), w = FBox.width(), h = FBox.height();
  const QRectF c = ContentRect();
  // An item that is not sized with the mouse moves from anywhere on it: a text of
  // two points is no larger than the bands would be.
  if (!SizableAcross() && !SizableDown()) return c.contains(P) ? TDrag::Move : TDrag::None;
  // The bands are as wide on the screen at every zoom, and leave the middle of a
  // small item to move it by.
  const double edge = std::min({kEdge / Zoom(), w / 4, SizableDown() ? h / 4 : w / 4});
  {
    // The first band that holds wins, as the cursor shows it: top and bottom
    // before left and right.
    if (SizableDown() && y >= 0 && y <= edge) return TDrag::Top;
    if (SizableDown() && y >= h - edge && y <= h) return TDrag::Bottom;
    if (SizableAcross()) {
      if (x >= 0 && x <= edge) return TDrag::Left;
      if (x >= w - edge && x <= w) return TDrag::Right;
    }
  }
  // Away from the bands; a text, sized across only, moves from anywhere down it.
  const auto inside = [edge](double v, double low, double high, bool banded) {
    return banded ? v > low + edge && v < high - edge : v >= low && v <= high;
  };
  if (inside(y, c.top(), c.bottom(), FSizable || SizableDown()) &&
      inside(x, c.left(), c.right(), FSizable || SizableAcross()))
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
  TViewHost* host = Host();
  if (host && host->HostPressed(this, Event->modifiers())) return;
  FDrag = EdgeAt(InBox(Event->position().toPoint()));
  FDragged = false;
  FDragStart = CursorOnPage(Event);
  FDragBox = FBox;
  if (FDrag == TDrag::None || !host) return;
  host->BeginEdit();
  FGroupDrag = FDrag == TDrag::Move && host->HostDragStart(this);
}

void TViewBas::mouseMoveEvent(QMouseEvent* Event) {
  if (TViewHost* host = Host()) host->HostPointer(QPointF(Event->position().toPoint() + pos()) / Zoom());
  if (FDrag != TDrag::None && (Event->buttons() & Qt::LeftButton)) {
    const QPointF d = CursorOnPage(Event) - FDragStart;
    FDragged = FDragged || !d.isNull();
    if (FDrag == TDrag::Move && FGroupDrag) {
      Host()->HostDragTo(d);
      return;
    }
    if (FDrag == TDrag::Move) {
      SetBox(FDragBox.translated(d));
      return;
    }
    // An edge is sized as the box lies unturned, down to a pixel; its corner, the
    // point the item turns about, moves with the top or left edge.
    const QPointF u = Unturned(d, FRotation);
    if (FDrag == TDrag::Left || FDrag == TDrag::Right) WidthChosen();
    const double w = FDragBox.width(), h = FDragBox.height();
    QRectF r(0, 0, w, h);
    switch (FDrag) {
      case TDrag::Top: r.setTop(std::min(u.y(), h - 1)); break;
      case TDrag::Bottom: r.setBottom(std::max(h + u.y(), 1.0)); break;
      case TDrag::Left: r.setLeft(std::min(u.x(), w - 1)); break;
      case TDrag::Right: r.setRight(std::max(w + u.x(), 1.0)); break;
      default: break;
    }
    SetBox(QRectF(FDragBox.topLeft() + Turned(r.topLeft(), FRotation), r.size()));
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
  FGroupDrag = false;
  if (TViewHost* host = Host()) {
    host->EndEdit(moved ? QStringLiteral("移动") : QStringLiteral("调整大小"));
    host->HostReleased(this, FDragged);
  }
}

void TViewBas::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (FDrag != TDrag::None) {
    // The gesture of the first press never saw its release: it ends here.
    FDrag = TDrag::None;
    if (TViewHost* host = Host()) host->EndEdit(QStringLiteral("移动"));
  }
  if (Event->button() == Qt::LeftButton) DoubleClick();
}

void TViewBas::keyPressEvent(QKeyEvent* Event) {
  if (TViewHost* host = Host(); host && host->HostKey(Event)) return;
  QWidget::keyPressEvent(Event);
}

void TViewBas::keyReleaseEvent(QKeyEvent* Event) {
  if (TViewHost* host = Host(); host && host->HostKey(Event)) return;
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

QMenu* TViewBas::ItemMenu() {
  if (!FItemMenu) {
    FItemMenu = new QMenu(this);
    FItemMenu->addAction(QStringLiteral("命名"), this, &TViewBas::Rename);
    FItemMenu->addAction(QStringLiteral("旋转"), this, &TViewBas::Rotate);
  }
  return FItemMenu;
}

void TViewBas::contextMenuEvent(QContextMenuEvent* Event) { ItemMenu()->exec(Event->globalPos()); }
