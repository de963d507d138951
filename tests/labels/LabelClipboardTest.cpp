#include "LabelClipboard.h"

#include <QDataStream>
#include <QIODevice>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// A copy of each kind: a barcode, a Codabar and a QR code with their settings, a
// text turned a quarter, a picture, and a line drawn right to left, from a 200 dpi
// page.
TLabelClipboard Copy() {
  TLabelClipboard copy;
  copy.PDotMM = 8;
  TClipboardItem code;
  code.Box = QRectF(5.01207729468599, 4.23, 25.25, 10);
  code.Name = QStringLiteral("Cod1-"), code.Kind = QStringLiteral("TCodeView"), code.Value = QStringLiteral("B0001");
  code.BarWidth = 3, code.HaveCode = true;
  TClipboardItem text;
  text.Box = QRectF(2, 16.5, 9.75, 3.1);
  text.Rotation = 90;
  text.Name = QStringLiteral("书名"), text.Kind = QStringLiteral("TTextView"), text.Value = QStringLiteral("图书馆藏书");
  text.FontSize = 12;
  TClipboardItem picture;
  picture.Box = QRectF(20, 2, 10, 8);
  picture.Name = QStringLiteral("校徽"), picture.Kind = QStringLiteral("TPicView");
  picture.Picture = QImage(40, 32, QImage::Format_RGB32);
  picture.Picture.fill(Qt::white);
  picture.Picture.setPixel(3, 4, qRgb(0, 0, 0));
  TClipboardItem codabar = code;
  codabar.Name = QStringLiteral("条码"), codabar.Value = QStringLiteral("A31234000012345B");
  codabar.Code.CodeType = "CODA", codabar.Code.WideRatio = 300;
  TClipboardItem qr = code;
  qr.Name = QStringLiteral("链接"), qr.Value = QStringLiteral("https://opac.example/书"), qr.HaveCode = false;
  qr.Code.CodeType = "QR", qr.Code.QrLevel = "H";
  copy.Items = {code, codabar, qr, text, picture};
  copy.Lines = {{QPointF(30.5, 20), QPointF(2.25, 20)}};
  return copy;
}

// Bytes as QDataStream writes them, built by Write.
QByteArray Stream(const std::function<void(QDataStream&)>& Write) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_0);
  Write(out);
  return bytes;
}

constexpr quint32 kSymbologyMagic = 0x54574333, kMagic = 0x54574332, kFirstMagic = 0x54574331;

// One barcode item of a "TWC3" copy with the given symbology settings.
QByteArray Barcode(const QString& CodeType, const QString& Level) {
  return Stream([&](QDataStream& out) {
    out << kSymbologyMagic << qint32(12) << quint32(1) << QRectF(0, 0, 1, 1) << qint32(0) << QString()
        << QStringLiteral("TCodeView") << QStringLiteral("1") << qint32(2) << qint32(4) << false << CodeType
        << qint32(250) << false << Level << quint32(0);
  });
}
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN(), kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

TEST(LabelClipboard, ACopyReadsBackAsItWasWritten) {
  const TLabelClipboard copy = Copy();
  const std::optional<TLabelClipboard> back = ReadLabelClipboard(LabelClipboardBytes(copy));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, copy);
  // Lines alone, or items alone, are a copy too.
  TLabelClipboard lines;
  lines.Lines = copy.Lines;
  EXPECT_EQ(ReadLabelClipboard(LabelClipboardBytes(lines)), lines);
}

// The first tagwright's copies ("TWC1") say no resolution: read as not saying.
// A text's style travels with it, as a barcode's symbology does; a copy with
// neither is written in the format every tagwright reads.
TEST(LabelClipboard, ATextsStyleTravelsOnlyWhenItHasOne) {
  TLabelClipboard copy = Copy();
  EXPECT_TRUE(LabelClipboardBytes(copy).startsWith(QByteArray("TWC3")));
  for (TClipboardItem& item : copy.Items) item.Code = {};
  EXPECT_TRUE(LabelClipboardBytes(copy).startsWith(QByteArray("TWC2")));
  TClipboardItem& text = copy.Items[3];
  text.Value = QStringLiteral("I247.5\n123"), text.LineBreaks = text.FitWidth = text.Bold = true;
  text.Align = QStringLiteral("C"), text.FontName = QStringLiteral("黑体"), text.CallNumber = QStringLiteral("RE:[^/]+");
  const QByteArray bytes = LabelClipboardBytes(copy);
  EXPECT_TRUE(bytes.startsWith(QByteArray("TWC3")));
  EXPECT_EQ(ReadLabelClipboard(bytes), copy);
  // Cut inside the style: refused.
  EXPECT_EQ(ReadLabelClipboard(bytes.left(bytes.indexOf(QByteArray("\0R\0E\0:", 6)) + 4)), std::nullopt);
}

