/*
 * Serialises a TLabelClipboard with QDataStream in the Qt 6.0 format: a magic, the page's dots per
 * millimetre, an item count, each item's box, rotation, name and kind followed by fields that
 * depend on the kind, then a line count and each line's two ends. The writer picks the extended
 * magic when any item needs it. The reader uses the magic to decide whether the resolution and the
 * extras follow. Reading stops at the first fault and yields nothing, so a caller never receives a
 * partly read copy.
 */
#include "LabelClipboard.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <cmath>

namespace {

// "TWC2" says the page's resolution after the magic; "TWC1", as the first
// tagwright wrote it, does not. "TWC3" adds a barcode's symbology and its
// settings, and a text's style after its size; a copy that uses neither is still
// written as "TWC2", which every tagwright reads.
constexpr quint32 kMagicExtended = 0x54574333;
constexpr quint32 kMagic = 0x54574332;
constexpr quint32 kMagicWithoutResolution = 0x54574331;

const QString kCode = QStringLiteral("TCodeView");
const QString kText = QStringLiteral("TTextView");
const QString kPicture = QStringLiteral("TPicView");

// Non-finite coordinates are refused, so a NaN or infinite box or line end never reaches the page.
bool Finite(QPointF P) { return std::isfinite(P.x()) && std::isfinite(P.y()); }

bool Finite(const QRectF& R) { return Finite(R.topLeft()) && std::isfinite(R.width()) && std::isfinite(R.height()); }

// True when any text key beyond value and size is set; such an item can only travel in the
// extended form.
bool Styled(const TClipboardItem& Item) {
  return Item.LineBreaks || Item.FitWidth || Item.Bold || !Item.Align.isEmpty() || !Item.FontName.isEmpty() ||
         !Item.CallNumber.isEmpty();
}

// A picture never needs the extended form; a barcode needs it only when its keys differ from a
// default TBarcodeKeys.
bool Extended(const TClipboardItem& Item) {
  if (Item.Kind == kText) return Styled(Item);
  return Item.Kind == kCode && !(Item.Code == TBarcodeKeys{});
}

// The symbology is written into a template as it stands, so only those this
// version knows are taken; the ratio is checked where it is drawn and printed.
bool ReadCodeKeys(QDataStream& In, TBarcodeKeys& Code) {
  QString type, level;
  qint32 ratio = 0;
  In >> type >> ratio >> Code.CheckDigit >> level;
  Code.CodeType = type.toStdString(), Code.WideRatio = ratio, Code.QrLevel = level.toStdString();
  // The level may be empty or one of the four letters: "Q" passes, while "q" or "MM" refuses the
  // whole copy.
  const bool knownLevel = level.isEmpty() || (level.size() == 1 && QStringLiteral("LMQH").contains(level));
  return TSymbology::Find(Code.CodeType) && knownLevel;
}

// The reads here follow the write order in LabelClipboardBytes field for field, so any change to
// one must be made to the other. A short stream shows up as a status other than Ok, which is
// checked once at the end.
bool ReadItem(QDataStream& In, TClipboardItem& Item, bool Extension) {
  qint32 rotation = 0;
  In >> Item.Box >> rotation >> Item.Name >> Item.Kind;
  Item.Rotation = rotation;
  if (Item.Kind == kCode) {
    qint32 bars = 0, size = 0;
    In >> Item.Value >> bars >> size >> Item.HaveCode;
    Item.BarWidth = bars, Item.CodeFontSize = size;
    if (Extension && !ReadCodeKeys(In, Item.Code)) return false;
  } else if (Item.Kind == kText) {
    qint32 size = 0;
    In >> Item.Value >> size;
    Item.FontSize = size;
    if (Extension) In >> Item.LineBreaks >> Item.FitWidth >> Item.Bold >> Item.Align >> Item.FontName >> Item.CallNumber;
  } else if (Item.Kind == kPicture) {
    In >> Item.Picture;
  } else {
    return false;
  }
  return In.status() == QDataStream::Ok && Finite(Item.Box);
}

}  // namespace

QByteArray LabelClipboardBytes(const TLabelClipboard& Copy) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_0);
  const bool extended = std::any_of(Copy.Items.begin(), Copy.Items.end(), Extended);
  out << (extended ? kMagicExtended : kMagic) << qint32(Copy.PDotMM) << static_cast<quint32>(Copy.Items.size());
  for (const TClipboardItem& item : Copy.Items) {
    out << item.Box << qint32(item.Rotation) << item.Name << item.Kind;
    if (item.Kind == kCode) {
      out << item.Value << qint32(item.BarWidth) << qint32(item.CodeFontSize) << item.HaveCode;
      // Once the copy is extended, every barcode and text item writes its extras, even one that
      // needs none, because the reader decides from the magic alone whether they follow.
      if (extended)
        out << QString::fromStdString(item.Code.CodeType) << qint32(item.Code.WideRatio) << item.Code.CheckDigit
            << QString::fromStdString(item.Code.QrLevel);
    } else if (item.Kind == kText) {
      out << item.Value << qint32(item.FontSize);
      if (extended)
        out << item.LineBreaks << item.FitWidth << item.Bold << item.Align << item.FontName << item.CallNumber;
    }
    else if (item.Kind == kPicture) out << item.Picture;
  }
  // The lines follow all the items, so the reader can only reach them after every item has been
  // read.
  out << static_cast<quint32>(Copy.Lines.size());
  for (const auto& ends : Copy.Lines) out << ends[0] << ends[1];
  return bytes;
}

std::optional<TLabelClipboard> ReadLabelClipboard(const QByteArray& Bytes) {
  QDataStream in(Bytes);
  in.setVersion(QDataStream::Qt_6_0);
  TLabelClipboard copy;
  quint32 magic = 0, count = 0;
  in >> magic;
  if (magic == kMagic || magic == kMagicExtended) {
    qint32 dots = 0;
    in >> dots;
    copy.PDotMM = dots;
  } else if (magic != kMagicWithoutResolution) {
    return std::nullopt;
  }
  in >> count;
  // The count is checked before resize, so a forged count cannot force a huge allocation.
  if (in.status() != QDataStream::Ok || count > kMaxClipboardItems) return std::nullopt;
  copy.Items.resize(count);
  for (TClipboardItem& item : copy.Items)
    if (!ReadItem(in, item, magic == kMagicExtended)) return std::nullopt;
  quint32 lines = 0;
  in >> lines;
  if (in.status() != QDataStream::Ok || lines > kMaxClipboardLines) return std::nullopt;
  copy.Lines.resize(lines);
  for (auto& ends : copy.Lines) {
    in >> ends[0] >> ends[1];
    if (in.status() != QDataStream::Ok || !Finite(ends[0]) || !Finite(ends[1])) return std::nullopt;
  }
  // A copy with neither items nor lines is refused, just like foreign bytes.
  if (copy.Items.empty() && copy.Lines.empty()) return std::nullopt;
  return copy;
}
