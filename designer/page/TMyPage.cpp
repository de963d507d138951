#include "TMyPage.h"

#include "DesignerUtils.h"
#include "LabelClipboard.h"
#include "LabelFile.h"
#include "LabelGeometry.h"
#include "TCodeView.h"
#include "TFmPageSet.h"
#include "TMyZip.h"
#include "TPageClipboard.h"
#include "TPageEdit.h"
#include "TPageOverlay.h"
#include "TPicView.h"
#include "TTextView.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QUndoStack>
#include <QWheelEvent>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

namespace fs = std::filesystem;

const QString TMyPage::kPaletteMimeType = QStringLiteral("application/x-tagwright-palette");

namespace {

// The page is this much smaller than its parent along the tighter side.
constexpr int kMargin = 100;
constexpr int kCorner = 20;  // width and height of a rounded corner's ellipse
constexpr int32_t kBlack = 0;
constexpr int32_t kRed = 255;
// A line whose ends differ by less than this both across and down is dropped.
constexpr int kShortest = 2;

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

TPixelLine Ends(const TLineImage& Line) {
  return {Line.FPoints[0].x(), Line.FPoints[0].y(), Line.FPoints[1].x(), Line.FPoints[1].y()};
}

void CheckLabelSize(const TLabelRec& Rec) {
  if (Rec.LWidthmm <= 0 || Rec.LHeightmm <= 0)
    throw std::runtime_error("标签尺寸错误：标签宽 " + std::to_string(Rec.LWidthmm) + " mm、高 " +
                             std::to_string(Rec.LHeightmm) + " mm，无法显示标签");
}

// ResetFolder keeps files whose names begin with a dot (".Bmp", the bitmap of a
// picture without a name) and files without write permission; left there, an
// earlier save's files would be packed into this template.
void RemoveLeftoverFiles(const fs::path& Folder) {
  std::error_code ec;
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) continue;  // subfolders are never packed
    std::error_code rc;
    fs::remove(it->path(), rc);
    if (rc) throw std::system_error(rc, "无法删除 " + it->path().string());
  }
  if (ec) throw std::system_error(ec, "无法读取目录 " + Folder.string());
}

}  // namespace

// ---- Lifecycle

TMyPage::TMyPage(QWidget* Parent) : QWidget(Parent), FUndo(new QUndoStack(this)) {
  setFocusPolicy(Qt::ClickFocus);
  setAcceptDrops(true);
  // The status bar and the rulers follow the mouse over the page.
  setMouseTracking(true);
  if (Parent) {
    Parent->installEventFilter(this);
    FOverlay = new TPageOverlay(this);
    FOverlay->show();
  }
}

// The overflow window is the parent's child, not the page's: it goes with the page.
TMyPage::~TMyPage() { delete FOverlay.data(); }

// ---- Operations: the page of the template

void TMyPage::Layout() {
  CheckLabelSize(FLabelRec);
  KeepOverlayOver();
  const QSize area = FFitArea.isValid() ? FFitArea : parentWidget() ? parentWidget()->size() : size();
  const double lw = FLabelRec.LWidthmm, lh = FLabelRec.LHeightmm;
  // A parent smaller than the margin still gets a page of a pixel, so FScale
  // never reaches 0.
  if (static_cast<double>(area.width()) / area.height() >= lw / lh) {
    const int h = std::max(1, area.height() - kMargin);
    FScale = h / lh;
    FFitted = QSize(std::max(1, Round(FScale * lw)), h);
  } else {
    const int w = std::max(1, area.width() - kMargin);
    FScale = w / lw;
    FFitted = QSize(w, std::max(1, Round(FScale * lh)));
  }
  ShowAtZoom();
}

void TMyPage::SetZoom(double Zoom) {
  // Eight times the fitted page at most: the page's canvas is its size.
  FZoom = std::clamp(Zoom, std::min(1.0, ZoomForReal(0.25)), 8.0);
  if (FFitted.isValid()) ShowAtZoom();
}

