#include "TPicView.h"

#include "MessageBox.h"
#include "PictureFile.h"
#include "TViewHost.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>
#include <stdexcept>

std::function<QString(QWidget*, const QString&)> TPicView::ChooseFile;

const QString TPicView::kFilter = QStringLiteral(
    "All (*.jpg *.jpeg *.bmp);;JPEG Image File (*.jpg);;JPEG Image File (*.jpeg);;Bitmaps (*.bmp)");

TPicView::TPicView(QWidget* Owner) : TViewBas(Owner) {
  FSizable = true;
  SetBox(QRectF(0, 0, 100, 100));
}

bool TPicView::ChoosePicture() {
  const QString file = ChooseFile ? ChooseFile(this, kFilter) : QFileDialog::getOpenFileName(this, QString(), QString(), kFilter);
  if (file.isEmpty()) return false;
  // The page outlives a picture item that takes itself off it.
  QPointer<QWidget> page = parentWidget();
  try {
    return LoadPicture(file);
  } catch (const std::exception& e) {
    ShowErrorBox(page, QString::fromStdString(e.what()));
    return false;
  }
}

void TPicView::DoubleClick() {
  TViewHost* host = Host();
  if (host) host->BeginEdit();
  ChoosePicture();
  if (host) host->EndEdit(QStringLiteral("更换图片"));
}

bool TPicView::LoadPicture(const QString& FileName) {
  const QString extension = QStringLiteral(".") + QFileInfo(FileName).suffix().toUpper();
  const bool jpeg = extension == QLatin1String(".JPG") || extension == QLatin1String(".JPEG");
  const bool bitmap = extension == QLatin1String(".BMP");
  if (jpeg || bitmap) {
    QImage picture;
    QString error;
    if (!ReadPictureFile(FileName, jpeg ? "jpeg" : "bmp", picture, error)) {
      QPointer<QWidget> page = parentWidget();
      // A bad file must not cost the user a picture already placed; an item that
      // has none is not left half-placed.
      if (FPicture.isNull()) RemoveFromPage();
      if (bitmap) throw std::runtime_error(error.toStdString());
      ShowErrorBox(page, error);
      return false;
    }
    // Made black and white once: doing it again at every paint would change nothing.
    // Kept at a bit a pixel: a picture of many megapixels costs an eighth of a byte
    // for each.
    Threshold(picture, picture);
    FPicture = picture.convertToFormat(QImage::Format_Mono, {qRgb(0, 0, 0), qRgb(255, 255, 255)}, Qt::ThresholdDither);
  }
  RepaintItem();
  return true;
}

void TPicView::PaintImage(QSize Size) {
  FImage = QImage(Size, QImage::Format_RGB32);
  FImage.fill(Qt::white);
  if (FPicture.isNull()) return;
  QPainter(&FImage).drawImage(FImage.rect(), FPicture);
}