TEST(LabelClipboard, ACopyOfTheFirstFormatSaysNoResolution) {
  const QByteArray bytes = Stream([](QDataStream& out) {
    out << kFirstMagic << quint32(1) << QRectF(1, 2, 3, 4) << qint32(0) << QStringLiteral("Txt1-")
        << QStringLiteral("TTextView") << QStringLiteral("abc") << qint32(9) << quint32(0);
  });
  const std::optional<TLabelClipboard> copy = ReadLabelClipboard(bytes);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->PDotMM, 0);
  ASSERT_EQ(copy->Items.size(), 1u);
  EXPECT_EQ(copy->Items[0].Value, QStringLiteral("abc"));
  EXPECT_EQ(copy->Items[0].FontSize, 9);
}

// Copies of the format before symbologies ("TWC2") are Code 128 barcodes.
TEST(LabelClipboard, ACopyWithoutSymbologiesHoldsCode128) {
  const QByteArray bytes = Stream([](QDataStream& out) {
    out << kMagic << qint32(8) << quint32(1) << QRectF(1, 2, 3, 4) << qint32(0) << QStringLiteral("Cod1-")
        << QStringLiteral("TCodeView") << QStringLiteral("B1") << qint32(3) << qint32(4) << true << quint32(0);
  });
  const std::optional<TLabelClipboard> copy = ReadLabelClipboard(bytes);
  ASSERT_TRUE(copy.has_value());
  ASSERT_EQ(copy->Items.size(), 1u);
  EXPECT_EQ(copy->Items[0].BarWidth, 3);
  EXPECT_EQ(copy->Items[0].Code, TBarcodeKeys{});
  // The same item in the newer format, known settings, is taken.
  EXPECT_TRUE(ReadLabelClipboard(Barcode(QStringLiteral("ean13"), QString())).has_value());
}

// Anything may come under our type; what is not a copy of ours is refused whole.
TEST(LabelClipboard, WhatIsNoCopyOfOursIsRefused) {
  struct Case {
    const char* What;
    QByteArray Bytes;
  } cases[] = {
      {"nothing", QByteArray()},
      {"a text", QByteArray("1234567890")},
      {"another magic", Stream([](QDataStream& out) { out << quint32(0x12345678) << qint32(12) << quint32(0); })},
      {"an empty copy", Stream([](QDataStream& out) { out << kMagic << qint32(12) << quint32(0) << quint32(0); })},
      {"more items than a template holds",
       Stream([](QDataStream& out) { out << kMagic << qint32(12) << quint32(kMaxClipboardItems + 1); })},
      {"more lines than a template holds",
       Stream([](QDataStream& out) { out << kMagic << qint32(12) << quint32(0) << quint32(kMaxClipboardLines + 1); })},
      {"an item of a kind we do not know", Stream([](QDataStream& out) {
         out << kMagic << qint32(12) << quint32(1) << QRectF(0, 0, 1, 1) << qint32(0) << QString()
             << QStringLiteral("TLineImage") << quint32(0);
       })},
      {"a box that is no number", Stream([](QDataStream& out) {
         out << kMagic << qint32(12) << quint32(1) << QRectF(kNaN, 0, 1, 1) << qint32(0) << QString()
             << QStringLiteral("TTextView") << QStringLiteral("a") << qint32(8) << quint32(0);
       })},
      {"a line to infinity", Stream([](QDataStream& out) {
         out << kMagic << qint32(12) << quint32(0) << quint32(1) << QPointF(0, 0) << QPointF(kInfinity, 0);
       })},
      {"a text said to be 2 GB long", Stream([](QDataStream& out) {
         out << kMagic << qint32(12) << quint32(1) << QRectF(0, 0, 1, 1) << qint32(0) << quint32(0x7FFFFFFE);
       })},
      {"a text of an odd number of bytes", Stream([](QDataStream& out) {
         out << kMagic << qint32(12) << quint32(1) << QRectF(0, 0, 1, 1) << qint32(0) << quint32(3);
         out.writeRawData("abc", 3);
       })},
      {"a symbology we do not know", Barcode(QStringLiteral("PDF417"), QString())},
      {"a symbology with a line break", Barcode(QStringLiteral("QR\r\n[LabelRec]"), QString())},
      {"a QR level we do not know", Barcode(QStringLiteral("QR"), QStringLiteral("X"))},
      {"a picture that is no picture", Stream([](QDataStream& out) {
         out << kMagic << qint32(12) << quint32(1) << QRectF(0, 0, 1, 1) << qint32(0) << QString()
             << QStringLiteral("TPicView");
         out.writeRawData("\x89PNG garbage", 11);
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_FALSE(ReadLabelClipboard(c.Bytes).has_value());
  }
  // A copy cut short anywhere is refused.
  const QByteArray whole = LabelClipboardBytes(Copy());
  for (qsizetype n = 0; n < whole.size(); ++n)
    ASSERT_FALSE(ReadLabelClipboard(whole.left(n)).has_value()) << "cut at " << n << " of " << whole.size();
}