double TMyPage::RealPixelsPerMm() const {
  const QScreen* shown = screen();
  const double dpi = shown ? shown->physicalDotsPerInchX() : 0;
  // A screen that reports no size of its own is taken at 96 dots per inch.
  return (std::isfinite(dpi) && dpi > 0 ? dpi : 96.0) / 25.4;
}

void TMyPage::ShowAtZoom() {
  resize(std::max(1, Round(FFitted.width() * FZoom)), std::max(1, Round(FFitted.height() * FZoom)));
  ApplyShape(FLabelRec.LShape != 0);
  // Every item's window at the zoom, where and as large as it is shown.
  for (TViewBas* item : Items()) {
    item->Fit();
    item->SetBox(item->Box());
  }
  CentreInParent();
  update();
}

void TMyPage::ApplyShape(bool Square) {
  if (Square) {
    setMask(QRegion(0, 0, width() + 1, height() + 1));
  } else {
    QPainterPath outline;
    const double corner = kCorner * FZoom / 2.0;
    outline.addRoundedRect(QRectF(0, 0, width(), height()), corner, corner);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
  }
  update();
}

bool TMyPage::PageSetup(char Mode) {
  TFmPageSet dialog(this);
  if (Mode == 'O') dialog.LoadFromRec(FLabelRec);
  dialog.exec();
  if (!dialog.FConfirmed) return false;
  FLabelRec = dialog.FLabelRec;
  Layout();
  return true;
}

void TMyPage::LoadFromRecord(const TLabelRec& Rec) {
  CheckLabelSize(Rec);
  FLabelRec = Rec;
  Layout();
  FTooLarge.clear();
  // Items that show one bitmap share it, however many they are.
  std::map<std::string, QImage> decoded;
  const size_t count = std::min(static_cast<size_t>(std::max(Rec.ControlCount, 0)), Rec.Views.size());
  for (size_t i = 0; i < count; ++i) {
    const TViewRec& v = Rec.Views[i];
    if (v.ViewType != "TLineImage") {
      LoadItem(v, static_cast<int>(i), decoded);
      continue;
    }
    // A damaged template may put a line anywhere; nothing of a label lies that far off.
    const double span = TViewBas::MaxSide(FFitted);
    const auto near = [span](double c) { return std::clamp(c, -span, span); };
    const TPixelLine ends = LineToPixels(v, FScale);
    TLineImage* line = AddLine({QPointF(near(ends.X1), near(ends.Y1)), QPointF(near(ends.X2), near(ends.Y2))});
    // A line brought within reach is saved as shown.
    if (line->FPoints == std::array{QPointF(ends.X1, ends.Y1), QPointF(ends.X2, ends.Y2)})
      line->FOpened = OpenedLine(v, ends, FScale);
  }
  FCurLine = nullptr;
  // What was opened is where the history starts.
  FHistory.Reset();
  update();
}

