// The label page editor: one label of the template, enlarged to fill its parent,
// white, with square or rounded corners. Barcode, text and picture items are
// dropped on it from the main window's palette and are its child windows; lines
// are drawn on it with the mouse while line drawing is on. It holds the
// template's record, rebuilds itself from an opened template and saves itself as
// one. Every change to it is a step of its history (FUndo), which can be undone
// and redone; what reaches past the label's edge is drawn past it, marked.
#pragma once

#include "TLineImage.h"
#include "TPageState.h"
#include "TViewHost.h"
#include "labelPrintRec.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QMimeData;
class QUndoStack;
class TPageOverlay;
class TViewBas;

class TMyPage : public QWidget, public TViewHost {
  Q_OBJECT

 signals:
  // The mouse is over the page at At, in pixels of the page as laid out.
  void PointerMoved(QPointF At);
  // Ctrl and the wheel over the page: Steps up (in) or down (out) about At, a point
  // of the window.
  void ZoomAsked(int Steps, QPoint At);
  // What is selected changed, or where it lies.
  void SelectionChanged();

 public:
  // ---- Lifecycle
  // An empty page with no lines. The main window then runs PageSetup('N') or
  // LoadFromRecord; the page keeps itself centred in Parent.
  explicit TMyPage(QWidget* Parent);
  ~TMyPage() override;

  // ---- Operations
  // Sizes the page to its parent, 100 pixels smaller along the tighter side, and
  // sets FScale: the page as laid out, which every item's and line's pixels are
  // measured in. Shown at FZoom. Raises std::runtime_error, changing nothing,
  // when the label's width or height is not above 0.
  void Layout();
  // Shows the page Zoom times the size it is laid out at, from a quarter of the
  // label's real size (or the fitted page, when that is smaller) to 8 times the
  // fitted page: its items and lines keep their pixels, and so what is saved.
  void SetZoom(double Zoom);
  // Screen pixels a millimetre of the label takes at its real size, by the
  // resolution the screen reports.
  double RealPixelsPerMm() const;
  // How many times its real size the label is shown at; the zoom that shows it
  // Real times its real size.
  double RealZoom() const { return FZoom * FScale / RealPixelsPerMm(); }
  double ZoomForReal(double Real) const { return FScale > 0 ? Real * RealPixelsPerMm() / FScale : 1.0; }
  // A point of the window, in pixels of the page as laid out.
  QPointF FromScreen(QPointF OnScreen) const { return OnScreen / FZoom; }
  // Square corners, or rounded ones of 20 by 20 pixels.
  void ApplyShape(bool Square);
  // The page setup dialog "纸张设置": 'N' starts from its defaults, 'O' from
  // FLabelRec. Confirmed, FLabelRec takes the dialog's record and the page is laid
  // out again; the result says whether it was confirmed.
  bool PageSetup(char Mode);
  // Rebuilds the empty page from a template read into printLabel/: items get their
  // record index as number; pictures load their bitmaps from printLabel/. Raises
  // std::runtime_error before anything is built for a label width or height of 0,
  // and for an item that cannot be built, keeping what was built before it.
  void LoadFromRecord(const TLabelRec& Rec);
  // Writes the page into LabelTemp/ of the program folder and packs it into
  // PackageFile. FLabelRec then holds the record as written. Raises
  // std::runtime_error (a std::system_error for the file system) with the user's
  // message; an earlier package at PackageFile is then left as it was.
  void SaveTemplate(const std::filesystem::path& PackageFile);
  // Packs every file of Folder into PackageFile with the package password.
  void PackTemplate(const std::filesystem::path& Folder, const std::filesystem::path& PackageFile);

  // The number of a new item: the first position k (from 0, in child order) whose
  // item is not numbered k + 1 gives k + 1; else the number of items + 1.
  int NextItemNumber() const;
  // A drop at (X, Y) from the palette control SourceName: "ImgCode" a barcode,
  // "ImgText" a text, "ImgPic" a picture chosen at once; anything else nothing.
  void DragDrop(const QString& SourceName, double X, double Y);
  // What a palette control puts in its drag (QDrag::setMimeData takes it over) for
  // the page to know the control by name.
  static QMimeData* PaletteDragData(const QString& SourceName);
  static const QString kPaletteMimeType;

  // P moved onto the horizontal or vertical through Fixed, whichever axis P moved
  // more along (horizontal on an exact diagonal).
  static QPointF SnapToAxis(QPointF Fixed, QPointF P);

  // The items, in child order (the order they were placed or loaded).
  QList<TViewBas*> Items() const;

