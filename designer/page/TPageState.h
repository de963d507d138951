// A label page as its history keeps it: everything of the page, its items and its
// lines that an edit can change, apart from the windows that show them, so an
// undone step can put the page back as it was.
#pragma once

#include "labelPrintRec.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

struct TPageState {
  struct TItem {
    uint64_t Id = 0;  // the item's FId: the same item across steps
    QString Kind;     // "TCodeView", "TTextView" or "TPicView"
    QRectF Box;
    int Rotation = 0;
    int Number = 0;
    QString Name;
    QString Value;  // a barcode's value, a text's text
    int BarWidth = 0, CodeFontSize = 0;
    bool HaveCode = false;
    TBarcodeKeys Code;  // a barcode's symbology and its settings
    int FontSize = 0;
    TViewRec Style;  // a text's LineBreaks, Align, FitWidth, FontName, Bold, CallNumber
    QImage Picture;
    TOpenedPlace Opened;
    bool operator==(const TItem&) const = default;
  };
  struct TLine {
    std::array<QPointF, 2> Ends;
    TOpenedPlace Opened;
    bool operator==(const TLine&) const = default;
  };

  TLabelRec Page;  // the page's own fields; its item records are not kept
  std::vector<TItem> Items;  // in the page's order
  std::vector<TLine> Lines;

  bool operator==(const TPageState& Other) const;
  // Whether two records describe the same page: paper, label, row, gap, space,
  // corners, direction, resolution and placing across.
  static bool SamePage(const TLabelRec& A, const TLabelRec& B);
  // A text item's keys beyond its value and size, alone; and copied onto To.
  static TViewRec TextStyle(const TViewRec& Rec);
  static void PutTextStyle(TViewRec& To, const TViewRec& Style);
};
