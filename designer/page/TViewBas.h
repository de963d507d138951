// The common part of the label items (barcode, text, picture): a child window of
// the label page that shows a black-and-white preview of itself, moves (and,
// where sizable, resizes) with the mouse, renames and rotates from its context
// menu and is removed with the Delete key.
//
// An item has a box, which the template stores: its top-left corner is the point
// the item turns about, its size the unturned size, in pixels of the page as laid
// out (the page's zoom changes none of it). The item's window is not the box but
// what the item draws there, turned about that corner (counter-clockwise, as the
// printer turns it) and shown at the page's zoom: so a turned item is pressed,
// moved and framed where it is seen, and a barcode's readable line under its bars
// is part of it.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "TPageState.h"
#include "labelPrintRec.h"

#include <cstdint>

class QMenu;
class QPainter;
class TViewHost;
struct TLabelRec;

class TViewBas : public QWidget {
  Q_OBJECT

 public:
  explicit TViewBas(QWidget* Owner);
  ~TViewBas() override;

  // The name dialog "组件名称"; a confirmed name is taken as typed.
  void Rename();
  // A quarter turn more: 0, 90, 180, 270, 0, ...
  void Rotate();
  // Takes the item off the page at once; it is destroyed once the event being
  // handled has ended, so nothing touches it after it is gone.
  void RemoveFromPage();

  // Target's pixel (x, y) becomes white when Source's pixel there, as the packed
  // colour 65536 x blue + 256 x green + red, is at least 10066329 (0x999999),
  // black otherwise; over Source's whole area. Source and Target may be one image.
  static void Threshold(const QImage& Source, QImage& Target);

  // The largest an item may be on Page, and the farthest from it an item or line
  // of an opened template may lie: twice the page's longer side. Nothing of a
  // label is bigger, and a damaged template cannot make an item take the memory.
  static int MaxSide(QSizeF PageSize);

  // ---- The item as a value apart from its window: what the page's history keeps,
  // the clipboard carries and a save writes
  // "TCodeView", "TTextView" or "TPicView": its class, as the template names it.
  virtual QString Kind() const = 0;
  TPageState::TItem Values() const;
  // Takes Item's values, the box last (a text first takes its text).
  void TakeValues(const TPageState::TItem& Item);
  // A new item of Kind on Page; none for a kind that is no item's.
  static TViewBas* Make(const QString& Kind, QWidget* Page);
  // The record a save writes for the item, fitted first: its values, its box in
  // millimetres at Scale (as read where it was not moved), a picture's bitmap's
  // file name. Raises std::runtime_error for a picture whose name cannot be one.
  TViewRec Record(double Scale);

  // ---- Where the item lies, in pixels of the page as laid out
  const QRectF& Box() const { return FBox; }
  // Moves and sizes the box; the window follows what the item then draws.
  void SetBox(const QRectF& Box);
  void MoveBox(QPointF TopLeft) { SetBox(QRectF(TopLeft, FBox.size())); }
  // Brings the box to what the item shows where that is not the user's to choose
  // (a text to its text, a barcode's window to its bars), and the window with it.
  virtual void Fit() {}
  // What the item draws, unturned, from the box's corner: the box itself, or
  // more (a barcode's readable line).
  virtual QRectF ContentRect() const { return {QPointF(0, 0), FBox.size()}; }
  // Where the item lies on the page: ContentRect turned about the box's corner.
  QRectF Footprint() const;

  // The display image as the template saves it: unturned, black and white, one
  // pixel a page pixel. A text item sizes itself to its text first.
  QImage DisplayImage();
  // What the window shows: the display image turned, black and white, drawn at
  // up to the window's own size (a large item at a high zoom is drawn smaller and
  // shown enlarged). Drawn again only when what it shows changed (ImageKey, size,
  // turn): a page of many items is repainted at every step of a drag.
  QImage TurnedImage();

  bool FSizable = false;
  // The context menu "命名", "旋转": made when first asked for, as a page may hold
  // thousands of items.
  QMenu* ItemMenu();
  int FNumber = 0;
  // The display image, ContentRect-sized, black and white once painted. 32-bit
  // rather than 8-bit: Qt draws only onto 32-bit images.
  QImage FImage;
  QString FViewName;
  int FRotation = 0;
  // Where the item lay when its template was opened; saved as read while it
  // stays there.
  TOpenedPlace FOpened;
  // Who the item is for the page's history: kept when an edit is undone, so later
  // steps still find it.
  uint64_t FId;

 protected:
  // The values only an item of its kind has (a barcode's value and bars, a text's
  // text and size, a picture's bitmap), to and from Item.
  virtual void KindValues(TPageState::TItem& Item) const = 0;
  virtual void TakeKindValues(const TPageState::TItem& Item) = 0;
  // Draws the item's own content into FImage at Size, the size of ContentRect
  // or that enlarged.
  virtual void PaintImage(QSize Size) = 0;
  // What PaintImage draws depends on, besides the size: the same key, the same
  // picture. Called after Fit.
  virtual QString ImageKey() const = 0;
  // The double click's command: the item's property dialog.
  virtual void DoubleClick() = 0;
  // Which edges the mouse may size: a barcode's width follows its bars.
  virtual bool SizableAcross() const { return FSizable; }

  // The page's template record, when the parent is a label page.
  const TLabelRec* HostLabelRec() const;
  TViewHost* Host() const;
  // The page's size as laid out, and its zoom (1 without a page).
  QSizeF PageSize() const;
  double Zoom() const;
  // How far right of its box the item is shown: where it prints.
  double ShiftAcross() const;
  // Repaints the item, and the page where the item reaches past it.
  void RepaintItem();
  // Puts the window over what the item draws now.
  void Place();
  void DrawFocusFrame(QPainter& Painter);

  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;

 private:
  // The mouse gesture under way: moving the whole item or sizing one edge of its
  // box, the edges named as they lie before the item is turned.
  enum class TDrag { None, Move, Top, Bottom, Left, Right };
  TDrag FDrag = TDrag::None;
  bool FGroupDrag = false;  // the page moves its selection with this item
  bool FDragged = false;    // the mouse moved since the press
  QPointF FDragStart;  // the press, in page pixels
  QRectF FDragBox;     // the box at the press

  QRectF FBox;
  QMenu* FItemMenu = nullptr;
  QImage FShown;  // TurnedImage as last drawn
  QString FShownKey;

  QPointF CursorOnPage(const QMouseEvent* Event) const;
  // The point of the window, unturned, from the box's corner, in page pixels.
  QPointF InBox(QPoint InWindow) const;
  TDrag EdgeAt(QPointF InBox) const;
};
