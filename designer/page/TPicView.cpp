#include "TPicView.h"

#include "MessageBox.h"
#include "PictureFile.h"
#include "TViewHost.h"
#include "folder/AtomicFile.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cstring>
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

void TPicView::WriteBitmap(const std::filesystem::path& File) {
  const QImage shown = DisplayImage();
  QImage bitmap(shown.size(), QImage::Format_Mono);
  bitmap.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  for (int y = 0; y < bitmap.height(); ++y) {
    // The whole line, the bytes past its right edge too: left as the memory held
    // them, the same picture would give a different file at every save.
    std::memset(bitmap.scanLine(y), 0, static_cast<size_t>(bitmap.bytesPerLine()));
    for (int x = 0; x < bitmap.width(); ++x)
      if (shown.pixel(x, y) != qRgb(0, 0, 0)) bitmap.setPixel(x, y, 1);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "bmp");
  if (!writer.write(bitmap))
    throw std::runtime_error("无法写入图片 " + File.string() + "：" + writer.errorString().toStdString());
  WriteFileAtomically(File, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

bool TPicView::IsFileName(const QString& Name) {
  if (Name == QLatin1String(".") || Name == QLatin1String("..")) return false;
  return std::none_of(Name.begin(), Name.end(), [](QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
           c.category() == QChar::Other_Control;
  });
}
