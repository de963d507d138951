// A label page's selection: the items and lines it holds, in the order they were
// selected, and what acts on all of them at once: the arrow keys, deleting,
// turning, lining up, spacing evenly, sizing alike, placing in millimetres, and a
// drag that snaps. The arithmetic is LabelGeometry's; each change is one step of
// the page's history.
#pragma once

#include "LabelGeometry.h"

#include <QList>
#include <QPointer>
#include <QRectF>

#include <array>
#include <optional>
#include <utility>
#include <vector>

class TLineImage;
class TMyPage;
class TViewBas;

class TPageSelection {
 public:
  explicit TPageSelection(TMyPage& Page) : FPage(Page) {}

  // ---- What is selected
  QList<TViewBas*> Items() const;
  std::vector<TLineImage*> Lines() const;
  bool Empty() const { return Items().isEmpty() && Lines().empty(); }
  bool Contains(const TViewBas* Item) const;
  bool Contains(const TLineImage* Line) const;
  // Item or Line alone; with Toggle, added or taken out again.
  void Select(TViewBas* Item, bool Toggle);
  void SelectLine(TLineImage* Line, bool Toggle);
  void SelectAll();
  void Clear();
  // Made part of the selection as they are made (a paste), without a word.
  void Add(TViewBas* Item);
  void Add(TLineImage* Line) { FLines.push_back(Line); }
  // Forgets Line, which goes.
  void Forget(const TLineImage* Line);
  // After the page was put back: items that went are forgotten, and the lines,
  // which are made anew.
  void Prune();
  // What it covers on the page, in pixels of the page as laid out.
  QRectF Rect() const;

  // ---- What acts on it, each one step of the history
  // By page pixels, as one step "移动"; presses of the keys one after another make one.
  void Nudge(QPointF By);
  void Delete();
  void Rotate();
  void Align(TAlign How);
  // Three or more, with the same gap between each two, across or down.
  void Distribute(Qt::Orientation Along);
  // As wide (or high) as the first selected: items whose size is theirs to choose.
  void SameSize(Qt::Orientation Along);

  // What 位置和大小 shows: one item's box as saved (a barcode as wide as its bars),
  // or as it is drawn when it is turned; one line's span; else the bounds of all.
  // Width and Height say whether that side is the user's to size.
  struct TPlace {
    QRectF Shown;
    bool Width = false, Height = false;
    int Rotation = 0;  // of the one item shown turned
  };
  TPlace Place() const;
  // Placed and sized in millimetres, only the values given: the side of Place's
  // Shown that each names (a line's length along its own axis). Several: the
  // whole selection moved so its bounds start at Left, Top.
  void PlaceAt(std::optional<double> Left, std::optional<double> Top, std::optional<double> Width,
               std::optional<double> Height);

  // ---- A drag of the whole selection: By from where it started, snapped to the
  // grid and to the other items' and the label's edges and centres.
  void StartDrag();
  bool Dragging() const { return FDragged.has_value(); }
  void DragBy(QPointF By);
  void EndDrag();

 private:
  void MoveItem(TViewBas* Item, QPointF By);
  void MoveLine(TLineImage* Line, QPointF By);
  void PlaceOneItem(TViewBas* Item, const TPlace& Place, QPointF By, std::optional<double> Left,
                    std::optional<double> Top, std::optional<double> Width, std::optional<double> Height);
  void PlaceOneLine(TLineImage* Line, const TPlace& Place, QPointF By, std::optional<double> Width,
                    std::optional<double> Height);
  // What a drag may snap to now, those being dragged left out.
  TSnapTargets Targets() const;

  TMyPage& FPage;
  std::vector<QPointer<TViewBas>> FItems;
  std::vector<TLineImage*> FLines;
  // The selection being dragged: where each item and line was at the start.
  struct TDragged {
    std::vector<std::pair<QPointer<TViewBas>, QRectF>> Items;
    std::vector<std::pair<TLineImage*, std::array<QPointF, 2>>> Lines;
    QRectF Bounds;
  };
  std::optional<TDragged> FDragged;
};
