/*
 * Keeps which of the page's items and lines are selected, and does what acts on them together:
 * moving, deleting, turning, aligning, spacing, sizing, placing from typed values and dragging
 * with snaps. Items are held as QPointer and lines as raw pointers; Items and Lines hand out only
 * those the page still has, and the actions work on those lists. The commands run between the
 * page's BeginEdit and EndEdit, so each becomes one step of its history. A drag records the boxes
 * and ends it started from (StartDrag), moves from them on each DragBy and lets go with EndDrag.
 */
#include "TPageSelection.h"

#include "TCodeView.h"
#include "TLineImage.h"
#include "TMyPage.h"
#include "TViewBas.h"

#include <algorithm>

// ---- What is selected

QList<TViewBas*> TPageSelection::Items() const {
  QList<TViewBas*> items;
  for (const QPointer<TViewBas>& item : FItems)
    if (item && item->parentWidget() == &FPage) items.append(item.data());
  return items;
}

std::vector<TLineImage*> TPageSelection::Lines() const {
  std::vector<TLineImage*> lines;
  for (TLineImage* line : FLines)
    if (std::any_of(FPage.FLines.begin(), FPage.FLines.end(), [line](const auto& l) { return l.get() == line; }))
      lines.push_back(line);
  return lines;
}

bool TPageSelection::Contains(const TViewBas* Item) const {
  return std::any_of(FItems.begin(), FItems.end(), [Item](const QPointer<TViewBas>& s) { return s == Item; });
}

bool TPageSelection::Contains(const TLineImage* Line) const {
  // The list itself: a line that goes is forgotten as it goes (Forget, Prune), and
  // the page asks this of every line it paints.
  return std::find(FLines.begin(), FLines.end(), Line) != FLines.end();
}

void TPageSelection::Select(TViewBas* Item, bool Toggle) {
  if (!Toggle) {
    Clear();
  } else if (Contains(Item)) {
    std::erase_if(FItems, [Item](const QPointer<TViewBas>& s) { return s == Item || s.isNull(); });
    Item->update();
    emit FPage.SelectionChanged();
    return;
  }
  FItems.emplace_back(Item);
  Item->update();
  emit FPage.SelectionChanged();
}

void TPageSelection::SelectLine(TLineImage* Line, bool Toggle) {
  if (!Toggle) Clear();
  // After a Clear the line cannot be found, so without Toggle it is always added: it alone is
  // selected. A line that is added becomes the page's current line.
  const auto at = std::find(FLines.begin(), FLines.end(), Line);
  if (Toggle && at != FLines.end()) {
    FLines.erase(at);
    if (FPage.FCurLine == Line) FPage.FCurLine = nullptr;
  } else {
    FLines.push_back(Line);
    FPage.FCurLine = Line;
  }
  FPage.update();
  emit FPage.SelectionChanged();
}

void TPageSelection::SelectAll() {
  Clear();
  for (TViewBas* item : FPage.Items()) {
    FItems.emplace_back(item);
    item->update();
  }
  for (const auto& line : FPage.FLines) FLines.push_back(line.get());
  FPage.update();
  emit FPage.SelectionChanged();
}

void TPageSelection::Clear() {
  // Each item repaints to lose its selected look; lines are painted by the page, hence the page's
  // update.
  for (TViewBas* item : Items()) item->update();
  FItems.clear();
  FLines.clear();
  FPage.FCurLine = nullptr;
  FPage.update();
  emit FPage.SelectionChanged();
}

// Neither repaints nor emits: Paste adds its new items this way and emits SelectionChanged once
// itself.
void TPageSelection::Add(TViewBas* Item) { FItems.emplace_back(Item); }

void TPageSelection::Forget(const TLineImage* Line) { std::erase(FLines, Line); }

void TPageSelection::Prune() {
  // Every line goes: Restore clears the page's lines and makes new ones, so old pointers would
  // point at nothing.
  FLines.clear();
  std::erase_if(FItems, [this](const QPointer<TViewBas>& item) { return !item || item->parentWidget() != &FPage; });
}

QRectF TPageSelection::Rect() const {
  QRectF bounds;
  // An empty selection gives a null rect, which Align takes as nothing to do.
  for (TViewBas* item : Items()) bounds = bounds.isNull() ? item->Footprint() : bounds.united(item->Footprint());
  for (TLineImage* line : Lines()) {
    const QRectF spans = LineSpan(line->FPoints[0], line->FPoints[1]);
    bounds = bounds.isNull() ? spans : bounds.united(spans);
  }
  return bounds;
}

// ---- What acts on it