void TMyPage::LoadItem(const TViewRec& Rec, int Number, std::map<std::string, QImage>& Decoded) {
  const QString kind = Q(Rec.ViewType);
  QPointer<TViewBas> item = TViewBas::Make(kind, this);
  if (!item) return;
  // A damaged template may put things anywhere and make them any size; nothing of
  // a label lies that far off or is that big, and an item's image is its size.
  const double span = TViewBas::MaxSide(FFitted);
  const auto near = [span](double v) { return std::clamp(v, -span, span); };
  const TPixelRect box = ItemToPixels(Rec, FScale);
  TPageState::TItem v = item->Values();
  v.Number = Number;
  v.Name = Q(Rec.Name);
  // Kept as stored; an angle other than a quarter turn is shown unturned.
  v.Rotation = Rec.Rotation;
  v.Box = QRectF(near(box.Left), near(box.Top), std::clamp(box.Width, 1.0, span), std::clamp(box.Height, 1.0, span));
  v.Value = Q(Rec.Value);
  v.BarWidth = Rec.BarWidth, v.CodeFontSize = Rec.FontSize, v.HaveCode = Rec.HaveCode, v.FontSize = Rec.FontSize;
  v.Style = TPageState::TextStyle(Rec);
  v.Code = TBarcodeKeys::Of(Rec);
  item->TakeValues(v);
  item->show();
  const bool brought = box.Width > span || box.Height > span || near(box.Left) != box.Left || near(box.Top) != box.Top;
  if (brought) FTooLarge << (Rec.Name.empty() ? QStringLiteral("第 %1 项").arg(Number + 1) : Q(Rec.Name));
  // Where it lies now (a text sized to its text) is where it was opened, and is
  // saved as read while it stays there. An item brought within reach is saved as
  // shown.
  item->Fit();
  const QRectF at = item->Box();
  if (!brought) item->FOpened = OpenedItem(Rec, {at.x(), at.y(), at.width(), at.height()}, FScale);
  auto* picture = qobject_cast<TPicView*>(item.data());
  // Only a bitmap the package put in printLabel/: a name that reaches anywhere
  // else loads nothing, as a file of another kind would.
  const QString file = Q(Rec.PicFile);
  if (!picture || file.isEmpty() || !TPicView::IsFileName(file)) return;
  if (const auto it = Decoded.find(Rec.PicFile); it != Decoded.end()) {
    picture->FPicture = it->second;
  } else {
    picture->LoadPicture(Q((TagwrightFolder() / "printLabel" / Rec.PicFile).string()));
    if (item) Decoded.emplace(Rec.PicFile, picture->FPicture);
  }
}

void TMyPage::SaveTemplate(const fs::path& PackageFile) {
  TLabelRec rec = FLabelRec;
  const QList<TViewBas*> items = Items();
  const size_t k = static_cast<size_t>(items.size()), m = FLines.size();
  rec.ControlCount = static_cast<int32_t>(k + m);
  rec.Views.assign(k + m, TViewRec{});
  for (size_t i = 0; i < k; ++i) rec.Views[i] = items[static_cast<qsizetype>(i)]->Record(FScale);
  for (size_t j = 0; j < m; ++j) {
    const TLineImage& line = *FLines[j];
    TViewRec& v = rec.Views[k + j];
    LineFromPixels(v, Ends(line), FScale, line.FOpened);
    v.ViewType = "TLineImage";
  }
  // A page the template reader would refuse is not written: the package saved
  // could never be opened again, and the one it replaced would be lost.
  // Past the records' bound the text is not worth making: that bound is said.
  const std::string text = rec.ControlCount > kMaxControlCount ? std::string() : LabelFileText(rec);
  if (const std::string why = LabelFileRefusal(rec, text); !why.empty())
    throw std::runtime_error("无法保存：" + why + "，没有写入 " + PackageFile.string());

  const fs::path folder = TagwrightFolder() / "LabelTemp";
  if (!ResetFolder(folder)) throw std::system_error(errno, std::generic_category(), "创建目录 " + folder.string() + " 失败");
  RemoveLeftoverFiles(folder);
  for (size_t i = 0; i < k; ++i)
    if (auto* picture = qobject_cast<TPicView*>(items[static_cast<qsizetype>(i)]))
      picture->WriteBitmap(folder / rec.Views[i].PicFile);
  WriteLabelText(folder / "Label", text);
  PackTemplate(folder, PackageFile);
  FLabelRec = rec;
}

void TMyPage::PackTemplate(const fs::path& Folder, const fs::path& PackageFile) {
  // The package is written under a temporary name and renamed over PackageFile,
  // so an earlier package stays whole until the new one is, and after a failure.
  if (!TMyZip().PackFolder(Folder, PackageFile, ReadPackagePassword()))
    throw std::runtime_error("目录 " + Folder.string() + " 中没有文件，没有写入 " + PackageFile.string());
}

