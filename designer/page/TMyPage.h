// The label page editor: one label of the template, enlarged to fill its parent,
// white, with square or rounded corners. Barcode, text and picture items are
// dropped on it from the main window's palette and are its child windows; lines
// are drawn on it with the mouse while line drawing is on. It holds the
// template's record, rebuilds itself from an opened template and saves itself as
// one.
//
// The page drives three pieces of its own: its selection and what acts on it
// (TPageSelection, over the arithmetic of LabelGeometry), its history
// (TPageHistory: every change a step that can be undone), and the clipboard
// (TPageClipboard, over LabelClipboard). What reaches past the label's edge is
// drawn past it by TPageOverlay.
#pragma once

#include "TLineImage.h"
#include "TPageHistory.h"
#include "TPageSelection.h"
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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMimeData;
class QUndoStack;
class TPageOverlay;
class TViewBas;

class TMyPage : public QWidget, public TViewHost {
  Q_OBJECT

 public:
  // ---- Lifecycle
  // An empty page with no lines. The main window then runs PageSetup('N') or
  // LoadFromRecord; the page keeps itself centred in Parent.
  explicit TMyPage(QWidget* Parent);
  ~TMyPage() override;

 signals:
  // The mouse is over the page at At, in pixels of the page as laid out.
  void PointerMoved(QPointF At);
  // Ctrl and the wheel over the page: Steps up (in) or down (out) about At, a point
  // of the window.
  void ZoomAsked(int Steps, QPoint At);
  // What is selected changed, or where it lies.
  void SelectionChanged();

 public:
  // ---- Operations: the page of the template
  // Sizes the page to its parent, 100 pixels smaller along the tighter side, and
  // sets FScale: the page as laid out, which every item's and line's pixels are
  // measured in. Shown at FZoom. Raises std::runtime_error, changing nothing,
  // when the label's width or height is not above 0.
  void Layout();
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
  // What is placed is the selection.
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
  // The items of the template LoadFromRecord read that lay too far off or were too
  // large for the page (twice its longer side), by name: shown and saved brought
  // within that.
  QStringList FTooLarge;
  // The items and lines that reach past the label's edge, by name (an item
  // without one, and a line, by its place): they print onto the next label or not
  // at all.
  QStringList PastTheEdge();

  // ---- Operations: the zoom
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

  // ---- Operations: the history (TPageHistory)
  // Steps are recorded between the outermost BeginEdit and its EndEdit, named by
  // Text; an edit that changed nothing records nothing.
  void BeginEdit() override { FHistory.Begin(); }
  void EndEdit(const QString& Text) override { FHistory.End(Text, -1); }
  // The same, a step that goes into the one before it when both have MergeId.
  void EndEdit(const QString& Text, int MergeId) { FHistory.End(Text, MergeId); }
  TPageState State() { return FHistory.State(); }
  void Restore(std::shared_ptr<const TPageState> State) { FHistory.Restore(std::move(State)); }

  // ---- Operations: the selection (TPageSelection), items and lines in the order
  // they were selected. Moving, deleting, turning, the arrow keys, aligning and
  // copying act on all of them.
  QList<TViewBas*> SelectedItems() const { return FSelection.Items(); }
  std::vector<TLineImage*> SelectedLines() const { return FSelection.Lines(); }
  bool HasSelection() const { return !FSelection.Empty(); }
  void SelectAll() { FSelection.SelectAll(); }
  void ClearSelection() { FSelection.Clear(); }
  // What the selection covers on the page, in pixels of the page as laid out.
  QRectF SelectionRect() const { return FSelection.Rect(); }
  void NudgeSelection(QPointF By) { FSelection.Nudge(By); }
  void DeleteSelection() { FSelection.Delete(); }
  void RotateSelection() { FSelection.Rotate(); }
  using TAlign = ::TAlign;
  void AlignSelection(TAlign How) { FSelection.Align(How); }
  void DistributeSelection(Qt::Orientation Along) { FSelection.Distribute(Along); }
  void SameSizeSelection(Qt::Orientation Along) { FSelection.SameSize(Along); }
  using TPlace = TPageSelection::TPlace;
  TPlace SelectionPlace() const { return FSelection.Place(); }
  void PlaceSelection(std::optional<double> Left, std::optional<double> Top, std::optional<double> Width,
                      std::optional<double> Height) {
    FSelection.PlaceAt(Left, Top, Width, Height);
  }
  // Snapping while items are dragged: to a grid of FGridMm, when on (the grid is
  // then drawn), and to the edges and centres of the other items, the page's edges
  // and its centre.
  bool FSnapGrid = false;
  bool FSnapItems = true;
  double FGridMm = 0.5;
  // While a drag snaps to an item's or the label's edge or centre: where, across
  // and down, in pixels of the page as laid out.
  std::optional<double> FGuideX, FGuideY;

  // ---- Operations: copy and paste (TPageClipboard)
  static const QString kItemsMimeType;
  QByteArray CopySelection() const;
  std::optional<QString> Paste(const QByteArray& Copied, const QString& Text, std::optional<QPointF> At,
                               double Offset);