  const TLabelRec& HostLabelRec() const override { return FLabelRec; }
  QSizeF HostPageSize() const override { return FFitted; }
  double HostShiftAcross(const TViewBas* Item) const override;
  double HostZoom() const override { return FZoom; }
  void HostPointer(QPointF At) override {
    FPointer = At;
    emit PointerMoved(At);
  }
  // Where the mouse was last over the page, in pixels of the page as laid out;
  // none once it has left the page.
  std::optional<QPointF> FPointer;

  // ---- History
  // Steps are recorded between the outermost BeginEdit and its EndEdit, named by
  // Text; an edit that changed nothing records nothing.
  void BeginEdit() override;
  void EndEdit(const QString& Text) override;
  // The same, a step that goes into the one before it when both have MergeId.
  void EndEdit(const QString& Text, int MergeId);
  // The page, its items and lines as they are now (texts and barcodes fitted first).
  TPageState State();
  // Puts the page back as State was: items that are gone come back with their
  // number and place in the order, items made since go, lines and page record too.
  void Restore(std::shared_ptr<const TPageState> State);

  // The items of the template LoadFromRecord read that lay too far off or were too
  // large for the page (twice its longer side), by name: shown and saved brought
  // within that.
  QStringList FTooLarge;

  // The items and lines that reach past the label's edge, by name (an item
  // without one, and a line, by its place): they print onto the next label or not
  // at all.
  QStringList PastTheEdge();

  // ---- Selection: items and lines the page keeps a list of, in the order they
  // were selected. Moving, deleting, turning, the arrow keys, aligning and copying
  // act on all of them.
  QList<TViewBas*> SelectedItems() const;
  std::vector<TLineImage*> SelectedLines() const;
  bool HasSelection() const { return !SelectedItems().isEmpty() || !SelectedLines().empty(); }
  void SelectAll();
  void ClearSelection();
  // What the selection covers on the page, in pixels of the page as laid out.
  QRectF SelectionRect() const;
  // Moves the selection By page pixels, as one step "移动"; steps of the arrow
  // keys one after another make one.
  void NudgeSelection(QPointF By);
  void DeleteSelection();
  void RotateSelection();
  enum class TAlign { Left, Right, Top, Bottom, CentreAcross, CentreDown };
  void AlignSelection(TAlign How);
  // Three or more, with the same gap between each two, across or down.
  void DistributeSelection(Qt::Orientation Along);
  // As wide (or high) as the first selected: items whose size is theirs to choose.
  void SameSizeSelection(Qt::Orientation Along);
  // What 位置和大小 shows of the selection, in pixels of the page as laid out:
  // one item's box as saved (a barcode as wide as its bars), or as it is drawn
  // when it is turned; one line's span; else the bounds of all. Width and Height
  // say whether that side is the user's to size.
  struct TPlace {
    QRectF Shown;
    bool Width = false, Height = false;
    int Rotation = 0;  // of the one item shown turned
  };
  TPlace SelectionPlace() const;
  // The selection placed and sized in millimetres, only the values given: the
  // side of TPlace's Shown that each names (a line's length along its own axis).
  // Several: the whole selection moved so its bounds start at Left, Top.
  void PlaceSelection(std::optional<double> Left, std::optional<double> Top, std::optional<double> Width,
                      std::optional<double> Height);
  // Snapping while items are dragged: to a grid of FGridMm, when on, and to the
  // edges and centres of the other items, the page's edges and its centre.
  bool FSnapGrid = false;
  bool FSnapItems = true;
  double FGridMm = 0.5;

  // ---- Copy and paste, as the clipboard carries them between windows
  static const QString kItemsMimeType;
  // The selection in millimetres, pictures with their bitmaps, with the page's
  // resolution (LabelClipboard).
  QByteArray CopySelection() const;
  // Items and lines Copied adds to the page, selected, as one step named Text:
  // their bounds' corner at At (page pixels) when given, else Offset millimetres
  // from where they were copied. From a page of another resolution, barcodes keep
  // their real width to the nearest dot; what that changed is returned, said for
  // the user (empty when nothing did). None when Copied is none of ours.
  std::optional<QString> Paste(const QByteArray& Copied, const QString& Text, std::optional<QPointF> At,
                               double Offset);

  // TViewHost: the selection as its items meet it.
  bool HostSelected(const TViewBas* Item) const override;
  bool HostPressed(TViewBas* Item, Qt::KeyboardModifiers Keys) override;
  bool HostDragStart(TViewBas* Item) override;
  void HostDragTo(QPointF By) override;
  void HostReleased(TViewBas* Item, bool Moved) override;
  bool HostKey(QKeyEvent* Event) override;
  bool HostRotate(TViewBas* Item) override;
  // The rectangle the mouse is drawing on the empty page, to select what it touches.
  const std::optional<QRectF>& Band() const { return FBand; }
  // While a drag snaps to an item's or the label's edge or centre: where, across
  // and down, in pixels of the page as laid out.
  std::optional<double> FGuideX, FGuideY;