int TMyPage::NextItemNumber() const {
  const QList<TViewBas*> items = Items();
  for (qsizetype k = 0; k < items.size(); ++k)
    if (items[k]->FNumber != k + 1) return static_cast<int>(k + 1);
  return static_cast<int>(items.size() + 1);
}

void TMyPage::DragDrop(const QString& SourceName, double X, double Y) {
  const int n = NextItemNumber();
  // Numbered and named after its kind ("Cod1-"), its corner a little up and left
  // of the drop, and then the selection: what the user works on next.
  const auto place = [&](TViewBas* Item, const char* Prefix, double Offset) {
    Item->FNumber = n;
    Item->FViewName = QLatin1String(Prefix) + QString::number(n) + QLatin1Char('-');
    Item->MoveBox(QPointF(X - Offset, Y - Offset));
    Item->show();
  };
  if (SourceName == QLatin1String("ImgCode")) {
    BeginEdit();
    auto* code = new TCodeView(this);
    place(code, "Cod", 20);
    FSelection.Select(code, false);
    EndEdit(QStringLiteral("放置条码"));
  } else if (SourceName == QLatin1String("ImgText")) {
    BeginEdit();
    auto* text = new TTextView(this);
    place(text, "Txt", 10);
    text->setFocus();
    FSelection.Select(text, false);
    EndEdit(QStringLiteral("放置文本"));
  } else if (SourceName == QLatin1String("ImgPic")) {
    BeginEdit();
    // Shown only once it has a picture. Without one (the choice cancelled, or a
    // file that cannot be read) it goes again: nothing is left half-placed.
    QPointer<TPicView> picture = new TPicView(this);
    if (!picture->ChoosePicture()) {
      if (picture && picture->parentWidget() == this) picture->RemoveFromPage();
    } else {
      place(picture, "Pic", 10);
      FSelection.Select(picture, false);
    }
    EndEdit(QStringLiteral("放置图片"));
  }
}

QMimeData* TMyPage::PaletteDragData(const QString& SourceName) {
  auto* data = new QMimeData;
  data->setData(kPaletteMimeType, SourceName.toUtf8());
  return data;
}

QPointF TMyPage::SnapToAxis(QPointF Fixed, QPointF P) { return ::SnapToAxis(Fixed, P); }

QList<TViewBas*> TMyPage::Items() const {
  QList<TViewBas*> items;
  for (QObject* child : children())
    if (auto* item = qobject_cast<TViewBas*>(child)) items.append(item);
  return items;
}

// ---- Where items and lines are shown across

double TMyPage::HostShiftAcross(const TViewBas* Item) const {
  if (FLabelRec.DotPositions || FScale <= 0) return 0;
  const QRectF box = Item->Box();
  TViewRec v;
  ItemFromPixels(v, {box.x(), box.y(), box.width(), box.height()}, FScale, Item->FOpened);
  // The print job rounds the millimetres as saved.
  return Round(v.Leftmm) * FScale - box.x();
}

void TMyPage::ShowLinesAcross() {
  for (const auto& line : FLines) {
    line->FShift = 0;
    if (FLabelRec.DotPositions || FScale <= 0) continue;
    TViewRec v;
    LineFromPixels(v, Ends(*line), FScale, line->FOpened);
    line->FShift = Round(std::min(v.Leftmm, v.Rightmm)) * FScale - std::min(line->FPoints[0].x(), line->FPoints[1].x());
  }
}

// ---- Line gestures

void TMyPage::PressOnPage(QPointF At) {
  ShowLinesAcross();
  if (FDrawLines) {
    FLines.push_back(std::make_unique<TLineImage>(&FCanvas));
    FCurLine = FLines.back().get();
    FLineMode = lmDrawing;
    return;
  }
  if (FLineMode != lmNone) return;
  FCurLine = nullptr;
  for (const auto& line : FLines)
    if (line->HitTest(FDownPoint)) {
      FCurLine = line.get();
      FLineMode = line->GrabEnd(At) ? lmMovingEnd : lmMovingLine;
      return;
    }
}

