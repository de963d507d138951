#include "TPageOverlay.h"

#include "TMyPage.h"
#include "TViewBas.h"

#include <QPainter>

TPageOverlay::TPageOverlay(TMyPage* Page) : QWidget(Page->parentWidget()), FPage(Page) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  if (parentWidget()) setGeometry(parentWidget()->rect());
}

void TPageOverlay::paintEvent(QPaintEvent*) {
  if (!FPage->isVisible()) return;
  const QRect label = FPage->geometry();
  const QRegion outside = QRegion(rect()) - QRegion(label);
  const QPen mark(Qt::red, 0, Qt::DashLine);
  QPainter painter(this);
  for (TViewBas* item : FPage->Items()) {
    const QRect at = item->geometry().translated(label.topLeft());
    if (item->isHidden() || label.contains(at)) continue;
    painter.setClipRegion(outside);
    painter.drawImage(at.topLeft(), item->TurnedImage());
    painter.setClipping(false);
    painter.setPen(mark);
    painter.drawRect(at.adjusted(0, 0, -1, -1));
  }
  if (const auto& band = FPage->Band()) {
    // The rectangle being drawn to select, at the page's zoom.
    painter.setPen(QPen(QColor(0x30, 0x60, 0xC0), 0, Qt::DashLine));
    painter.setBrush(QColor(0x30, 0x60, 0xC0, 0x20));
    const QRectF onPage(band->topLeft() * FPage->FZoom, band->size() * FPage->FZoom);
    painter.drawRect(onPage.translated(label.topLeft()));
    painter.setBrush(Qt::NoBrush);
  }
  for (const auto& line : FPage->FLines) {
    const QPoint a = (line->FPoints[0] * FPage->FZoom).toPoint() + label.topLeft();
    const QPoint b = (line->FPoints[1] * FPage->FZoom).toPoint() + label.topLeft();
    if (label.adjusted(0, 0, 1, 1).contains(a) && label.adjusted(0, 0, 1, 1).contains(b)) continue;
    painter.setClipRegion(outside);
    painter.setPen(QPen(Qt::black, 0));
    painter.drawLine(a, b);
    painter.setClipping(false);
    painter.setPen(mark);
    painter.drawRect(QRect(a, b).normalized().adjusted(-2, -2, 2, 2));
  }
}