  // ---- What items ask of their page (TViewHost)
  const TLabelRec& HostLabelRec() const override { return FLabelRec; }
  QSizeF HostPageSize() const override { return FFitted; }
  double HostShiftAcross(const TViewBas* Item) const override;
  double HostZoom() const override { return FZoom; }
  void HostPointer(QPointF At) override {
    FPointer = At;
    emit PointerMoved(At);
  }
  bool HostSelected(const TViewBas* Item) const override { return FSelection.Contains(Item); }
  bool HostPressed(TViewBas* Item, Qt::KeyboardModifiers Keys) override;
  bool HostDragStart(TViewBas* Item) override;
  void HostDragTo(QPointF By) override;
  void HostReleased(TViewBas* Item, bool Moved) override;
  bool HostKey(QKeyEvent* Event) override;
  bool HostRotate(TViewBas* Item) override;
  // The rectangle the mouse is drawing on the empty page, to select what it touches.
  std::optional<QRectF> Band() const;

  // ---- Data: the page's fields
  // The line gesture under way; 0 whenever no mouse button is held on the page.
  enum TLineMode : uint8_t { lmNone = 0, lmDrawing = 1, lmMovingLine = 2, lmMovingEnd = 5 };
  double FScale = 0;  // screen pixels per millimetre of the current layout
  std::vector<std::unique_ptr<TLineImage>> FLines;  // in the order drawn or loaded
  TLineImage* FCurLine = nullptr;                   // the selected line, drawn red
  QPointF FDownPoint;  // the last press; follows the mouse while a whole line moves
  uint8_t FLineMode = lmNone;
  bool FDrawLines = false;  // the main window's box "画线"
  TLabelRec FLabelRec;
  // ---- Data: as it is shown and kept
  QSize FFitted;  // the page's size as laid out
  // What Layout fits the page to: the parent's size unless set (the main window
  // sets the scroll box's view, which the parent outgrows at a high zoom).
  QSize FFitArea;
  double FZoom = 1;   // screen pixels a pixel of the layout
  QUndoStack* FUndo;  // the page's history; clean when it was last saved
  // Where the mouse was last over the page, in pixels of the page as laid out;
  // none once it has left the page.
  std::optional<QPointF> FPointer;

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
  friend class TPageSelection;
  friend class TPageHistory;
  friend class TPageClipboard;

  // ---- Building and writing the page's items and lines
  // The item of record Number, placed as Rec stores it (brought within reach of
  // the page); none for a record of no item's kind. Pictures showing one bitmap
  // share it through Decoded.
  void LoadItem(const TViewRec& Rec, int Number, std::map<std::string, QImage>& Decoded);
  // A line from A to B on the page's canvas, appended to FLines.
  TLineImage* AddLine(const std::array<QPointF, 2>& Ends, const TOpenedPlace& Opened = {});
  void RemoveLine(TLineImage* Line);

  // ---- Line gestures, one per state of FLineMode
  void PressOnPage(QPointF At);    // 0 -> 1 in draw mode, else 0 -> 2, 5 or 0
  void DrawLineTo(QPointF At);     // 1
  void MoveWholeLine(QPointF At);  // 2
  void MoveLineEnd(QPointF At);    // 5
  void ReleaseOnPage();            // 1, 2, 5 -> 0; drops a line shorter than 2 pixels

  // ---- What else a press on the page itself started, besides the line gestures:
  // one state value, the fields each kind needs grouped under it.
  struct TGesture {
    enum TKind : uint8_t {
      None,
      SelectBand,     // a rectangle drawn on the empty page selects what it touches
      MoveSelection,  // a selected line pressed moves the whole selection
    } Kind = None;
    struct {
      QPointF From;
      QRectF Rect;
      bool Adds = false;  // Ctrl held: the rectangle adds to the selection
    } Band;
    // Every press on the page is one step of the history, ended by its release.
    bool Recording = false;
    QString Step;
  };
  TGesture FGesture;
  // The press of a button: Ctrl with the left button, or the Part's press.
  void PressWithCtrl();
  void PressLeft();
  // The rectangle let go: what it touches joins the selection.
  void SelectBand();

  // ---- Painting layers of the page, bottom to top; the items are windows of
  // their own over all of them, TPageOverlay over the items
  void PaintBackground();
  void PaintGrid();  // the snapping grid, while snapping to it is on
  void PaintLines();
  void PaintCurrentLine();

  // ---- Where items and lines are shown
  // Every line's FShift: where it prints across, when that is on whole millimetres.
  void ShowLinesAcross();
  // The page at its zoom: the window's size and shape, the items' windows.
  void ShowAtZoom();
  void CentreInParent();
  void KeepOverlayOver();
  void RefreshOverlay();

  // ---- Private data
  // The page's drawing canvas, which lines draw on; shown when the page paints.
  QImage FCanvas;
  // Where what reaches past the page is drawn: a window over the page's parent.
  QPointer<TPageOverlay> FOverlay;
  TPageSelection FSelection{*this};
  TPageHistory FHistory{*this};
  int FWheel = 0;  // wheel turns under a step, with Ctrl held
};
