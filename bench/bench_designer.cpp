// The designer against a 60 Hz frame (16.7 ms): opening a template of 100 items
// and lines in the main window (read through the print job, the page rebuilt and
// painted once), and one repaint of that page while a line is dragged across it
// (the page and every item on it); and the page left alone, which should paint
// nothing at all (idle_paints_per_s). Qt's offscreen platform, a 1280 x 800 window.
#include "DesignerUtils.h"
#include "LabelFile.h"
#include "TForm1.h"
#include "TMyPage.h"
#include "TMyZip.h"
#include "TViewBas.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// 25 barcodes, 25 texts and 10 pictures in a grid over a 100 x 60 mm label, and 40
// lines: 100 records, packed as Save packs them.
struct DesignerFixture {
  fs::path root, package;

  DesignerFixture() {
    std::string tmpl = (fs::temp_directory_path() / "tw-bench-designer-XXXXXX").string();
    root = mkdtemp(tmpl.data());
    setenv("TAGWRIGHT_HOME", root.c_str(), 1);
    fs::copy_file(fs::path(TEST_BIN_DIR) / "code.jpg", root / "code.jpg");
    package = root / "hundred.Lab";
    TLabelRec rec;
    rec.PageWidth = 110, rec.PageGap = 3, rec.LRSpace = 2, rec.LWidthmm = 100, rec.LHeightmm = 60, rec.LCount = 1;
    rec.LShape = 1, rec.Direction = "F", rec.PDotMM = 12;
    const fs::path folder = root / "LabelTemp";
    fs::create_directories(folder);
    for (int i = 0; i < 60; ++i) {
      TViewRec v;
      v.Leftmm = 2 + (i % 10) * 9.8, v.Topmm = 2 + (i / 10) * 9.5;
      v.Rightmm = v.Leftmm + 8, v.Bottommm = v.Topmm + 6;
      if (i % 6 == 5) {
        v.ViewType = "TPicView", v.Name = "Pic" + std::to_string(i), v.PicFile = v.Name + ".Bmp";
        QImage picture(96, 72, QImage::Format_Mono);
        picture.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        picture.fill(1);
        for (int y = 10; y < 60; ++y)
          for (int x = 10; x < 86; ++x) picture.setPixel(x, y, ((x / 6 + y / 6) & 1) ? 0 : 1);
        picture.save(QString::fromStdString((folder / v.PicFile).string()), "BMP");
      } else if (i % 2 == 0) {
        v.ViewType = "TCodeView", v.Name = "Cod" + std::to_string(i), v.BarWidth = 2, v.HaveCode = true;
        v.Value = "00" + std::to_string(1000000 + i), v.FontSize = 4;
      } else {
        v.ViewType = "TTextView", v.Name = "Txt" + std::to_string(i), v.FontSize = 9, v.Value = "图书馆藏书";
      }
      rec.Views.push_back(v);
    }
    for (int i = 0; i < 40; ++i) {
      TViewRec v;
      v.ViewType = "TLineImage";
      if (i % 2 == 0) v.Leftmm = 1, v.Rightmm = 99, v.Topmm = v.Bottommm = 1.5 + i * 1.4;
      else v.Topmm = 1, v.Bottommm = 59, v.Leftmm = v.Rightmm = 1.5 + i * 2.4;
      rec.Views.push_back(v);
    }
    rec.ControlCount = static_cast<int32_t>(rec.Views.size());
    WriteLabelFile(folder / "Label", rec);
    TMyZip().PackFolder(folder, package, ReadPackagePassword());
  }
  ~DesignerFixture() { fs::remove_all(root); }
};

DesignerFixture& Fixture() {
  static DesignerFixture fixture;
  return fixture;
}

// Counts the paint events a widget gets: a repaint that painted nothing would
// measure nothing.
class PaintCounter : public QObject {
 public:
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* Event) override {
    Paints += Event->type() == QEvent::Paint;
    return false;
  }
};

// Counts the paint events of every widget of the application.
class AllPaints : public QObject {
 public:
  AllPaints() { qApp->installEventFilter(this); }
  ~AllPaints() override { qApp->removeEventFilter(this); }
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* Event) override {
    Paints += Event->type() == QEvent::Paint;
    return false;
  }
};

// The main window with a printer chosen (a file: nothing is printed here).
TForm1& Window() {
  static TForm1* form = [] {
    auto* f = new TForm1;
    f->resize(1280, 800);
    f->show();
    // Painting reaches a window only once the platform has exposed it.
    if (!QTest::qWaitForWindowExposed(f)) std::abort();
    f->SelectPrinter(QString::fromStdString("file:" + (Fixture().root / "job.prn").string()));
    return f;
  }();
  return *form;
}

