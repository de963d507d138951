/*
 * Draws over the page's parent what the page clips or does not draw itself: items and lines
 * reaching past the label, the rectangle of a select drag and the snap guides. Scene reads all of
 * that from the page into one comparable value, in the overlay's own pixels. Refresh compares a
 * fresh scene with FShown, the one last painted, and asks for a paint only when they differ.
 * paintEvent stores the new scene first and then paints its three layers from it alone.
 */
#include "TPageOverlay.h"

#include "TMyPage.h"
#include "TViewBas.h"
#include "labelPrintRec.h"

#include <QPainter>

// A sibling of the page under the same parent, covering the parent's whole rect; it takes no focus
// and lets the mouse through.
TPageOverlay::TPageOverlay(TMyPage* Page) : QWidget(Page->parentWidget()), FPage(Page) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  if (parentWidget()) setGeometry(parentWidget()->rect());
}

TPageOverlay::TScene TPageOverlay::Scene() const {
  TScene scene;
  // A hidden page gives an empty scene, so nothing is drawn.
  if (!FPage->isVisible()) return scene;
  scene.Label = FPage->geometry();
  const QRect label = scene.Label;
  for (TViewBas* item : FPage->Items()) {
    const QRect at = item->geometry().translated(label.topLeft());
    // Item geometry is relative to the page, so it is moved into the parent's pixels; an item
    // wholly inside the label is left to the page.
    if (item->isHidden() || label.contains(at)) continue;
    scene.Items.push_back({at, item->TurnedImage()});
  }
  // The rectangle being drawn to select, at the page's zoom.
  if (const auto& band = FPage->Band())
    scene.Band = QRectF(band->topLeft() * FPage->FZoom, band->size() * FPage->FZoom).translated(label.topLeft());
  // Guides are kept in page units: zoomed and offset by the label's corner.
  if (FPage->FGuideX) scene.GuideX = label.left() + Round(*FPage->FGuideX * FPage->FZoom);
  if (FPage->FGuideY) scene.GuideY = label.top() + Round(*FPage->FGuideY * FPage->FZoom);
  for (const auto& line : FPage->FLines) {
    const QPointF shift(line->FShift, 0);
    const QPoint a = ((line->FPoints[0] + shift) * FPage->FZoom).toPoint() + label.topLeft();
    const QPoint b = ((line->FPoints[1] + shift) * FPage->FZoom).toPoint() + label.topLeft();
    // Grown by one so an end lying on the label's right or bottom border, one past QRect's last
    // pixel, still counts as inside.
    if (label.adjusted(0, 0, 1, 1).contains(a) && label.adjusted(0, 0, 1, 1).contains(b)) continue;
    scene.Lines.emplace_back(a, b);
  }
  return scene;
}

void TPageOverlay::Refresh() {
  if (Scene() == FShown) return;
  update();
}

// Layers, bottom to top: what lies past the label's edge (items, then lines), the
// rectangle drawn to select, the guide of a snap.
void TPageOverlay::paintEvent(QPaintEvent*) {
  // Stored before painting, so the next Refresh compares against exactly what this paint draws.
  FShown = Scene();
  QPainter painter(this);
  PaintPastTheEdge(painter);
  PaintBand(painter);
  PaintGuides(painter);
}

void TPageOverlay::PaintPastTheEdge(QPainter& Painter) const {
  const QRegion outside = QRegion(rect()) - QRegion(FShown.Label);
  const QPen mark(Qt::red, 0, Qt::DashLine);
  for (const TScene::TItem& item : FShown.Items) {
    // Clipped to what lies outside the label for the image, then unclipped so the red frame shows
    // whole, inside the label too.
    Painter.setClipRegion(outside);
    Painter.drawImage(item.At.topLeft(), item.Shown);
    Painter.setClipping(false);
    Painter.setPen(mark);
    Painter.drawRect(item.At.adjusted(0, 0, -1, -1));
  }
  for (const auto& [a, b] : FShown.Lines) {
    Painter.setClipRegion(outside);
    Painter.setPen(QPen(Qt::black, 0));
    Painter.drawLine(a, b);
    Painter.setClipping(false);
    Painter.setPen(mark);
    // Grown two pixels each way so the frame of a flat line still has an inside.
    Painter.drawRect(QRect(a, b).normalized().adjusted(-2, -2, 2, 2));
  }
}

void TPageOverlay::PaintBand(QPainter& Painter) const {
  if (!FShown.Band) return;
  Painter.setPen(QPen(QColor(0x30, 0x60, 0xC0), 0, Qt::DashLine));
  Painter.setBrush(QColor(0x30, 0x60, 0xC0, 0x20));
  Painter.drawRect(*FShown.Band);
  Painter.setBrush(Qt::NoBrush);
}

// A snap to another item's or the label's edge or centre, across the label.
void TPageOverlay::PaintGuides(QPainter& Painter) const {
  Painter.setPen(QPen(QColor(0xD0, 0x20, 0xD0), 0, Qt::DashLine));
  if (FShown.GuideX) Painter.drawLine(*FShown.GuideX, FShown.Label.top(), *FShown.GuideX, FShown.Label.bottom());
  if (FShown.GuideY) Painter.drawLine(FShown.Label.left(), *FShown.GuideY, FShown.Label.right(), *FShown.GuideY);
}
