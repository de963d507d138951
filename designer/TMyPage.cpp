#include "TMyPage.h"

#include "DesignerUtils.h"
#include "LabelClipboard.h"
#include "LabelFile.h"
#include "MessageBox.h"
#include "TCodeView.h"
#include "TFmPageSet.h"
#include "TMyZip.h"
#include "TPageEdit.h"
#include "TPageOverlay.h"
#include "TPicView.h"
#include "TTextView.h"
#include "folder/AtomicFile.h"

#include <QBuffer>
#include <QDropEvent>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QUndoStack>
#include <algorithm>
#include <cmath>
#include <map>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <system_error>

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

// Whether Name can stand in a file name of the template folder as the package
// reader writes it back: no folder separator of either system, no drive colon, no
// control character, and not "." or "..".
bool IsFileNamePart(const QString& Name) {
  if (Name == QLatin1String(".") || Name == QLatin1String("..")) return false;
  return std::none_of(Name.begin(), Name.end(), [](QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
           c.category() == QChar::Other_Control;
  });
}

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

// The picture item's display image as a one-bit Windows bitmap, black first in its
// colour table as the toolkit's one-bit bitmaps have it.
void WritePictureBitmap(TPicView* Picture, const fs::path& File) {
  const QImage shown = Picture->DisplayImage();
  QImage bitmap(shown.size(), QImage::Format_Mono);
  bitmap.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  for (int y = 0; y < bitmap.height(); ++y) {
    // The whole line, the bytes past its right edge too: left as the memory held
    // them, the same picture would give a different file at every save.
    std::memset(bitmap.scanLine(y), 0, static_cast<size_t>(bitmap.bytesPerLine()));
    for (int x = 0; x < bitmap.width(); ++x)
      if (shown.pixel(x, y) != qRgb(0, 0, 0)) bitmap.setPixel(x, y, 1);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "bmp");
  if (!writer.write(bitmap))
    throw std::runtime_error("无法写入图片 " + File.string() + "：" + writer.errorString().toStdString());
  WriteFileAtomically(File, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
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

// ---- Operations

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
  // A damaged template may put things anywhere and make them any size; nothing of
  // a label lies that far off or is that big, and an item's image is its size.
  const double span = TViewBas::MaxSide(FFitted);
  const auto near = [span](double v) { return std::clamp(v, -span, span); };
  // Whether each item was brought within the bound, by record.
  std::vector<bool> brought(Rec.Views.size());
  const auto place = [&](TViewBas* item, int number, const TViewRec& v) {
    const TPixelRect box = ItemToPixels(v, FScale);
    item->FNumber = number;
    item->FViewName = Q(v.Name);
    // Kept as stored; an angle other than a quarter turn is shown unturned.
    item->FRotation = v.Rotation;
    item->SetBox(QRectF(near(box.Left), near(box.Top), std::clamp(box.Width, 1.0, span), std::clamp(box.Height, 1.0, span)));
    item->show();
    if (box.Width > span || box.Height > span || near(box.Left) != box.Left || near(box.Top) != box.Top) {
      FTooLarge << (v.Name.empty() ? QStringLiteral("第 %1 项").arg(number + 1) : Q(v.Name));
      brought[static_cast<size_t>(number)] = true;
    }
  };
  // Once built: where it lies now (a text sized to its text) is where it was
  // opened, and is saved as read while it stays there. An item brought within the
  // bound is saved as shown.
  const auto opened = [&](TViewBas* item, const TViewRec& v) {
    if (!item) return;
    item->Fit();
    const QRectF box = item->Box();
    if (!brought[static_cast<size_t>(item->FNumber)])
      item->FOpened = OpenedItem(v, {box.x(), box.y(), box.width(), box.height()}, FScale);
  };
  FTooLarge.clear();
  // Items that show one bitmap share it, however many they are.
  std::map<std::string, QImage> decoded;
  const fs::path pictures = TagwrightFolder() / "printLabel";
  const size_t count = std::min(static_cast<size_t>(std::max(Rec.ControlCount, 0)), Rec.Views.size());
  for (size_t i = 0; i < count; ++i) {
    const TViewRec& v = Rec.Views[i];
    const int number = static_cast<int>(i);
    if (v.ViewType == "TCodeView") {
      auto* code = new TCodeView(this);
      place(code, number, v);
      code->FBarWidth = v.BarWidth;
      code->FCodeFontSize = v.FontSize;
      code->FHaveCode = v.HaveCode;
      code->FCodeValue = Q(v.Value);
      opened(code, v);
    } else if (v.ViewType == "TTextView") {
      auto* text = new TTextView(this);
      place(text, number, v);
      text->SetText(Q(v.Value));
      text->FFontSize = v.FontSize;
      opened(text, v);
    } else if (v.ViewType == "TPicView") {
      QPointer<TPicView> picture = new TPicView(this);
      place(picture, number, v);
      opened(picture, v);
      // Only a bitmap the package put in printLabel/: a name that reaches anywhere
      // else loads nothing, as a file of another kind would.
      const QString file = Q(v.PicFile);
      if (file.isEmpty() || !IsFileNamePart(file)) continue;
      if (const auto it = decoded.find(v.PicFile); it != decoded.end()) {
        picture->FPicture = it->second;
      } else {
        picture->LoadPicture(Q((pictures / v.PicFile).string()));
        if (picture) decoded.emplace(v.PicFile, picture->FPicture);
      }
    } else if (v.ViewType == "TLineImage") {
      const TPixelLine ends = LineToPixels(v, FScale);
      auto line = std::make_unique<TLineImage>(&FCanvas);
      line->SetPoint(0, QPointF(near(ends.X1), near(ends.Y1)));
      line->SetPoint(1, QPointF(near(ends.X2), near(ends.Y2)));
      if (line->FPoints == std::array{QPointF(ends.X1, ends.Y1), QPointF(ends.X2, ends.Y2)})
        line->FOpened = OpenedLine(v, ends, FScale);
      FLines.push_back(std::move(line));
    }
  }
  FCurLine = nullptr;
  // What was opened is where the history starts.
  FUndo->clear();
  FLast.reset();
  update();
}

void TMyPage::SaveTemplate(const fs::path& PackageFile) {
  TLabelRec rec = FLabelRec;
  const QList<TViewBas*> items = Items();
  const size_t k = static_cast<size_t>(items.size()), m = FLines.size();
  rec.ControlCount = static_cast<int32_t>(k + m);
  rec.Views.assign(k + m, TViewRec{});

  const fs::path folder = TagwrightFolder() / "LabelTemp";
  if (!ResetFolder(folder)) throw std::system_error(errno, std::generic_category(), "创建目录 " + folder.string() + " 失败");
  RemoveLeftoverFiles(folder);

  for (size_t i = 0; i < k; ++i) {
    TViewBas* item = items[static_cast<qsizetype>(i)];
    TViewRec& v = rec.Views[i];
    v.Name = item->FViewName.toStdString();
    // What is saved is what the page shows, also of an item not painted yet.
    item->Fit();
    const QRectF box = item->Box();
    ItemFromPixels(v, {box.x(), box.y(), box.width(), box.height()}, FScale, item->FOpened);
    v.Rotation = item->FRotation;
    if (const auto* code = qobject_cast<TCodeView*>(item)) {
      v.ViewType = "TCodeView";
      v.BarWidth = code->FBarWidth;
      v.FontSize = code->FCodeFontSize;
      v.HaveCode = code->FHaveCode;
      v.Value = code->FCodeValue.toStdString();
    } else if (const auto* text = qobject_cast<TTextView*>(item)) {
      v.ViewType = "TTextView";
      v.Value = text->Text().toStdString();
      v.FontSize = text->FFontSize;
    } else if (auto* picture = qobject_cast<TPicView*>(item)) {
      v.ViewType = "TPicView";
      // The name is the user's, or an opened template's: it must not lead the
      // bitmap out of the folder, nor be a name the package reader refuses.
      if (!IsFileNamePart(item->FViewName))
        throw std::runtime_error("图片组件名称“" + v.Name +
                                 "”不能用作文件名：名称中不能有 / \\ : 或控制字符，也不能是 . 或 ..");
      v.PicFile = v.Name + ".Bmp";
      WritePictureBitmap(picture, folder / v.PicFile);
    }
  }
  for (size_t j = 0; j < m; ++j) {
    const TLineImage& line = *FLines[j];
    TViewRec& v = rec.Views[k + j];
    LineFromPixels(v, Ends(line), FScale, line.FOpened);
    v.ViewType = "TLineImage";
  }
  WriteLabelFile(folder / "Label", rec);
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
  const QString suffix = QString::number(n) + QLatin1Char('-');
  if (SourceName == QLatin1String("ImgCode")) {
    BeginEdit();
    auto* code = new TCodeView(this);
    code->FNumber = n;
    code->FViewName = QStringLiteral("Cod") + suffix;
    code->MoveBox(QPointF(X - 20, Y - 20));
    code->show();
    // What was just placed is what the user works on next.
    Select(code, false);
    EndEdit(QStringLiteral("放置条码"));
  } else if (SourceName == QLatin1String("ImgText")) {
    BeginEdit();
    auto* text = new TTextView(this);
    text->FNumber = n;
    text->FViewName = QStringLiteral("Txt") + suffix;
    text->MoveBox(QPointF(X - 10, Y - 10));
    text->show();
    text->setFocus();
    Select(text, false);
    EndEdit(QStringLiteral("放置文本"));
  } else if (SourceName == QLatin1String("ImgPic")) {
    BeginEdit();
    // Shown only once it has a picture. Without one (the choice cancelled, or a
    // file that cannot be read) it goes again: nothing is left half-placed.
    QPointer<TPicView> picture = new TPicView(this);
    if (!picture->ChoosePicture()) {
      if (picture && picture->parentWidget() == this) picture->RemoveFromPage();
    } else {
      picture->FNumber = n;
      picture->FViewName = QStringLiteral("Pic") + suffix;
      picture->MoveBox(QPointF(X - 10, Y - 10));
      picture->show();
      Select(picture, false);
    }
    EndEdit(QStringLiteral("放置图片"));
  }
}

QMimeData* TMyPage::PaletteDragData(const QString& SourceName) {
  auto* data = new QMimeData;
  data->setData(kPaletteMimeType, SourceName.toUtf8());
  return data;
}

QPointF TMyPage::SnapToAxis(QPointF Fixed, QPointF P) {
  if (std::abs(Fixed.x() - P.x()) >= std::abs(Fixed.y() - P.y())) P.setY(Fixed.y());
  else P.setX(Fixed.x());
  return P;
}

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

void TMyPage::DeleteCurrentLine() {
  if (!FCurLine) return;
  BeginEdit();
  FLineMode = lmNone;
  RemoveLine(FCurLine);
  update();
  EndEdit(QStringLiteral("删除线条"));
}

void TMyPage::RemoveLine(TLineImage* Line) {
  Line->Erase();
  if (FCurLine == Line) FCurLine = nullptr;
  std::erase(FSelectedLines, Line);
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
  for (const auto& line : FLines) {
    line->FZoom = FZoom;
    const bool selected = std::find(FSelectedLines.begin(), FSelectedLines.end(), line.get()) != FSelectedLines.end();
    line->FPenColor = line.get() == FCurLine || selected ? kRed : kBlack;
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
  if (!FPressEdit) {
    FPressEdit = true;
    BeginEdit();
  }
  FPressText = QStringLiteral("移动线条");
  const bool left = Event->button() == Qt::LeftButton;
  if (left && !FDrawLines && (Event->modifiers() & Qt::ControlModifier)) {
    // Ctrl: a line pressed goes into the selection or out of it; the empty page
    // starts a rectangle whose items and lines join the selection.
    ShowLinesAcross();
    for (const auto& line : FLines)
      if (line->HitTest(FDownPoint)) return SelectLine(line.get(), true);
    FBand = QRectF(FDownPoint, FDownPoint), FBandFrom = FDownPoint, FBandAdds = true;
    return;
  }
  PressOnPage(FDownPoint);
  if (FLineMode == lmDrawing) FPressText = QStringLiteral("画线");
  if (FDrawLines) return;
  // A line pressed with another button turns red as with the left one: it is the
  // selection, which Delete takes and 位置和大小 shows.
  if (!left) {
    if (FCurLine) SelectLine(FCurLine, false);
    return;
  }
  if (!FCurLine) {
    // The empty page: nothing selected, and a rectangle drawn from here selects.
    ClearSelection();
    FBand = QRectF(FDownPoint, FDownPoint), FBandFrom = FDownPoint, FBandAdds = false;
    return;
  }
  const std::vector<TLineImage*> lines = SelectedLines();
  const bool inSelection = std::find(lines.begin(), lines.end(), FCurLine) != lines.end();
  if (FLineMode == lmMovingLine && inSelection && (lines.size() > 1 || !SelectedItems().isEmpty())) {
    // A selected line moved whole moves the whole selection with it.
    StartSelectionDrag();
    FPressText = QStringLiteral("移动");
  } else {
    SelectLine(FCurLine, false);
  }
}

void TMyPage::mouseMoveEvent(QMouseEvent* Event) {
  const QPointF at = FromScreen(Event->position().toPoint());
  HostPointer(at);
  if (!(Event->buttons() & Qt::LeftButton)) return;
  if (FBand) {
    FBand = QRectF(FBandFrom, at).normalized();
    if (FOverlay) FOverlay->Refresh();
    return;
  }
  if (FDragged && FLineMode == lmMovingLine) return DragSelection(at - FDownPoint);
  if (!FCurLine) return;
  switch (FLineMode) {
    case lmDrawing: DrawLineTo(at); break;
    case lmMovingLine: MoveWholeLine(at); break;
    case lmMovingEnd: MoveLineEnd(at); break;
    default: break;
  }
}

void TMyPage::mouseReleaseEvent(QMouseEvent*) {
  if (FBand) {
    // Everything the rectangle touches; a click without a drag touches nothing.
    const QRectF band = *FBand;
    FBand.reset();
    if (!FBandAdds) ClearSelection();
    if (band.width() > 0 || band.height() > 0) {
      for (TViewBas* item : Items())
        if (band.intersects(item->Footprint()) && !HostSelected(item)) Select(item, true);
      for (const auto& line : FLines) {
        const QRectF spans = QRectF(line->FPoints[0], line->FPoints[1]).normalized().adjusted(-0.5, -0.5, 0.5, 0.5);
        const std::vector<TLineImage*> lines = SelectedLines();
        if (band.intersects(spans) && std::find(lines.begin(), lines.end(), line.get()) == lines.end())
          SelectLine(line.get(), true);
      }
    }
    if (FOverlay) FOverlay->Refresh();
  }
  const bool drawing = FLineMode == lmDrawing;
  ReleaseOnPage();
  // A line just drawn is the selection, as it is the page's selected line.
  if (drawing && FCurLine) SelectLine(FCurLine, false);
  EndSelectionDrag();
  if (FPressEdit) {
    FPressEdit = false;
    EndEdit(FPressText);
  }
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

// ---- History

void TMyPage::BeginEdit() {
  if (FEditDepth++ > 0) return;
  auto now = std::make_shared<const TPageState>(State());
  // Most edits start from where the last one left the page: the two steps share it.
  FBefore = FLast && *FLast == *now ? FLast : now;
}

void TMyPage::EndEdit(const QString& Text) { EndEdit(Text, -1); }

void TMyPage::EndEdit(const QString& Text, int MergeId) {
  if (FEditDepth == 0 || --FEditDepth > 0) return;
  auto after = std::make_shared<const TPageState>(State());
  std::shared_ptr<const TPageState> before = std::move(FBefore);
  emit SelectionChanged();  // what it spans may have moved
  if (*after == *before) return;
  FLast = after;
  FUndo->push(new TPageEdit(this, Text, std::move(before), std::move(after), MergeId));
}

TPageState TMyPage::State() {
  TPageState s;
  s.Page = FLabelRec;
  s.Page.Views.clear();
  for (TViewBas* item : Items()) {
    item->Fit();
    TPageState::TItem i;
    i.Id = item->FId;
    i.Box = item->Box();
    i.Rotation = item->FRotation;
    i.Number = item->FNumber;
    i.Name = item->FViewName;
    if (const auto* code = qobject_cast<TCodeView*>(item)) {
      i.Kind = QStringLiteral("TCodeView");
      i.Value = code->FCodeValue;
      i.BarWidth = code->FBarWidth;
      i.CodeFontSize = code->FCodeFontSize;
      i.HaveCode = code->FHaveCode;
    } else if (const auto* text = qobject_cast<TTextView*>(item)) {
      i.Kind = QStringLiteral("TTextView");
      i.Value = text->Text();
      i.FontSize = text->FFontSize;
    } else if (const auto* picture = qobject_cast<TPicView*>(item)) {
      i.Kind = QStringLiteral("TPicView");
      i.Picture = picture->FPicture;
    }
    i.Opened = item->FOpened;
    s.Items.push_back(std::move(i));
  }
  for (const auto& line : FLines) s.Lines.push_back({line->FPoints, line->FOpened});
  return s;
}

void TMyPage::Restore(std::shared_ptr<const TPageState> State) {
  const TPageState& s = *State;
  if (!TPageState::SamePage(FLabelRec, s.Page)) {
    std::vector<TViewRec> views = std::move(FLabelRec.Views);
    const int32_t count = FLabelRec.ControlCount;
    FLabelRec = s.Page;
    FLabelRec.Views = std::move(views);
    FLabelRec.ControlCount = count;
    Layout();
  }
  std::map<uint64_t, TViewBas*> shown;
  for (TViewBas* item : Items()) shown[item->FId] = item;
  for (const TPageState::TItem& i : s.Items) {
    TViewBas* item = nullptr;
    if (auto it = shown.find(i.Id); it != shown.end()) {
      item = it->second;
      shown.erase(it);
    } else if (i.Kind == QLatin1String("TCodeView")) {
      item = new TCodeView(this);
    } else if (i.Kind == QLatin1String("TTextView")) {
      item = new TTextView(this);
    } else {
      item = new TPicView(this);
    }
    item->FId = i.Id;
    item->FNumber = i.Number;
    item->FViewName = i.Name;
    item->FRotation = i.Rotation;
    item->FOpened = i.Opened;
    if (auto* code = qobject_cast<TCodeView*>(item)) {
      code->FCodeValue = i.Value;
      code->FBarWidth = i.BarWidth;
      code->FCodeFontSize = i.CodeFontSize;
      code->FHaveCode = i.HaveCode;
    } else if (auto* text = qobject_cast<TTextView*>(item)) {
      text->SetText(i.Value);
      text->FFontSize = i.FontSize;
    } else if (auto* picture = qobject_cast<TPicView*>(item)) {
      picture->FPicture = i.Picture;
    }
    item->SetBox(i.Box);
    item->show();
    // Raised in the state's order, the items stand in it again: that order is the
    // order they are saved in.
    item->raise();
    item->update();
  }
  for (auto& [id, item] : shown) item->RemoveFromPage();
  FLines.clear();
  FSelectedLines.clear();
  std::erase_if(FSelected, [this](const QPointer<TViewBas>& item) { return !item || item->parentWidget() != this; });
  for (const TPageState::TLine& l : s.Lines) {
    auto line = std::make_unique<TLineImage>(&FCanvas);
    line->SetPoint(0, l.Ends[0]);
    line->SetPoint(1, l.Ends[1]);
    line->FOpened = l.Opened;
    FLines.push_back(std::move(line));
  }
  FCurLine = nullptr;
  FLineMode = lmNone;
  FLast = std::move(State);
  update();
  emit SelectionChanged();
}

QStringList TMyPage::PastTheEdge() {
  QStringList names;
  const QRectF page(QPointF(0, 0), QSizeF(FFitted));
  const QList<TViewBas*> items = Items();
  for (qsizetype i = 0; i < items.size(); ++i) {
    items[i]->Fit();
    if (!page.contains(items[i]->Footprint()))
      names << (items[i]->FViewName.isEmpty() ? QStringLiteral("第 %1 个组件").arg(i + 1) : items[i]->FViewName);
  }
  // A line may end on the edge.
  const auto on = [&page](QPointF p) { return p.x() >= 0 && p.y() >= 0 && p.x() <= page.right() && p.y() <= page.bottom(); };
  for (size_t j = 0; j < FLines.size(); ++j)
    if (!on(FLines[j]->FPoints[0]) || !on(FLines[j]->FPoints[1])) names << QStringLiteral("第 %1 条线").arg(j + 1);
  return names;
}

// ---- Selection

QList<TViewBas*> TMyPage::SelectedItems() const {
  QList<TViewBas*> items;
  for (const QPointer<TViewBas>& item : FSelected)
    if (item && item->parentWidget() == this) items.append(item.data());
  return items;
}

std::vector<TLineImage*> TMyPage::SelectedLines() const {
  std::vector<TLineImage*> lines;
  for (TLineImage* line : FSelectedLines)
    if (std::any_of(FLines.begin(), FLines.end(), [line](const auto& l) { return l.get() == line; }))
      lines.push_back(line);
  return lines;
}

bool TMyPage::HostSelected(const TViewBas* Item) const {
  return std::any_of(FSelected.begin(), FSelected.end(), [Item](const QPointer<TViewBas>& s) { return s == Item; });
}

void TMyPage::Select(TViewBas* Item, bool Toggle) {
  if (!Toggle) {
    ClearSelection();
  } else if (HostSelected(Item)) {
    std::erase_if(FSelected, [Item](const QPointer<TViewBas>& s) { return s == Item || s.isNull(); });
    Item->update();
    emit SelectionChanged();
    return;
  }
  FSelected.emplace_back(Item);
  Item->update();
  emit SelectionChanged();
}

void TMyPage::SelectLine(TLineImage* Line, bool Toggle) {
  if (!Toggle) ClearSelection();
  const auto at = std::find(FSelectedLines.begin(), FSelectedLines.end(), Line);
  if (Toggle && at != FSelectedLines.end()) {
    FSelectedLines.erase(at);
    if (FCurLine == Line) FCurLine = nullptr;
  } else {
    FSelectedLines.push_back(Line);
    FCurLine = Line;
  }
  update();
  emit SelectionChanged();
}

void TMyPage::SelectAll() {
  ClearSelection();
  for (TViewBas* item : Items()) {
    FSelected.emplace_back(item);
    item->update();
  }
  for (const auto& line : FLines) FSelectedLines.push_back(line.get());
  update();
  emit SelectionChanged();
}

void TMyPage::ClearSelection() {
  for (TViewBas* item : SelectedItems()) item->update();
  FSelected.clear();
  FSelectedLines.clear();
  FCurLine = nullptr;
  update();
  emit SelectionChanged();
}

QRectF TMyPage::SelectionRect() const {
  QRectF bounds;
  for (TViewBas* item : SelectedItems()) bounds = bounds.isNull() ? item->Footprint() : bounds.united(item->Footprint());
  for (TLineImage* line : SelectedLines()) {
    const QRectF spans = QRectF(line->FPoints[0], line->FPoints[1]).normalized();
    bounds = bounds.isNull() ? spans : bounds.united(spans);
  }
  return bounds;
}

void TMyPage::Shift(TViewBas* Item, QPointF By) { Item->MoveBox(Item->Box().topLeft() + By); }

void TMyPage::Shift(TLineImage* Line, QPointF By) {
  Line->SetPoint(0, Line->FPoints[0] + By);
  Line->SetPoint(1, Line->FPoints[1] + By);
  update();
}

void TMyPage::StartSelectionDrag() {
  TDragged dragged;
  for (TViewBas* item : SelectedItems()) dragged.Items.emplace_back(item, item->Box());
  for (TLineImage* line : SelectedLines()) dragged.Lines.emplace_back(line, line->FPoints);
  dragged.Bounds = SelectionRect();
  FDragged = std::move(dragged);
}

void TMyPage::EndSelectionDrag() {
  FDragged.reset();
  if (!FGuideX && !FGuideY) return;
  FGuideX.reset(), FGuideY.reset();
  if (FOverlay) FOverlay->Refresh();
}

void TMyPage::DragSelection(QPointF By) {
  if (!FDragged) return;
  const TSnap snap = Snap(FDragged->Bounds.translated(By));
  By += snap.Move;
  if (FGuideX != snap.GuideX || FGuideY != snap.GuideY) {
    FGuideX = snap.GuideX, FGuideY = snap.GuideY;
    if (FOverlay) FOverlay->Refresh();
  }
  for (const auto& [item, box] : FDragged->Items)
    if (item) item->MoveBox(box.topLeft() + By);
  for (const auto& [line, ends] : FDragged->Lines) {
    line->SetPoint(0, ends[0] + By);
    line->SetPoint(1, ends[1] + By);
  }
  update();
}

TMyPage::TSnap TMyPage::Snap(const QRectF& Moving) const {
  if (!FSnapGrid && !FSnapItems) return {};
  // Within six screen pixels, whatever the zoom.
  const double reach = 6 / FZoom;
  std::vector<double> across, down;
  if (FSnapItems) {
    across = {0, FFitted.width() / 2.0, static_cast<double>(FFitted.width())};
    down = {0, FFitted.height() / 2.0, static_cast<double>(FFitted.height())};
    for (TViewBas* item : Items()) {
      if (FDragged && std::any_of(FDragged->Items.begin(), FDragged->Items.end(),
                                  [item](const auto& d) { return d.first == item; }))
        continue;
      const QRectF f = item->Footprint();
      across.insert(across.end(), {f.left(), f.center().x(), f.right()});
      down.insert(down.end(), {f.top(), f.center().y(), f.bottom()});
    }
  }
  // The smallest move of one of Edges onto a target, and the target when it is an
  // edge or centre (of an item or the label) rather than the grid: a guide shows it.
  const auto nearest = [&](std::initializer_list<double> edges, const std::vector<double>& targets,
                           std::optional<double>& guide) {
    double best = reach;
    double move = 0;
    for (double edge : edges) {
      for (double target : targets)
        if (std::abs(target - edge) < std::abs(best)) best = target - edge, move = best, guide = target;
      if (FSnapGrid && FScale > 0) {
        const double grid = FGridMm * FScale;
        const double target = std::round(edge / grid) * grid;
        // An item's edge that is on the grid too wins: its guide is shown.
        if (std::abs(target - edge) < std::abs(best) - 1e-9) best = target - edge, move = best, guide.reset();
      }
    }
    if (std::abs(best) < reach) return move;
    guide.reset();
    return 0.0;
  };
  // The grid holds the selection's corner; the other items any of its edges or its centre.
  TSnap snap;
  snap.Move.setX(nearest({Moving.left(), Moving.center().x(), Moving.right()}, across, snap.GuideX));
  snap.Move.setY(nearest({Moving.top(), Moving.center().y(), Moving.bottom()}, down, snap.GuideY));
  return snap;
}

bool TMyPage::HostPressed(TViewBas* Item, Qt::KeyboardModifiers Keys) {
  if (Keys & Qt::ControlModifier) {
    Select(Item, true);
    return true;
  }
  if (!HostSelected(Item)) Select(Item, false);
  return false;
}

bool TMyPage::HostDragStart(TViewBas*) {
  StartSelectionDrag();
  return true;
}

void TMyPage::HostDragTo(QPointF By) {
  DragSelection(By);
  emit SelectionChanged();
}

void TMyPage::HostReleased(TViewBas* Item, bool Moved) {
  EndSelectionDrag();
  if (!Moved && HostSelected(Item) && (SelectedItems().size() > 1 || !SelectedLines().empty())) Select(Item, false);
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
  if (!HostSelected(Item)) Select(Item, false);
  RotateSelection();
  return true;
}

void TMyPage::NudgeSelection(QPointF By) {
  BeginEdit();
  for (TViewBas* item : SelectedItems()) Shift(item, By);
  for (TLineImage* line : SelectedLines()) Shift(line, By);
  // Each press of the keys goes into the step before it, while it is the last.
  constexpr int kNudges = 1;
  EndEdit(QStringLiteral("移动"), kNudges);
}

void TMyPage::DeleteSelection() {
  const QList<TViewBas*> items = SelectedItems();
  const std::vector<TLineImage*> lines = SelectedLines();
  if (items.isEmpty() && lines.empty()) return;
  BeginEdit();
  FSelected.clear();
  FSelectedLines.clear();
  for (TViewBas* item : items) item->RemoveFromPage();
  for (TLineImage* line : lines) RemoveLine(line);
  FLineMode = lmNone;
  update();
  EndEdit(items.isEmpty() ? QStringLiteral("删除线条") : QStringLiteral("删除"));
  emit SelectionChanged();
}

void TMyPage::RotateSelection() {
  BeginEdit();
  for (TViewBas* item : SelectedItems()) {
    item->FRotation = (item->FRotation + 90) % 360;
    item->SetBox(item->Box());
    item->update();
  }
  update();
  EndEdit(QStringLiteral("旋转"));
}

void TMyPage::AlignSelection(TAlign How) {
  const QRectF all = SelectionRect();
  if (all.isNull()) return;
  BeginEdit();
  const auto by = [&](const QRectF& r) -> QPointF {
    switch (How) {
      case TAlign::Left: return {all.left() - r.left(), 0};
      case TAlign::Right: return {all.right() - r.right(), 0};
      case TAlign::Top: return {0, all.top() - r.top()};
      case TAlign::Bottom: return {0, all.bottom() - r.bottom()};
      case TAlign::CentreAcross: return {all.center().x() - r.center().x(), 0};
      case TAlign::CentreDown: return {0, all.center().y() - r.center().y()};
    }
    return {};
  };
  for (TViewBas* item : SelectedItems()) Shift(item, by(item->Footprint()));
  for (TLineImage* line : SelectedLines()) Shift(line, by(QRectF(line->FPoints[0], line->FPoints[1]).normalized()));
  EndEdit(QStringLiteral("对齐"));
}

void TMyPage::DistributeSelection(Qt::Orientation Along) {
  struct Part {
    QRectF Span;
    std::function<void(QPointF)> Move;
  };
  std::vector<Part> parts;
  for (TViewBas* item : SelectedItems()) parts.push_back({item->Footprint(), [this, item](QPointF by) { Shift(item, by); }});
  for (TLineImage* line : SelectedLines())
    parts.push_back({QRectF(line->FPoints[0], line->FPoints[1]).normalized(), [this, line](QPointF by) { Shift(line, by); }});
  if (parts.size() < 3) return;
  const bool across = Along == Qt::Horizontal;
  const auto start = [across](const QRectF& r) { return across ? r.left() : r.top(); };
  const auto extent = [across](const QRectF& r) { return across ? r.width() : r.height(); };
  std::sort(parts.begin(), parts.end(), [&](const Part& a, const Part& b) {
    return (across ? a.Span.center().x() : a.Span.center().y()) < (across ? b.Span.center().x() : b.Span.center().y());
  });
  // The first and the last stay; the others go so that every gap is the same.
  double total = 0;
  for (const Part& p : parts) total += extent(p.Span);
  const double span = start(parts.back().Span) + extent(parts.back().Span) - start(parts.front().Span);
  const double gap = (span - total) / static_cast<double>(parts.size() - 1);
  BeginEdit();
  double at = start(parts.front().Span) + extent(parts.front().Span) + gap;
  for (size_t i = 1; i + 1 < parts.size(); ++i) {
    const double d = at - start(parts[i].Span);
    parts[i].Move(across ? QPointF(d, 0) : QPointF(0, d));
    at += extent(parts[i].Span) + gap;
  }
  EndEdit(QStringLiteral("分布"));
}

void TMyPage::SameSizeSelection(Qt::Orientation Along) {
  const QList<TViewBas*> items = SelectedItems();
  if (items.size() < 2) return;
  const bool across = Along == Qt::Horizontal;
  const QRectF first = items.front()->Footprint();
  const double size = across ? first.width() : first.height();
  BeginEdit();
  for (qsizetype i = 1; i < items.size(); ++i) {
    TViewBas* item = items[i];
    // The side of the box that lies across (or down) once the item is turned; a
    // text's size and a barcode's width are theirs, not the user's.
    const bool turned = item->FRotation % 180 != 0;
    const bool width = across != turned;
    if (!item->FSizable || (width && qobject_cast<TCodeView*>(item))) continue;
    const QRectF box = item->Box();
    item->SetBox(QRectF(box.topLeft(), width ? QSizeF(size, box.height()) : QSizeF(box.width(), size)));
  }
  EndEdit(across ? QStringLiteral("等宽") : QStringLiteral("等高"));
}

TMyPage::TPlace TMyPage::SelectionPlace() const {
  const QList<TViewBas*> items = SelectedItems();
  const std::vector<TLineImage*> lines = SelectedLines();
  TPlace place{SelectionRect()};
  if (items.size() == 1 && lines.empty()) {
    const TViewBas* item = items.front();
    const bool barcode = qobject_cast<const TCodeView*>(item);
    const bool turned = item->FRotation % 360 != 0;
    // The sides of the box that lie across and down as it is drawn.
    const bool sideways = item->FRotation % 180 != 0;
    const bool boxWidth = item->FSizable && !barcode, boxHeight = item->FSizable;
    place.Width = sideways ? boxHeight : boxWidth;
    place.Height = sideways ? boxWidth : boxHeight;
    if (turned) {
      place.Shown = item->Footprint();
      place.Rotation = item->FRotation;
    } else {
      place.Shown = item->Box();
      // A barcode is as wide as its bars print, whatever width its box was saved with.
      if (barcode) place.Shown.setWidth(item->ContentRect().width());
    }
  } else if (lines.size() == 1 && items.isEmpty()) {
    place.Width = place.Shown.width() >= place.Shown.height();
    place.Height = !place.Width;
  }
  return place;
}

void TMyPage::PlaceSelection(std::optional<double> Left, std::optional<double> Top, std::optional<double> Width,
                             std::optional<double> Height) {
  const QList<TViewBas*> items = SelectedItems();
  const std::vector<TLineImage*> lines = SelectedLines();
  if (FScale <= 0 || (items.isEmpty() && lines.empty())) return;
  const TPlace place = SelectionPlace();
  // Only what was given moves: the other values stay exactly as they are.
  const QPointF by(Left ? *Left * FScale - place.Shown.left() : 0, Top ? *Top * FScale - place.Shown.top() : 0);
  BeginEdit();
  if (items.size() == 1 && lines.empty()) {
    TViewBas* item = items.front();
    if ((Width && place.Width) || (Height && place.Height)) {
      // The box's side that lies across (or down) as drawn takes the size, less
      // what is drawn beyond the box (a barcode's readable line); the item stays
      // where it is drawn.
      const bool sideways = item->FRotation % 180 != 0;
      const QRectF box = item->Box(), before = place.Shown;
      QSizeF size = box.size();
      const auto resize = [&](double Wanted, double ShownSide, bool BoxWidth) {
        double& side = BoxWidth ? size.rwidth() : size.rheight();
        side = std::max(1.0, Wanted * FScale - (ShownSide - side));
      };
      if (Width && place.Width) resize(*Width, before.width(), !sideways);
      if (Height && place.Height) resize(*Height, before.height(), sideways);
      item->SetBox(QRectF(box.topLeft(), size));
      if (place.Rotation) Shift(item, before.topLeft() - item->Footprint().topLeft());
    }
    if (place.Rotation) {
      Shift(item, by);
    } else {
      // Unturned, the box's corner is what is typed: taken as it is.
      QRectF box = item->Box();
      if (Left) box.moveLeft(*Left * FScale);
      if (Top) box.moveTop(*Top * FScale);
      item->SetBox(box);
    }
  } else if (lines.size() == 1 && items.isEmpty()) {
    TLineImage* line = lines.front();
    const bool flat = place.Width;
    const std::optional<double> length = flat ? Width : Height;
    // The line keeps its axis and its direction; its first end goes to the corner.
    QPointF a = line->FPoints[0] + by, b = line->FPoints[1] + by;
    if (length && *length > 0) {
      const double sign = flat ? (b.x() >= a.x() ? 1 : -1) : (b.y() >= a.y() ? 1 : -1);
      const QPointF low = flat ? (a.x() <= b.x() ? a : b) : (a.y() <= b.y() ? a : b);
      const QPointF high = flat ? QPointF(low.x() + *length * FScale, low.y()) : QPointF(low.x(), low.y() + *length * FScale);
      a = sign > 0 ? low : high;
      b = sign > 0 ? high : low;
    }
    line->SetPoint(0, a);
    line->SetPoint(1, b);
    update();
  } else {
    for (TViewBas* item : items) Shift(item, by);
    for (TLineImage* line : lines) Shift(line, by);
  }
  EndEdit(QStringLiteral("位置和大小"));
}

// ---- Copy and paste

const QString TMyPage::kItemsMimeType = QString::fromLatin1(kLabelClipboardType);

QByteArray TMyPage::CopySelection() const {
  if (FScale <= 0) return {};
  // In millimetres, so that a page of another label or scale takes them at their size.
  TLabelClipboard copy;
  copy.PDotMM = FLabelRec.PDotMM;
  for (TViewBas* item : SelectedItems()) {
    TClipboardItem c;
    const QRectF box = item->Box();
    c.Box = QRectF(box.topLeft() / FScale, box.size() / FScale);
    c.Rotation = item->FRotation;
    c.Name = item->FViewName;
    if (const auto* code = qobject_cast<TCodeView*>(item)) {
      c.Kind = QStringLiteral("TCodeView"), c.Value = code->FCodeValue;
      c.BarWidth = code->FBarWidth, c.CodeFontSize = code->FCodeFontSize, c.HaveCode = code->FHaveCode;
    } else if (const auto* text = qobject_cast<TTextView*>(item)) {
      c.Kind = QStringLiteral("TTextView"), c.Value = text->Text(), c.FontSize = text->FFontSize;
    } else if (const auto* picture = qobject_cast<TPicView*>(item)) {
      c.Kind = QStringLiteral("TPicView"), c.Picture = picture->FPicture;
    }
    copy.Items.push_back(std::move(c));
  }
  for (TLineImage* line : SelectedLines()) copy.Lines.push_back({line->FPoints[0] / FScale, line->FPoints[1] / FScale});
  return LabelClipboardBytes(copy);
}

namespace {

QString Dpi(int32_t PDotMM) {
  if (PDotMM == 8) return QStringLiteral("200 Dpi");
  if (PDotMM == 12) return QStringLiteral("300 Dpi");
  return QStringLiteral("%1 点/毫米").arg(PDotMM);
}

// A copy from a page of another resolution keeps its real size as far as whole
// dots allow: a barcode's bars to the nearest dot (a text's points are the same
// at any resolution). What changed, said for the user; empty when nothing did.
QString FitResolution(TLabelClipboard& Copy, int32_t PDotMM) {
  QStringList changed;
  if (Copy.PDotMM <= 0 || PDotMM <= 0 || Copy.PDotMM == PDotMM) return {};
  for (TClipboardItem& c : Copy.Items) {
    if (c.Kind != QLatin1String("TCodeView")) continue;
    const int32_t bars = std::max(1, Round(static_cast<double>(c.BarWidth) * PDotMM / Copy.PDotMM));
    if (bars == c.BarWidth) continue;
    changed << QStringLiteral("条码“%1”条宽 %2 点 → %3 点").arg(c.Name).arg(c.BarWidth).arg(bars);
    c.BarWidth = bars;
  }
  if (changed.isEmpty()) return {};
  return QStringLiteral("从 %1 的标签粘贴到 %2：").arg(Dpi(Copy.PDotMM), Dpi(PDotMM)) + changed.join(QStringLiteral("；"));
}

}  // namespace

std::optional<QString> TMyPage::Paste(const QByteArray& Copied, const QString& Text, std::optional<QPointF> At,
                                          double Offset) {
  if (FScale <= 0) return std::nullopt;
  // Another program may put anything under our type: the reader refuses what is
  // none of ours.
  std::optional<TLabelClipboard> copy = ReadLabelClipboard(Copied);
  if (!copy) return std::nullopt;
  const QString changed = FitResolution(*copy, FLabelRec.PDotMM);

  // Where they go: their bounds' corner at At, or Offset millimetres on.
  QRectF bounds;
  for (const TClipboardItem& c : copy->Items) bounds = bounds.isNull() ? c.Box : bounds.united(c.Box);
  for (const auto& ends : copy->Lines) {
    const QRectF spans = QRectF(ends[0], ends[1]).normalized();
    bounds = bounds.isNull() ? spans : bounds.united(spans);
  }
  const QPointF by = At ? *At / FScale - bounds.topLeft() : QPointF(Offset, Offset);
  const double span = TViewBas::MaxSide(FFitted);
  const auto near = [span](QPointF p) { return QPointF(std::clamp(p.x(), -span, span), std::clamp(p.y(), -span, span)); };

  BeginEdit();
  ClearSelection();
  const QStringList taken = [this] {
    QStringList names;
    for (TViewBas* item : Items()) names << item->FViewName;
    return names;
  }();
  for (const TClipboardItem& c : copy->Items) {
    TViewBas* item = nullptr;
    QString prefix;
    if (c.Kind == QLatin1String("TCodeView")) {
      auto* code = new TCodeView(this);
      code->FCodeValue = c.Value, code->FBarWidth = c.BarWidth, code->FCodeFontSize = c.CodeFontSize;
      code->FHaveCode = c.HaveCode;
      item = code, prefix = QStringLiteral("Cod");
    } else if (c.Kind == QLatin1String("TTextView")) {
      auto* text = new TTextView(this);
      text->SetText(c.Value);
      text->FFontSize = c.FontSize;
      item = text, prefix = QStringLiteral("Txt");
    } else {
      auto* picture = new TPicView(this);
      picture->FPicture = c.Picture;
      item = picture, prefix = QStringLiteral("Pic");
    }
    // A name the page made (Cod1-) is made again; a picture's name is its bitmap's
    // file name, which two pictures must not share. The user's own names of
    // barcodes and texts stay, as a batch binds every item of a name.
    const int n = NextItemNumber();
    static const QRegularExpression made(QStringLiteral("^(Cod|Txt|Pic)\\d+-$"));
    const bool keep = !made.match(c.Name).hasMatch() && !(prefix == QLatin1String("Pic") && taken.contains(c.Name));
    item->FNumber = n;
    item->FViewName = keep ? c.Name : prefix + QString::number(n) + QLatin1Char('-');
    item->FRotation = c.Rotation;
    const QSizeF size = c.Box.size() * FScale;
    item->SetBox(QRectF(near((c.Box.topLeft() + by) * FScale),
                        QSizeF(std::clamp(size.width(), 1.0, span), std::clamp(size.height(), 1.0, span))));
    item->show();
    FSelected.emplace_back(item);
  }
  for (const auto& ends : copy->Lines) {
    auto line = std::make_unique<TLineImage>(&FCanvas);
    line->SetPoint(0, near((ends[0] + by) * FScale));
    line->SetPoint(1, near((ends[1] + by) * FScale));
    FSelectedLines.push_back(line.get());
    FLines.push_back(std::move(line));
  }
  update();
  EndEdit(Text);
  emit SelectionChanged();
  return changed;
}
