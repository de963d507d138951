// The label page's selection on the clipboard, in its own format (LabelClipboard
// of labels/): copied in millimetres with the page's resolution, so another page
// of any label, scale or resolution takes it at its size; pasted as new items and
// lines, selected, as one step of the page's history.
#pragma once

#include <QByteArray>
#include <QPointF>
#include <QString>

#include <optional>

class TMyPage;

class TPageClipboard {
 public:
  // The selection of Page as the clipboard carries it.
  static QByteArray Copy(const TMyPage& Page);
  // Items and lines Copied adds to Page, selected, as one step named Text: their
  // bounds' corner at At (page pixels) when given, else Offset millimetres from
  // where they were copied. From a page of another resolution, barcodes keep their
  // real width to the nearest dot; what that changed is returned, said for the
  // user (empty when nothing did). None when Copied is none of ours.
  static std::optional<QString> Paste(TMyPage& Page, const QByteArray& Copied, const QString& Text,
                                      std::optional<QPointF> At, double Offset);
};