void TMyPage::DrawLineTo(QPointF At) {
  FCurLine->SetPoint(0, FDownPoint);
  FCurLine->SetPoint(1, SnapToAxis(FCurLine->GetPoint(0), At));
  update();
}

void TMyPage::MoveWholeLine(QPointF At) {
  const QPointF d = At - FDownPoint;
  FCurLine->SetPoint(0, FCurLine->GetPoint(0) + d);
  FCurLine->SetPoint(1, FCurLine->GetPoint(1) + d);
  FDownPoint = At;
  update();
}

void TMyPage::MoveLineEnd(QPointF At) {
  FCurLine->SetPoint(1, SnapToAxis(FCurLine->GetPoint(0), At));
  update();
}

void TMyPage::ReleaseOnPage() {
  if (FCurLine) {
    const QPointF d = FCurLine->GetPoint(1) - FCurLine->GetPoint(0);
    if (std::abs(d.x()) < kShortest && std::abs(d.y()) < kShortest) {
      FLineMode = lmNone;
      RemoveLine(FCurLine);
    }
  }
  FLineMode = lmNone;
  update();
}

TLineImage* TMyPage::AddLine(const std::array<QPointF, 2>& Ends, const TOpenedPlace& Opened) {
  auto line = std::make_unique<TLineImage>(&FCanvas);
  line->SetPoint(0, Ends[0]);
  line->SetPoint(1, Ends[1]);
  line->FOpened = Opened;
  FLines.push_back(std::move(line));
  return FLines.back().get();
}

void TMyPage::RemoveLine(TLineImage* Line) {
  Line->Erase();
  if (FCurLine == Line) FCurLine = nullptr;
  FSelection.Forget(Line);
  std::erase_if(FLines, [Line](const std::unique_ptr<TLineImage>& l) { return l.get() == Line; });
}

// ---- Painting layers

void TMyPage::PaintBackground() {
  if (FCanvas.size() != size()) FCanvas = QImage(size(), QImage::Format_RGB32);
  FCanvas.fill(Qt::white);
}

void TMyPage::PaintGrid() {
  if (!FSnapGrid || FScale <= 0 || FGridMm <= 0) return;
  // A dot where grid lines cross, at least 6 screen pixels apart: at a low zoom
  // every second (fourth, ...) point of the grid.
  double step = FGridMm * FScale * FZoom;
  while (step < 6) step *= 2;
  QPolygon dots;
  for (double y = 0; y < FCanvas.height(); y += step)
    for (double x = 0; x < FCanvas.width(); x += step) dots << QPoint(Round(x), Round(y));
  QPainter painter(&FCanvas);
  painter.setPen(QPen(QColor(0xB8, 0xB8, 0xB8), 0));
  painter.drawPoints(dots);
}

void TMyPage::PaintLines() {
  ShowLinesAcross();
  // Looked up in a set made once a paint: ten thousand lines pasted, and so
  // selected, made every paint search the selection once for each line.
  const std::vector<TLineImage*> chosen = FSelection.Lines();
  const std::unordered_set<const TLineImage*> selected(chosen.begin(), chosen.end());
  for (const auto& line : FLines) {
    line->FZoom = FZoom;
    line->FPenColor = line.get() == FCurLine || selected.count(line.get()) ? kRed : kBlack;
    line->Draw();
  }
}

// Once more, so that the selected line lies on top of the others.
void TMyPage::PaintCurrentLine() {
  if (FCurLine) FCurLine->Draw();
}

void TMyPage::CentreInParent() {
  if (const QWidget* parent = parentWidget())
    move(Round((parent->width() - width()) / 2.0), Round((parent->height() - height()) / 2.0));
  if (FOverlay) FOverlay->Refresh();
}

