#include "PictureFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>

namespace {

// A JPEG whose last scan is not followed by the end-of-image marker was cut
// short; the decoder would fill the missing part with grey and call it success.
// Thumbnails in the header carry their own markers, so only the last scan counts.
bool JpegComplete(const QByteArray& Data) {
  const qsizetype lastScan = Data.lastIndexOf(QByteArrayLiteral("\xFF\xDA"));
  const qsizetype end = Data.lastIndexOf(QByteArrayLiteral("\xFF\xD9"));
  return lastScan >= 0 && end > lastScan;
}

// A bitmap whose pixel rows end before the header says they do was cut short;
// the decoder would leave the rest blank and call it success. Run-length rows
// have no fixed length and are not checked.
bool BitmapComplete(const QByteArray& Data) {
  const auto u16 = [&](qsizetype at) {
    return at + 2 <= Data.size() ? quint32(uchar(Data[at])) | quint32(uchar(Data[at + 1])) << 8 : 0u;
  };
  const auto u32 = [&](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
  const quint32 infoSize = u32(14);
  qint64 width = 0, height = 0, bits = 0;
  quint32 compression = 0;
  if (infoSize == 12) {  // the old OS/2 header
    width = u16(18), height = u16(20), bits = u16(24);
  } else {
    width = static_cast<qint32>(u32(18)), height = qAbs(static_cast<qint64>(static_cast<qint32>(u32(22))));
    bits = u16(28), compression = u32(30);
  }
  if (compression != 0 && compression != 3 && compression != 6) return true;
  const qint64 row = (width * bits + 31) / 32 * 4;
  return static_cast<qint64>(u32(10)) + row * height <= Data.size();
}

}  // namespace

bool ReadPictureFile(const QString& FileName, const char* Format, QImage& Picture, QString& Error) {
  const bool jpeg = qstrcmp(Format, "jpeg") == 0;
  const QString name = QDir::toNativeSeparators(FileName);
  const auto fail = [&](const QString& why) {
    Error = QStringLiteral("无法读取图片文件“%1”：%2").arg(name, why);
    return false;
  };
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) return fail(file.exists() ? QStringLiteral("文件无法打开") : QStringLiteral("文件不存在"));
  if (file.size() > kMaxPictureFileBytes) return fail(QStringLiteral("文件太大"));
  // Read in pieces up to the bound: asking QFile for the bound at once allocates
  // all of it, 128 MB for every picture and barcode a template opens.
  QByteArray data;
  char piece[64 * 1024];
  for (qint64 n; data.size() <= kMaxPictureFileBytes && (n = file.read(piece, sizeof piece)) > 0;)
    data.append(piece, static_cast<qsizetype>(n));
  if (file.error() != QFileDevice::NoError) return fail(QStringLiteral("文件无法读出"));
  if (data.size() > kMaxPictureFileBytes) return fail(QStringLiteral("文件太大"));
  const QString kind = jpeg ? QStringLiteral("它不是有效的 JPEG 图片") : QStringLiteral("它不是有效的 BMP 位图");

  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, Format);
  // The extension decides the format; a file that is something else is refused.
  reader.setAutoDetectImageFormat(false);
  const QSize size = reader.size();
  if (size.isValid() && static_cast<qint64>(size.width()) * size.height() > kMaxPicturePixels)
    return fail(QStringLiteral("图片太大（%1 × %2 像素）").arg(size.width()).arg(size.height()));
  QImage image;
  if (!reader.read(&image)) return fail(kind);
  if (jpeg ? !JpegComplete(data) : !BitmapComplete(data)) return fail(QStringLiteral("图片文件不完整"));
  Picture = image.convertToFormat(QImage::Format_RGB32);
  return true;
}