void TPageSelection::MoveItem(TViewBas* Item, QPointF By) { Item->MoveBox(Item->Box().topLeft() + By); }

void TPageSelection::MoveLine(TLineImage* Line, QPointF By) {
  Line->SetPoint(0, Line->FPoints[0] + By);
  // Both ends by the same offset, so the line keeps its length and slant.
  Line->SetPoint(1, Line->FPoints[1] + By);
  FPage.update();
}

void TPageSelection::Nudge(QPointF By) {
  FPage.BeginEdit();
  for (TViewBas* item : Items()) MoveItem(item, By);
  for (TLineImage* line : Lines()) MoveLine(line, By);
  // Each press of the keys goes into the step before it, while it is the last.
  constexpr int kNudges = 1;
  FPage.EndEdit(QStringLiteral("移动"), kNudges);
}

void TPageSelection::Delete() {
  const QList<TViewBas*> items = Items();
  const std::vector<TLineImage*> lines = Lines();
  if (items.isEmpty() && lines.empty()) return;
  FPage.BeginEdit();
  // The lists are emptied first, so no entry points at an item or line while it is being removed.
  FItems.clear();
  FLines.clear();
  for (TViewBas* item : items) item->RemoveFromPage();
  for (TLineImage* line : lines) FPage.RemoveLine(line);
  FPage.FLineMode = TMyPage::lmNone;
  FPage.update();
  // Deleting only lines is a step named apart from one that deletes items.
  FPage.EndEdit(items.isEmpty() ? QStringLiteral("删除线条") : QStringLiteral("删除"));
  emit FPage.SelectionChanged();
}

void TPageSelection::Rotate() {
  FPage.BeginEdit();
  for (TViewBas* item : Items()) {
    // Quarter turns, kept under 360: 270 turns to 0.
    item->FRotation = (item->FRotation + 90) % 360;
    item->SetBox(item->Box());
    item->update();
  }
  FPage.update();
  FPage.EndEdit(QStringLiteral("旋转"));
}

void TPageSelection::Align(TAlign How) {
  if (Rect().isNull()) return;
  const QList<TViewBas*> items = Items();
  const std::vector<TLineImage*> lines = Lines();
  std::vector<QRectF> spans;
  for (TViewBas* item : items) spans.push_back(item->Footprint());
  for (TLineImage* line : lines) spans.push_back(LineSpan(line->FPoints[0], line->FPoints[1]));
  // One move per span in the same order, items first and lines after: with two items and one line,
  // the line's move is moves[2].
  const std::vector<QPointF> moves = AlignMoves(spans, How);
  FPage.BeginEdit();
  for (qsizetype i = 0; i < items.size(); ++i) MoveItem(items[i], moves[static_cast<size_t>(i)]);
  for (size_t j = 0; j < lines.size(); ++j) MoveLine(lines[j], moves[static_cast<size_t>(items.size()) + j]);
  FPage.EndEdit(QStringLiteral("对齐"));
}

void TPageSelection::Distribute(Qt::Orientation Along) {
  const QList<TViewBas*> items = Items();
  const std::vector<TLineImage*> lines = Lines();
  std::vector<QRectF> spans;
  for (TViewBas* item : items) spans.push_back(item->Footprint());
  for (TLineImage* line : lines) spans.push_back(LineSpan(line->FPoints[0], line->FPoints[1]));
  // With two or fewer there is nothing between the ends to space out.
  if (spans.size() < 3) return;
  const std::vector<QPointF> moves = DistributeMoves(spans, Along);
  FPage.BeginEdit();
  // The first and the last stay where they are.
  for (qsizetype i = 0; i < items.size(); ++i)
    if (const QPointF by = moves[static_cast<size_t>(i)]; !by.isNull()) MoveItem(items[i], by);
  for (size_t j = 0; j < lines.size(); ++j)
    if (const QPointF by = moves[static_cast<size_t>(items.size()) + j]; !by.isNull()) MoveLine(lines[j], by);
  FPage.EndEdit(QStringLiteral("分布"));
}

void TPageSelection::SameSize(Qt::Orientation Along) {
  const QList<TViewBas*> items = Items();
  if (items.size() < 2) return;
  const bool across = Along == Qt::Horizontal;
  // The first item in selection order keeps its size and gives it to the others.
  const QRectF first = items.front()->Footprint();
  const double size = across ? first.width() : first.height();
  FPage.BeginEdit();
  for (qsizetype i = 1; i < items.size(); ++i) {
    TViewBas* item = items[i];
    // The side of the box that lies across (or down) once the item is turned; a
    // text's size and a barcode's width are theirs, not the user's.
    const bool width = WidthLiesAlong(item->FRotation, Along);
    // Skipped: an item that cannot be sized, and a barcode whose box width would take the size.
    if (!item->FSizable || (width && qobject_cast<TCodeView*>(item))) continue;
    const QRectF box = item->Box();
    item->SetBox(QRectF(box.topLeft(), width ? QSizeF(size, box.height()) : QSizeF(box.width(), size)));
  }
  FPage.EndEdit(across ? QStringLiteral("等宽") : QStringLiteral("等高"));
}