void TMyPage::KeepOverlayOver() {
  if (!FOverlay) return;
  if (FOverlay->parentWidget() != parentWidget()) {
    FOverlay->setParent(parentWidget());
    FOverlay->show();
  }
  if (parentWidget()) FOverlay->setGeometry(parentWidget()->rect());
  FOverlay->raise();
}

void TMyPage::RefreshOverlay() {
  if (FOverlay) FOverlay->Refresh();
}

// ---- Event handlers

void TMyPage::paintEvent(QPaintEvent*) {
  PaintBackground();
  PaintGrid();
  PaintLines();
  PaintCurrentLine();
  QPainter(this).drawImage(0, 0, FCanvas);
  // What lies past the edge may have changed with what the page shows.
  if (FOverlay) FOverlay->Refresh();
}

void TMyPage::mousePressEvent(QMouseEvent* Event) {
  setFocus(Qt::MouseFocusReason);
  FDownPoint = FromScreen(Event->position().toPoint());
  // A press may start a line or take one: the gesture is one step, ended by the
  // release (a press that changes nothing records nothing).
  if (!FGesture.Recording) {
    FGesture.Recording = true;
    BeginEdit();
  }
  FGesture.Step = QStringLiteral("移动线条");
  const bool left = Event->button() == Qt::LeftButton;
  if (left && !FDrawLines && (Event->modifiers() & Qt::ControlModifier)) return PressWithCtrl();
  PressOnPage(FDownPoint);
  if (FLineMode == lmDrawing) FGesture.Step = QStringLiteral("画线");
  if (FDrawLines) return;
  // A line pressed with another button turns red as with the left one: it is the
  // selection, which Delete takes and 位置和大小 shows.
  if (!left) {
    if (FCurLine) FSelection.SelectLine(FCurLine, false);
    return;
  }
  PressLeft();
}

void TMyPage::PressWithCtrl() {
  // Ctrl: a line pressed goes into the selection or out of it; the empty page
  // starts a rectangle whose items and lines join the selection.
  ShowLinesAcross();
  for (const auto& line : FLines)
    if (line->HitTest(FDownPoint)) return FSelection.SelectLine(line.get(), true);
  FGesture.Kind = TGesture::SelectBand;
  FGesture.Band = {FDownPoint, QRectF(FDownPoint, FDownPoint), true};
}

void TMyPage::PressLeft() {
  if (!FCurLine) {
    // The empty page: nothing selected, and a rectangle drawn from here selects.
    ClearSelection();
    FGesture.Kind = TGesture::SelectBand;
    FGesture.Band = {FDownPoint, QRectF(FDownPoint, FDownPoint), false};
    return;
  }
  const std::vector<TLineImage*> lines = SelectedLines();
  const bool inSelection = std::find(lines.begin(), lines.end(), FCurLine) != lines.end();
  if (FLineMode == lmMovingLine && inSelection && (lines.size() > 1 || !SelectedItems().isEmpty())) {
    // A selected line moved whole moves the whole selection with it.
    FSelection.StartDrag();
    FGesture.Kind = TGesture::MoveSelection;
    FGesture.Step = QStringLiteral("移动");
  } else {
    FSelection.SelectLine(FCurLine, false);
  }
}

void TMyPage::mouseMoveEvent(QMouseEvent* Event) {
  const QPointF at = FromScreen(Event->position().toPoint());
  HostPointer(at);
  if (!(Event->buttons() & Qt::LeftButton)) return;
  if (FGesture.Kind == TGesture::SelectBand) {
    FGesture.Band.Rect = QRectF(FGesture.Band.From, at).normalized();
    RefreshOverlay();
    return;
  }
  if (FGesture.Kind == TGesture::MoveSelection && FLineMode == lmMovingLine) return FSelection.DragBy(at - FDownPoint);
  if (!FCurLine) return;
  switch (FLineMode) {
    case lmDrawing: DrawLineTo(at); break;
    case lmMovingLine: MoveWholeLine(at); break;
    case lmMovingEnd: MoveLineEnd(at); break;
    default: break;
  }
}

