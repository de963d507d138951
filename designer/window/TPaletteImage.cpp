/*
 * Paints the picture scaled into the widget, proportions kept, and centred by splitting the spare
 * space evenly on both sides.
 */
#include "TPaletteImage.h"

#include <QPainter>

TPaletteImage::TPaletteImage(const QString& Name, const QString& Resource, QWidget* Parent)
    : QWidget(Parent), FPicture(Resource) {
  setObjectName(Name);
}

void TPaletteImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // A 100×50 picture in a 60×60 widget is drawn 60×30 at y 15.
  const QSize size = FPicture.size().scaled(this->size(), Qt::KeepAspectRatio);
  painter.drawPixmap(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size), FPicture);
}