// ---- 位置和大小

TPageSelection::TPlace TPageSelection::Place() const {
  const QList<TViewBas*> items = Items();
  const std::vector<TLineImage*> lines = Lines();
  // Shown starts as the selection's bounds; only one item alone or one line alone gets sizes that
  // may be typed.
  TPlace place{Rect()};
  if (items.size() == 1 && lines.empty()) {
    const TViewBas* item = items.front();
    const bool barcode = qobject_cast<const TCodeView*>(item);
    // The sides of the box that lie across and down as it is drawn.
    const bool sideways = item->FRotation % 180 != 0;
    // A barcode's box width is never typed; its height is, when the item is sizable.
    const bool boxWidth = item->FSizable && !barcode, boxHeight = item->FSizable;
    // Turned a quarter, the box height lies across: a sizable text turned 90 takes its typed width
    // into its height.
    place.Width = sideways ? boxHeight : boxWidth;
    place.Height = sideways ? boxWidth : boxHeight;
    // A turned item shows its footprint, and Rotation set tells PlaceOneItem to place by that
    // footprint's corner.
    if (item->FRotation % 360 != 0) {
      place.Shown = item->Footprint();
      place.Rotation = item->FRotation;
    } else {
      place.Shown = item->Box();
      // A barcode is as wide as its bars print, whatever width its box was saved with.
      if (barcode) place.Shown.setWidth(item->ContentRect().width());
    }
  } else if (lines.size() == 1 && items.isEmpty()) {
    // A line takes the size of its longer axis; a square span counts as flat.
    place.Width = place.Shown.width() >= place.Shown.height();
    place.Height = !place.Width;
  }
  return place;
}

void TPageSelection::PlaceAt(std::optional<double> Left, std::optional<double> Top, std::optional<double> Width,
                             std::optional<double> Height) {
  const QList<TViewBas*> items = Items();
  const std::vector<TLineImage*> lines = Lines();
  const double scale = FPage.FScale;
  // No scale or nothing selected: no step is made.
  if (scale <= 0 || (items.isEmpty() && lines.empty())) return;
  const TPlace place = Place();
  // Only what was given moves: the other values stay exactly as they are.
  const QPointF by(Left ? *Left * scale - place.Shown.left() : 0, Top ? *Top * scale - place.Shown.top() : 0);
  FPage.BeginEdit();
  // By is in pixels from the shown corner: Left 10 mm at scale 8 with Shown.left 50 gives By.x 30.
  if (items.size() == 1 && lines.empty()) {
    PlaceOneItem(items.front(), place, by, Left, Top, Width, Height);
  } else if (lines.size() == 1 && items.isEmpty()) {
    PlaceOneLine(lines.front(), place, by, Width, Height);
  } else {
    // Several things move together by one offset, so their layout stays; no size is taken.
    for (TViewBas* item : items) MoveItem(item, by);
    for (TLineImage* line : lines) MoveLine(line, by);
  }
  FPage.EndEdit(QStringLiteral("位置和大小"));
}

void TPageSelection::PlaceOneItem(TViewBas* Item, const TPlace& Place, QPointF By, std::optional<double> Left,
                                  std::optional<double> Top, std::optional<double> Width,
                                  std::optional<double> Height) {
  const double scale = FPage.FScale;
  if ((Width && Place.Width) || (Height && Place.Height)) {
    // The box's side that lies across (or down) as drawn takes the size, less what
    // is drawn beyond the box (a barcode's readable line); the item stays where it
    // is drawn.
    const bool sideways = Item->FRotation % 180 != 0;
    const QRectF box = Item->Box(), before = Place.Shown;
    QSizeF size = box.size();
    const auto resize = [&](double Wanted, double ShownSide, bool BoxWidth) {
      double& side = BoxWidth ? size.rwidth() : size.rheight();
      // What lies beyond the box is kept: wanting 20 mm at scale 8 (160 px) on a barcode shown 130
      // wide with a box 100 wide gives 160 − 30 = 130; never under one pixel.
      side = std::max(1.0, Wanted * scale - (ShownSide - side));
    };
    if (Width && Place.Width) resize(*Width, before.width(), !sideways);
    if (Height && Place.Height) resize(*Height, before.height(), sideways);
    Item->SetBox(QRectF(box.topLeft(), size));
    // Resizing about the box's corner shifts a turned item's footprint; moving by the difference
    // puts its drawn corner back.
    if (Place.Rotation) MoveItem(Item, before.topLeft() - Item->Footprint().topLeft());
  }
  if (Place.Rotation) {
    MoveItem(Item, By);
    return;
  }
  // Unturned, the box's corner is what is typed: taken as it is.
  QRectF box = Item->Box();
  // A missing Left or Top leaves that side of the box where the resize left it.
  if (Left) box.moveLeft(*Left * scale);
  if (Top) box.moveTop(*Top * scale);
  Item->SetBox(box);
}