void TMyPage::mouseReleaseEvent(QMouseEvent*) {
  if (FGesture.Kind == TGesture::SelectBand) SelectBand();
  const bool drawing = FLineMode == lmDrawing;
  ReleaseOnPage();
  // A line just drawn is the selection, as it is the page's selected line.
  if (drawing && FCurLine) FSelection.SelectLine(FCurLine, false);
  FSelection.EndDrag();
  FGesture.Kind = TGesture::None;
  if (FGesture.Recording) {
    FGesture.Recording = false;
    EndEdit(FGesture.Step);
  }
}

void TMyPage::SelectBand() {
  // Everything the rectangle touches; a click without a drag touches nothing.
  const QRectF band = FGesture.Band.Rect;
  FGesture.Kind = TGesture::None;
  if (!FGesture.Band.Adds) ClearSelection();
  if (band.width() > 0 || band.height() > 0) {
    for (TViewBas* item : Items())
      if (band.intersects(item->Footprint()) && !HostSelected(item)) FSelection.Select(item, true);
    for (const auto& line : FLines) {
      const QRectF spans = LineSpan(line->FPoints[0], line->FPoints[1]).adjusted(-0.5, -0.5, 0.5, 0.5);
      if (band.intersects(spans) && !FSelection.Contains(line.get())) FSelection.SelectLine(line.get(), true);
    }
  }
  RefreshOverlay();
}

std::optional<QRectF> TMyPage::Band() const {
  if (FGesture.Kind != TGesture::SelectBand) return std::nullopt;
  return FGesture.Band.Rect;
}

void TMyPage::mouseDoubleClickEvent(QMouseEvent* Event) {
  // The second press of a double click starts no gesture: the dialog takes the
  // mouse, and the page would never see that press's release.
  if (Event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(Event);
  BeginEdit();
  PageSetup('O');
  EndEdit(QStringLiteral("纸张设置"));
}

void TMyPage::keyPressEvent(QKeyEvent* Event) {
  if (!HostKey(Event)) QWidget::keyPressEvent(Event);
}

void TMyPage::keyReleaseEvent(QKeyEvent* Event) {
  if (!HostKey(Event)) QWidget::keyReleaseEvent(Event);
}

namespace {

// Only the palette's own drags place items, and only as a copy: a drag from
// another program (a text from an editor) is refused, so its source never takes
// it for moved and deletes it.
bool TakePaletteDrag(QDropEvent* Event) {
  const QByteArray name = Event->mimeData()->data(TMyPage::kPaletteMimeType);
  const bool palette = name == "ImgCode" || name == "ImgText" || name == "ImgPic";
  if (!palette || !(Event->possibleActions() & Qt::CopyAction)) {
    Event->ignore();
    return false;
  }
  Event->setDropAction(Qt::CopyAction);
  Event->accept();
  return true;
}

}  // namespace

void TMyPage::dragEnterEvent(QDragEnterEvent* Event) { TakePaletteDrag(Event); }

void TMyPage::dragMoveEvent(QDragMoveEvent* Event) { TakePaletteDrag(Event); }

void TMyPage::dropEvent(QDropEvent* Event) {
  if (!TakePaletteDrag(Event)) return;
  const QPointF at = FromScreen(Event->position().toPoint());
  DragDrop(QString::fromUtf8(Event->mimeData()->data(kPaletteMimeType)), at.x(), at.y());
}

void TMyPage::leaveEvent(QEvent* Event) {
  FPointer.reset();
  QWidget::leaveEvent(Event);
}

void TMyPage::wheelEvent(QWheelEvent* Event) {
  if (!(Event->modifiers() & Qt::ControlModifier)) return QWidget::wheelEvent(Event);
  // One step a notch of the wheel; a touchpad's small deltas add up to one.
  FWheel += Event->angleDelta().y();
  const int steps = FWheel / 120;
  FWheel -= steps * 120;
  if (steps != 0) emit ZoomAsked(steps, Event->position().toPoint());
  Event->accept();
}

bool TMyPage::event(QEvent* Event) {
  if (Event->type() == QEvent::ParentChange) {
    if (QWidget* parent = parentWidget()) parent->installEventFilter(this);
    KeepOverlayOver();
    CentreInParent();
  } else if (Event->type() == QEvent::ZOrderChange) {
    KeepOverlayOver();
  }
  return QWidget::event(Event);
}

bool TMyPage::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == parentWidget() && Event->type() == QEvent::Resize) {
    if (FOverlay) FOverlay->setGeometry(parentWidget()->rect());
    CentreInParent();
  }
  return QWidget::eventFilter(Watched, Event);
}

