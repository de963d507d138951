// Draws the two pictures of the main window's palette, which the window holds as
// JPEG images: the barcode (243 x 211 pixels, a Code 128 of 1234567890 with its
// readable line, drawn by the renderer that shows what the printer prints) and
// the small sample photograph (140 x 80 pixels, a landscape painted here).
#include "TsplRenderer.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {

QImage Barcode() {
  // 243 x 211 dots; the 90 modules of the code at 2 dots are 180 dots wide, centred.
  const char* tspl =
      "SIZE 243 dot,211 dot\r\nCLS\r\n"
      "BARCODE 31,30,\"128\",120,1,0,2,2,\"1234567890\"\r\nPRINT 1\r\n";
  const std::vector<QImage> labels = TsplRenderer().Render(tspl, 12);
  if (labels.size() != 1) throw std::runtime_error("the renderer printed no label");
  return labels.front().copy(0, 0, 243, 211).convertToFormat(QImage::Format_Grayscale8);
}

// Hills under an evening sky, with a lake: enough colour and shading to read as a
// photograph at palette size.
QImage Photo() {
  QImage image(140, 80, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 50);
  sky.setColorAt(0, QColor(60, 110, 190));
  sky.setColorAt(1, QColor(250, 200, 140));
  p.fillRect(image.rect(), sky);
  QRadialGradient sun(98, 34, 16);
  sun.setColorAt(0, QColor(255, 250, 220));
  sun.setColorAt(0.45, QColor(255, 220, 120));
  sun.setColorAt(1, QColor(255, 200, 120, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(sun);
  p.drawEllipse(QPointF(98, 34), 16, 16);
  const auto hill = [&](QPointF from, QPointF top, QPointF to, QColor near, QColor far) {
    QPainterPath path(from);
    path.quadTo(top, to);
    path.lineTo(to.x(), 80);
    path.lineTo(from.x(), 80);
    path.closeSubpath();
    QLinearGradient shade(0, top.y(), 0, 80);
    shade.setColorAt(0, far);
    shade.setColorAt(1, near);
    p.setBrush(shade);
    p.drawPath(path);
  };
  hill({-20, 60}, {40, 10}, {100, 58}, QColor(40, 80, 50), QColor(90, 130, 90));
  hill({50, 62}, {110, 22}, {170, 56}, QColor(30, 70, 40), QColor(70, 120, 80));
  QLinearGradient water(0, 62, 0, 80);
  water.setColorAt(0, QColor(120, 150, 190));
  water.setColorAt(1, QColor(40, 70, 120));
  p.setBrush(water);
  p.drawRect(QRectF(0, 62, 140, 18));
  p.setPen(QPen(QColor(255, 230, 170, 160), 1));
  for (int y = 65; y < 78; y += 4) p.drawLine(QPointF(88, y), QPointF(108, y));
  p.end();
  return image;
}

void Write(const QImage& image, const char* file) {
  QImageWriter writer(QString::fromLocal8Bit(file), "jpeg");
  writer.setQuality(90);
  if (!writer.write(image)) throw std::runtime_error(file + (": " + writer.errorString().toStdString()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_palette_jpg BARCODE.jpg PHOTO.jpg\n");
    return 2;
  }
  // The JPEG writer is a plugin; the application object finds the plugins.
  QCoreApplication app(argc, argv);
  try {
    Write(Barcode(), argv[1]);
    Write(Photo(), argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_palette_jpg: %s\n", e.what());
    return 1;
  }
  return 0;
}