void BM_OpenTemplate(benchmark::State& state) {
  TForm1& form = Window();
  const QString package = QString::fromStdString(Fixture().package.string());
  for (auto _ : state) {
    form.OpenTemplate(package);
    form.FPage->repaint();
    // The page replaced by this one is freed now, not counted in the next open.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  if (form.FPage->Items().size() + form.FPage->FLines.size() != 100) state.SkipWithError("the template did not open whole");
}

// The first line (a horizontal one) pressed and moved a pixel of the screen down
// and up, the page repainted at each move: at the page's fitted size (ZoomSteps 0)
// or zoomed in with Ctrl+plus to at least MinZoom times that, the page then
// scrolled to its middle and larger than the view.
void DragTheFirstLine(benchmark::State& state, int ZoomSteps, double MinZoom) {
  TForm1& form = Window();
  form.OpenTemplate(QString::fromStdString(Fixture().package.string()));
  TMyPage* page = form.FPage;
  for (int i = 0; i < ZoomSteps; ++i) QTest::keyClick(&form, Qt::Key_Plus, Qt::ControlModifier);
  if (page->FZoom < MinZoom || (ZoomSteps == 0 && page->FZoom != 1)) state.SkipWithError("the page is not at its zoom");
  form.ScrollBox1->ensureVisible(page->width() / 2, page->height() / 2);
  page->repaint();
  const QPoint start = ((page->FLines[0]->FPoints[0] + page->FLines[0]->FPoints[1]) / 2 * page->FZoom).toPoint();
  QMouseEvent press(QEvent::MouseButtonPress, start, page->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(page, &press);
  if (page->FLineMode != TMyPage::lmMovingLine) state.SkipWithError("the press did not take the line");
  PaintCounter counter;
  page->installEventFilter(&counter);
  int step = 1;
  for (auto _ : state) {
    const QPoint at = start + QPoint(0, step);
    step = 1 - step;
    QMouseEvent move(QEvent::MouseMove, at, page->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(page, &move);
    form.ScrollBox1->viewport()->repaint();
  }
  state.counters["page_paints"] = benchmark::Counter(counter.Paints, benchmark::Counter::kAvgIterations);
  QMouseEvent release(QEvent::MouseButtonRelease, start, page->mapToGlobal(start), Qt::LeftButton, Qt::NoButton, {});
  QCoreApplication::sendEvent(page, &release);
  QTest::keyClick(&form, Qt::Key_0, Qt::ControlModifier);
}

void BM_RepaintWhileDraggingALine(benchmark::State& state) { DragTheFirstLine(state, 0, 1); }

// The same five steps in (1200 % of the label's real size on a screen of 100
// dots per inch, 4.8 times the fitted page): every item drawn enlarged.
void BM_RepaintWhileDraggingAt400(benchmark::State& state) { DragTheFirstLine(state, 5, 4); }

// One press of an arrow key with 50 items selected: each moved, the step
// recorded (merged into the one before), the page repainted.
void BM_MoveFiftyItemsWithOneKey(benchmark::State& state) {
  TForm1& form = Window();
  form.OpenTemplate(QString::fromStdString(Fixture().package.string()));
  TMyPage* page = form.FPage;
  QTest::keyClick(&form, Qt::Key_A, Qt::ControlModifier);
  if (page->SelectedItems().size() != 60) state.SkipWithError("not everything is selected");
  // 50 items: ten of them taken out again.
  for (int i = 0; i < 10; ++i) {
    TViewBas* item = page->Items().at(i);
    QTest::mouseClick(item, Qt::LeftButton, Qt::ControlModifier, QPoint(2, 2));
  }
  if (page->SelectedItems().size() != 50) state.SkipWithError("not 50 items selected");
  page->setFocus();
  page->repaint();
  int step = 1;
  for (auto _ : state) {
    QTest::keyClick(page, step > 0 ? Qt::Key_Right : Qt::Key_Left);
    step = -step;
    page->repaint();
  }
}

// The template open and nothing happening: a tenth of a second of the event loop
// an iteration, the window's paints counted over all of them.
void BM_IdlePage(benchmark::State& state) {
  TForm1& form = Window();
  form.OpenTemplate(QString::fromStdString(Fixture().package.string()));
  QTest::qWait(500);  // what opening asked for is painted
  AllPaints counter;
  for (auto _ : state) QTest::qWait(100);
  state.counters["idle_paints_per_s"] =
      benchmark::Counter(counter.Paints * 10.0 / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_OpenTemplate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdlePage)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RepaintWhileDraggingALine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintWhileDraggingAt400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveFiftyItemsWithOneKey)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