// ---- What lies past the edge

QStringList TMyPage::PastTheEdge() {
  QStringList names;
  const QSizeF page(FFitted);
  const QList<TViewBas*> items = Items();
  for (qsizetype i = 0; i < items.size(); ++i) {
    items[i]->Fit();
    if (BoxPastTheEdge(page, items[i]->Footprint()))
      names << (items[i]->FViewName.isEmpty() ? QStringLiteral("第 %1 个组件").arg(i + 1) : items[i]->FViewName);
  }
  for (size_t j = 0; j < FLines.size(); ++j)
    if (LinePastTheEdge(page, FLines[j]->FPoints[0], FLines[j]->FPoints[1])) names << QStringLiteral("第 %1 条线").arg(j + 1);
  return names;
}

// ---- What items ask of their page

bool TMyPage::HostPressed(TViewBas* Item, Qt::KeyboardModifiers Keys) {
  if (Keys & Qt::ControlModifier) {
    FSelection.Select(Item, true);
    return true;
  }
  if (!HostSelected(Item)) FSelection.Select(Item, false);
  return false;
}

bool TMyPage::HostDragStart(TViewBas*) {
  FSelection.StartDrag();
  return true;
}

void TMyPage::HostDragTo(QPointF By) {
  FSelection.DragBy(By);
  emit SelectionChanged();
}

void TMyPage::HostReleased(TViewBas* Item, bool Moved) {
  FSelection.EndDrag();
  if (!Moved && HostSelected(Item) && (SelectedItems().size() > 1 || !SelectedLines().empty()))
    FSelection.Select(Item, false);
}

bool TMyPage::HostKey(QKeyEvent* Event) {
  if (Event->type() == QEvent::KeyRelease) {
    if (Event->key() != Qt::Key_Delete || Event->isAutoRepeat() || !HasSelection()) return false;
    DeleteSelection();
    return true;
  }
  QPointF by;
  switch (Event->key()) {
    case Qt::Key_Left: by = {-1, 0}; break;
    case Qt::Key_Right: by = {1, 0}; break;
    case Qt::Key_Up: by = {0, -1}; break;
    case Qt::Key_Down: by = {0, 1}; break;
    default: return false;
  }
  if (!HasSelection()) return false;
  // A screen pixel at the page's zoom; with Shift a millimetre.
  NudgeSelection(by * ((Event->modifiers() & Qt::ShiftModifier) ? FScale : 1 / FZoom));
  return true;
}

bool TMyPage::HostRotate(TViewBas* Item) {
  if (!HostSelected(Item)) FSelection.Select(Item, false);
  RotateSelection();
  return true;
}

// ---- Copy and paste

const QString TMyPage::kItemsMimeType = QString::fromLatin1(kLabelClipboardType);

QByteArray TMyPage::CopySelection() const { return TPageClipboard::Copy(*this); }

std::optional<QString> TMyPage::Paste(const QByteArray& Copied, const QString& Text, std::optional<QPointF> At,
                                      double Offset) {
  return TPageClipboard::Paste(*this, Copied, Text, At, Offset);
}
