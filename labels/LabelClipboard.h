// The designer's selection as it travels on the clipboard, between its own windows
// or from one tagwright to another: items and lines in millimetres, pictures with
// their bitmaps, and the resolution of the page they were copied from. Writer and
// reader side by side; anything may arrive under our type, so the reader takes it
// as outside input and refuses what is none of ours.
#pragma once

#include "labelPrintRec.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The clipboard's type for our copies.
inline constexpr char kLabelClipboardType[] = "application/x-tagwright-items";

// Past these a copy is none of ours: a template holds no more.
inline constexpr uint32_t kMaxClipboardItems = 10000;
inline constexpr uint32_t kMaxClipboardLines = 10000;

struct TClipboardItem {
  QRectF Box;  // millimetres: the corner it turns about, the unturned size
  int32_t Rotation = 0;
  QString Name;
  QString Kind;   // "TCodeView", "TTextView" or "TPicView"
  QString Value;  // a barcode's value, a text's text
  int32_t BarWidth = 2, CodeFontSize = 4, FontSize = 8;
  bool HaveCode = false;
  TBarcodeKeys Code;  // a barcode's symbology and its settings
  QImage Picture;
  // A text's keys beyond its value and size, as the template names them.
  bool LineBreaks = false, FitWidth = false, Bold = false;
  QString Align, FontName, CallNumber;
  bool operator==(const TClipboardItem&) const = default;
};

struct TLabelClipboard {
  // Dots per millimetre of the page copied from; 0 when the copy does not say
  // (one of an earlier tagwright).
  int32_t PDotMM = 0;
  std::vector<TClipboardItem> Items;
  std::vector<std::array<QPointF, 2>> Lines;  // the two ends, millimetres
  bool operator==(const TLabelClipboard&) const = default;
};

// The bytes put on the clipboard under kLabelClipboardType.
QByteArray LabelClipboardBytes(const TLabelClipboard& Copy);
// The copy those bytes hold; none for bytes that are no copy of ours (another
// magic, a kind we do not know, a count or number past reason, bytes cut short),
// and for a copy that holds nothing.
std::optional<TLabelClipboard> ReadLabelClipboard(const QByteArray& Bytes);