void TPageSelection::PlaceOneLine(TLineImage* Line, const TPlace& Place, QPointF By, std::optional<double> Width,
                                  std::optional<double> Height) {
  const bool flat = Place.Width;
  const std::optional<double> length = flat ? Width : Height;
  // The line keeps its axis and its direction; its first end goes to the corner.
  QPointF a = Line->FPoints[0] + By, b = Line->FPoints[1] + By;
  // No length, or one of zero or less, only moves the line by By.
  if (length && *length > 0) {
    const double along = *length * FPage.FScale;
    const double sign = flat ? (b.x() >= a.x() ? 1 : -1) : (b.y() >= a.y() ? 1 : -1);
    const QPointF low = flat ? (a.x() <= b.x() ? a : b) : (a.y() <= b.y() ? a : b);
    const QPointF high = flat ? QPointF(low.x() + along, low.y()) : QPointF(low.x(), low.y() + along);
    // The lower end stays and the other is set along the axis, the order of ends kept: flat
    // a=(100,5), b=(40,9), 10 mm at scale 8 gives low b, high (120,9), so a=(120,9), b=(40,9), and
    // the slant is gone.
    a = sign > 0 ? low : high;
    b = sign > 0 ? high : low;
  }
  Line->SetPoint(0, a);
  Line->SetPoint(1, b);
  FPage.update();
}

// ---- A drag

void TPageSelection::StartDrag() {
  TDragged dragged;
  // The starting boxes and ends are kept, so each DragBy moves by the whole offset from them and
  // snaps never add up.
  for (TViewBas* item : Items()) dragged.Items.emplace_back(item, item->Box());
  for (TLineImage* line : Lines()) dragged.Lines.emplace_back(line, line->FPoints);
  // The selection snaps as one rectangle, its bounds at the start.
  dragged.Bounds = Rect();
  FDragged = std::move(dragged);
}

TSnapTargets TPageSelection::Targets() const {
  // The grid step in pixels: FGridMm times the scale, or 0 when grid snapping is off or there is
  // no scale.
  const double grid = FPage.FSnapGrid && FPage.FScale > 0 ? FPage.FGridMm * FPage.FScale : 0;
  // Without item snapping, the target lists stay empty and only the grid counts.
  if (!FPage.FSnapItems) return {{}, {}, grid};
  std::vector<QRectF> others;
  for (TViewBas* item : FPage.Items()) {
    // What is being dragged is no target for itself.
    if (FDragged && std::any_of(FDragged->Items.begin(), FDragged->Items.end(),
                                [item](const auto& d) { return d.first == item; }))
      continue;
    others.push_back(item->Footprint());
  }
  return SnapTargets(QSizeF(FPage.FFitted), others, grid);
}

void TPageSelection::DragBy(QPointF By) {
  if (!FDragged) return;
  // Within six screen pixels, whatever the zoom.
  const TSnap snap = SnapMove(FDragged->Bounds.translated(By), Targets(), 6 / FPage.FZoom);
  By += snap.Move;
  // The overlay is refreshed only when a guide appears, moves or goes.
  if (FPage.FGuideX != snap.GuideX || FPage.FGuideY != snap.GuideY) {
    FPage.FGuideX = snap.GuideX, FPage.FGuideY = snap.GuideY;
    FPage.RefreshOverlay();
  }
  for (const auto& [item, box] : FDragged->Items)
    if (item) item->MoveBox(box.topLeft() + By);
  for (const auto& [line, ends] : FDragged->Lines) {
    line->SetPoint(0, ends[0] + By);
    line->SetPoint(1, ends[1] + By);
  }
  FPage.update();
}

void TPageSelection::EndDrag() {
  FDragged.reset();
  // The overlay is refreshed only when a guide was showing.
  if (!FPage.FGuideX && !FPage.FGuideY) return;
  FPage.FGuideX.reset(), FPage.FGuideY.reset();
  FPage.RefreshOverlay();
}