  // ---- Data
  // The line gesture under way; 0 whenever no mouse button is held on the page.
  enum TLineMode : uint8_t { lmNone = 0, lmDrawing = 1, lmMovingLine = 2, lmMovingEnd = 5 };

  double FScale = 0;  // screen pixels per millimetre of the current layout
  QSize FFitted;      // the page's size as laid out
  // What Layout fits the page to: the parent's size unless set (the main window
  // sets the scroll box's view, which the parent outgrows at a high zoom).
  QSize FFitArea;
  double FZoom = 1;   // screen pixels a pixel of the layout
  std::vector<std::unique_ptr<TLineImage>> FLines;  // in the order drawn or loaded
  TLineImage* FCurLine = nullptr;                   // the selected line, drawn red
  QPointF FDownPoint;  // the last press; follows the mouse while a whole line moves
  uint8_t FLineMode = lmNone;
  bool FDrawLines = false;  // the main window's box "画线"
  TLabelRec FLabelRec;
  QUndoStack* FUndo;  // the page's history; clean when it was last saved

 protected:
  // ---- Event handlers
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  bool event(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // ---- Line gestures, one per state of FLineMode
  void PressOnPage(QPointF At);    // 0 -> 1 in draw mode, else 0 -> 2, 5 or 0
  void DrawLineTo(QPointF At);     // 1
  void MoveWholeLine(QPointF At);  // 2
  void MoveLineEnd(QPointF At);    // 5
  void ReleaseOnPage();            // 1, 2, 5 -> 0; drops a line shorter than 2 pixels
  void DeleteCurrentLine();        // the Delete key
  void RemoveLine(TLineImage* Line);

  // ---- Painting layers of the page, bottom to top; the items are windows of
  // their own, over all of them
  void PaintBackground();
  void PaintGrid();  // the snapping grid, while snapping to it is on
  void PaintLines();
  void PaintCurrentLine();

  // Every line's FShift: where it prints across, when that is on whole millimetres.
  void ShowLinesAcross();

  void CentreInParent();
  void KeepOverlayOver();

  // The page's drawing canvas, which lines draw on; shown when the page paints.
  QImage FCanvas;
  // Where what reaches past the page is drawn: a window over the page's parent.
  QPointer<TPageOverlay> FOverlay;
  // The page at its zoom: the window's size and shape, the items' windows.
  void ShowAtZoom();

  int FEditDepth = 0;
  std::shared_ptr<const TPageState> FBefore;  // the page as the edit under way found it
  std::shared_ptr<const TPageState> FLast;    // the page as the last step left it
  // The page's own press began an edit that its release ends.
  bool FPressEdit = false;
  int FWheel = 0;  // wheel turns under a step, with Ctrl held

  std::vector<QPointer<TViewBas>> FSelected;
  std::vector<TLineImage*> FSelectedLines;
  void Select(TViewBas* Item, bool Toggle);
  void SelectLine(TLineImage* Line, bool Toggle);
  // The selection being dragged: where each item and line was at the press.
  struct TDragged {
    std::vector<std::pair<QPointer<TViewBas>, QRectF>> Items;
    std::vector<std::pair<TLineImage*, std::array<QPointF, 2>>> Lines;
    QRectF Bounds;
  };
  std::optional<TDragged> FDragged;
  void StartSelectionDrag();
  // Moves the dragged selection By from where it was, snapped when snapping is on.
  void DragSelection(QPointF By);
  // The smallest move that puts an edge or the centre of Moving on a grid line
  // or on an edge or centre of an item not moving, within a few screen pixels;
  // and where it snapped to an item or the label, across and down.
  struct TSnap {
    QPointF Move;
    std::optional<double> GuideX, GuideY;
  };
  TSnap Snap(const QRectF& Moving) const;
  void EndSelectionDrag();
  // Moves an item or a line By page pixels.
  void Shift(TViewBas* Item, QPointF By);
  void Shift(TLineImage* Line, QPointF By);
  // The rectangle being drawn with the mouse on the empty page, to select what
  // it touches.
  std::optional<QRectF> FBand;
  QPointF FBandFrom;
  bool FBandAdds = false;
  // A step of the arrow keys goes into the one before it.
  bool FNudging = false;
  QString FPressText;
};
