// Takes the pictures of the designer's main window, print preview, dialogs and
// items for the documentation: designer_screenshots OUTDIR, under Xvfb
// (scripts/designer-screenshots).
#include "DesignerTest.h"
#include "DesignerUtils.h"
#include "TCodeView.h"
#include "TFmAmountAdjust.h"
#include "TFmBarWidth.h"
#include "TFmBatchPrint.h"
#include "TFmName.h"
#include "TFmPageSet.h"
#include "TFmPrintPreview.h"
#include "TFmPrinterSet.h"
#include "TFmTextSet.h"
#include "TForm1.h"
#include "TMyPage.h"
#include "TMyZip.h"
#include "TPicView.h"
#include "TTextView.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QPalette>
#include <QRadioButton>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>
#include <cstdio>

namespace {

QString gOut;

void Save(QWidget* w, const char* name) {
  QApplication::processEvents();
  const QString file = gOut + QLatin1Char('/') + QLatin1String(name);
  if (!w->grab().save(file)) std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
}

void Shoot(QDialog& d, const char* name) {
  d.show();
  if (!QTest::qWaitForWindowExposed(&d)) std::fprintf(stderr, "%s not shown\n", name);
  Save(&d, name);
  d.close();
}

// A picture for the picture item: a black book with a white spine line.
QString SamplePicture(const std::filesystem::path& folder) {
  QImage image(160, 120, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setBrush(Qt::black);
  p.drawRoundedRect(30, 10, 100, 100, 8, 8);
  p.setBrush(Qt::white);
  p.drawRect(44, 10, 6, 100);
  p.drawEllipse(70, 40, 40, 40);
  p.end();
  const QString file = QString::fromStdString((folder / "book.bmp").string());
  image.save(file, "BMP");
  return file;
}

// The three items on a 32 x 25 mm label shown 758 x 592, inside a grey margin
// as the main window shows a page; the text item has the focus.
void Items(const DesignerHome& home, bool rotated, const char* name) {
  QWidget window;
  window.setAutoFillBackground(true);
  window.setPalette(QPalette(QColor(0xC0, 0xC0, 0xC0)));
  window.resize(758 + 40, 592 + 40);
  auto* page = new TestPage;
  page->setParent(&window);
  page->move(20, 20);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "page not shown\n");
  // Turned counter-clockwise about their top-left corners, the items stay on the page.
  auto* code = new TCodeView(page);
  code->FHaveCode = true;
  code->MoveBox(rotated ? QPoint(40, 420) : QPoint(40, 40));
  code->show();
  auto* text = new TTextView(page);
  text->SetText(QStringLiteral("索书号 I247.5"));
  text->MoveBox(rotated ? QPoint(330, 60) : QPoint(300, 260));
  text->show();
  auto* pic = new TPicView(page);
  pic->SetBox(QRect(rotated ? QPoint(720, 300) : QPoint(300, 360), QSize(160, 120)));
  pic->show();
  pic->LoadPicture(SamplePicture(home.path()));
  if (rotated) {
    code->Rotate();                               // 90
    for (int i = 0; i < 3; ++i) text->Rotate();  // 270
    pic->Rotate();                                // 180
    pic->Rotate();
  }
  window.activateWindow();
  text->setFocus();
  QApplication::processEvents();
  Save(&window, name);
}

// A label page as the main window's scroll area shows it: a 32 x 25 mm label with
// rounded corners, a barcode, a text, a picture, a barcode turned a quarter, a
// text that runs past the label's edge (drawn past it, framed in red) and three
// lines, the first one selected (red).
void Page(const DesignerHome& home, const char* name) {
  std::filesystem::create_directories(home.path() / "printLabel");
  SamplePicture(home.path() / "printLabel");
  const double s = 23.68;  // pixels a millimetre of this page
  const auto view = [s](const char* type, int left, int top, int right, int bottom) {
    TViewRec v;
    v.ViewType = type;
    v.Leftmm = left / s, v.Topmm = top / s, v.Rightmm = right / s, v.Bottommm = bottom / s;
    return v;
  };
  TLabelRec rec;
  rec.PageWidth = 110, rec.PageGap = 3, rec.LRSpace = 1, rec.LWidthmm = 32, rec.LHeightmm = 25, rec.LCount = 3;
  rec.LShape = 0, rec.Direction = "F", rec.PDotMM = 12;
  rec.Views = {view("TCodeView", 40, 40, 440, 190), view("TTextView", 40, 260, 400, 300),
               view("TPicView", 440, 40, 580, 150), view("TCodeView", 610, 440, 710, 540),
               view("TTextView", 140, 460, 400, 500),  view("TLineImage", 30, 230, 580, 230),
               view("TLineImage", 735, 40, 735, 560), view("TLineImage", 30, 580, 520, 580)};
  rec.Views[0].Name = "Cod1-", rec.Views[0].Value = "1234567890", rec.Views[0].HaveCode = true;
  rec.Views[0].BarWidth = rec.Views[3].BarWidth = 2;
  rec.Views[1].Name = "Txt2-", rec.Views[1].Value = "索书号 I247.5", rec.Views[1].FontSize = 10;
  rec.Views[2].Name = "Pic3-", rec.Views[2].PicFile = "book.bmp";
  rec.Views[3].Name = "Cod4-", rec.Views[3].Value = "I247", rec.Views[3].Rotation = 90;
  rec.Views[4].Name = "Txt5-", rec.Views[4].Value = "中国少年儿童出版社", rec.Views[4].FontSize = 10;
  rec.ControlCount = static_cast<int32_t>(rec.Views.size());

  QWidget window;
  window.setAutoFillBackground(true);
  window.setPalette(QPalette(QColor(0xC0, 0xC0, 0xC0)));
  window.resize(1192, 692);
  TMyPage page(&window);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "page not shown\n");
  page.show();
  page.LoadFromRecord(rec);
  // The first line selected with a click on it, as the user selects one.
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, page.mapTo(&window, QPoint(300, 230)));
  Save(&window, name);
}

// A spine label, 40 x 30 mm at 300 dpi: a call number split by 中图法 into three
// lines centred in a width of its own, bold, over the library's name; its
// template is written beside the picture as spine.Lab, for the render of its job.
void Spine(const DesignerHome& home, const char* name) {
  TLabelRec rec;
  rec.PageWidth = 84, rec.PageGap = 2, rec.LRSpace = 2, rec.LWidthmm = 40, rec.LHeightmm = 30, rec.LCount = 2;
  rec.LShape = 0, rec.Direction = "F", rec.PDotMM = 12, rec.DotPositions = true;
  TViewRec call;
  call.ViewType = "TTextView", call.Name = "索书号", call.Value = "I247.5/123 v.2", call.FontSize = 14;
  call.Leftmm = 3, call.Topmm = 1.5, call.Rightmm = 37, call.Bottommm = 20;
  call.Align = "C", call.FitWidth = true, call.Bold = true, call.CallNumber = "CLC";
  TViewRec library;
  library.ViewType = "TTextView", library.Name = "馆名", library.Value = "市图书馆", library.FontSize = 8;
  library.Leftmm = 3, library.Topmm = 24.5, library.Rightmm = 37, library.Bottommm = 28, library.Align = "C";
  rec.Views = {call, library};
  rec.ControlCount = 2;

  QWidget window;
  window.setAutoFillBackground(true);
  window.setPalette(QPalette(QColor(0xC0, 0xC0, 0xC0)));
  window.resize(560, 440);
  TMyPage page(&window);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "spine page not shown\n");
  page.show();
  page.LoadFromRecord(rec);
  Save(&window, name);
  page.SaveTemplate((gOut + QStringLiteral("/spine.Lab")).toStdString());
  (void)home;
}

// Form's picture with the window Over (a menu, a dialog: a window of its own)
// drawn where it is, under a plain title bar with the window's title: Xvfb has no
// window manager to draw one.
void SaveWithTitle(TForm1& Form, QWidget* Over, const char* Name) {
  const QImage window = Form.grab().toImage();
  constexpr int kBar = 28;
  QImage picture(window.width(), window.height() + kBar, QImage::Format_RGB32);
  picture.fill(QColor(0x3C, 0x3F, 0x41));
  QPainter painter(&picture);
  painter.drawImage(0, kBar, window);
  if (Over) painter.drawImage(Form.mapFromGlobal(Over->pos()) + QPoint(0, kBar), Over->grab().toImage());
  painter.setPen(Qt::white);
  QFont caption = Form.font();
  caption.setPixelSize(15);
  painter.setFont(caption);
  painter.drawText(QRect(0, 0, picture.width(), kBar), Qt::AlignCenter, Form.windowTitle());
  painter.end();
  picture.save(gOut + QLatin1Char('/') + QLatin1String(Name));
}

// Snapping to the grid, on: the grid drawn, and the picture dragged until its left
// edge meets the barcode's, where a guide shows it.
void Grid(TForm1& Form, const char* Name) {
  Form.miSnapGrid->trigger();
  TViewBas* picture = Form.FPage->Items().at(2);
  TViewBas* code = Form.FPage->Items().at(0);
  // Through the window, as the platform delivers the mouse: the press takes it.
  const QPoint grip(picture->width() / 2, picture->height() / 2), start = picture->mapTo(&Form, grip);
  const int to = code->x() - picture->x();
  QWindow* window = Form.windowHandle();
  QTest::mousePress(window, Qt::LeftButton, {}, start);
  QTest::mouseMove(window, start + QPoint(to / 2, 40));
  QTest::mouseMove(window, start + QPoint(to, 80));
  QTest::qWait(300);
  Save(&Form, Name);
  QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(to, 80));
  Form.miUndo->trigger();
  Form.miSnapGrid->trigger();
}

// 另存为 on the opened template: the dialog proposes its file.
void SaveAs(TForm1& Form, const char* Name) {
  QTimer::singleShot(500, [&Form, Name] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    dialog->resize(760, 460);
    QTest::qWait(300);
    SaveWithTitle(Form, dialog, Name);
    dialog->close();
  });
  Form.N8->trigger();
}

// The main window at Size with Package open, photographed as Name.
void ShowOpened(TForm1& Form, QSize Size, const std::filesystem::path& Package, const char* Name) {
  Form.resize(Size);
  Form.show();
  if (!QTest::qWaitForWindowExposed(&Form)) std::fprintf(stderr, "main window not shown\n");
  // A network printer without CUPS: opening and previewing send it nothing.
  Form.SelectPrinter(QStringLiteral("socket://192.168.0.31"));
  Form.OpenTemplate(QString::fromStdString(Package.string()));
  Save(&Form, Name);
}

// The main window, 1280 x 800, in the full view, with the sample template open;
// then its print preview of six labels (two rows of three).
void MainWindow(const DesignerHome& home, const char* name, const char* editName, const char* zoomName,
                const char* previewName) {
  WriteBytes(home.path() / "Systemini.ini", "[Temple]\r\nViewMode=All\r\n");
  std::filesystem::create_symlink(TEST_BIN_DIR "/libtsclib.so", home.path() / "libtsclib.so");
  const std::filesystem::path sample = home.path() / "sample.Lab";
  TMyZip().PackFolder(TEST_FIXTURES_DIR "/sample-template", sample, ReadPackagePassword());
  TForm1 form;
  ShowOpened(form, {1280, 800}, sample, name);

  // The text moved a little with the mouse: the title marks the change, and the
  // 编辑 menu, opened, offers to undo it. The menu is a window of its own, drawn
  // onto the picture of the main window where it opened.
  TViewBas* text = form.FPage->Items().at(1);
  const QPoint grip(20, text->height() / 2);
  QTest::mousePress(text, Qt::LeftButton, {}, grip);
  QTest::mouseMove(text, grip + QPoint(10, 30));
  QTest::mouseRelease(text, Qt::LeftButton, {}, grip + QPoint(10, 30));
  QTimer::singleShot(300, [&form, editName] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    SaveWithTitle(form, menu, editName);
    menu->close();
  });
  form.miEdit->popup(form.mapToGlobal(form.menuBar()->actionGeometry(form.miEdit->menuAction()).bottomLeft()));
  QTest::qWait(600);

  // Zoomed in, the barcode and the text selected with Ctrl+click, the mouse over
  // the page: the rulers, the selection's frames and the status bar.
  // Ctrl and a notch of the wheel at the label's corner: the step after the fitted
  // page's zoom, 800 % of the label's real size on this screen.
  TViewBas* code = form.FPage->Items().at(0);
  const QPoint over(0, 0);
  QWheelEvent wheel(over, form.FPage->mapToGlobal(over), {}, QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(form.FPage, &wheel);
  QTest::mouseClick(code, Qt::LeftButton, {}, QPoint(code->width() / 2, code->height() / 2));
  QTest::mouseClick(text, Qt::LeftButton, Qt::ControlModifier, QPoint(text->width() / 4, text->height() / 2));
  QTest::mouseMove(form.FPage, code->geometry().bottomRight() + QPoint(30, 40));
  QTest::qWait(300);
  Save(&form, zoomName);

  // The count dialog gets 6 and Enter; the preview is photographed and closed.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (auto* count = qobject_cast<TFmAmountAdjust*>(w)) {
      count->Eamount->setText(QStringLiteral("6"));
      count->BtOk->click();
    } else if (auto* preview = qobject_cast<TFmPrintPreview*>(w)) {
      answer.stop();
      preview->resize(960, 620);
      QTest::qWait(300);
      Save(preview, previewName);
      preview->close();
    }
  });
  answer.start(100);
  form.N6->trigger();
  answer.stop();

  form.miZoomFit->trigger();
  form.miUndo->trigger();  // the move of the text
  Grid(form, "designer-grid.png");
  SaveAs(form, "designer-saveas.png");
}

// A 40 x 30 mm item label with a Codabar item barcode, an ISBN as EAN-13 and a QR
// code to the catalogue, open in the main window. The package is left in OUTDIR
// as symbologies.Lab, for the script to print and render.
void Symbologies(const char* name) {
  const std::filesystem::path package = gOut.toStdString() + "/symbologies.Lab";
  TMyZip().PackFolder(TEST_FIXTURES_DIR "/symbologies-template", package, ReadPackagePassword());
  TForm1 form;
  ShowOpened(form, {960, 640}, package, name);
}

}  // namespace

namespace {

// 打印机设置 of a network printer as a library sets one up: 203 dpi, darker and
// faster than the job's own values, labels a little right and up.
void PrinterSet() {
  TempDir config;
  ScopedEnv configEnv("XDG_CONFIG_HOME", config.path().string());
  TPrinterSettings s;
  s.Dpi = 200, s.Density = 8, s.Speed = 3.0, s.OffsetXmm = 0.5, s.OffsetYmm = -0.25, s.StatusQuery = true;
  TPrinterSettings::Write("socket://192.168.1.50:9100", s);
  QTimer::singleShot(300, [] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      Save(w, "dialog-printerset.png");
      w->close();
    }
  });
  TFmPrinterSet dialog(nullptr, "socket://192.168.1.50:9100");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: designer_screenshots OUTDIR\n");
    return 2;
  }
  gOut = QString::fromLocal8Bit(argv[1]);
  DesignerHome home;

  // A spine label typed in: 84 mm paper, two 40 x 30 mm labels a row.
  TFmPageSet pageSet(nullptr);
  pageSet.show();
  for (auto [edit, value] : {std::pair{pageSet.Edit1, "84"}, {pageSet.ELCount, "2"}, {pageSet.EWidth, "40"},
                             {pageSet.EHeight, "30"}, {pageSet.EGAP, "2"}, {pageSet.Edit2, "2"}}) {
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QLatin1String(value));
  }
  Shoot(pageSet, "dialog-pageset.png");
  TViewRec style;
  style.Align = "C", style.FitWidth = true, style.Bold = true, style.CallNumber = "CLC";
  TFmTextSet textSet(nullptr, QStringLiteral("I247.5/123 v.2"), 16, style,
                     {QStringLiteral("宋体"), QStringLiteral("黑体"), QStringLiteral("楷体")});
  Shoot(textSet, "dialog-textset.png");
  TFmBarWidth barWidth(nullptr, 2, QStringLiteral("A31234000012345B"), true, {"CODA", 250, false, ""});
  Shoot(barWidth, "dialog-barwidth.png");
  TFmName nameDialog(nullptr);
  nameDialog.EName->setText(QStringLiteral("Cod1-"));
  Shoot(nameDialog, "dialog-name.png");
  // The label count dialog runs while it is created: photograph it from a timer.
  QTimer::singleShot(300, [] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      Save(w, "dialog-amount.png");
      w->close();
    }
  });
  TFmAmountAdjust amount(nullptr);
  PrinterSet();

  Items(home, false, "items.png");
  Items(home, true, "items-rotated.png");
  Page(home, "page.png");
  Spine(home, "spine-page.png");
  MainWindow(home, "designer.png", "designer-edit.png", "designer-zoom.png", "preview.png");
  Symbologies("designer-symbologies.png");

  // 批量打印 for the sample template (a barcode "Cod1-" and a text "书名"), with a data file chosen.
  TFmBatchPrint batch(nullptr, ReadTemplatePackage(home.path() / "sample.Lab"));
  batch.EDataFile->setText(QStringLiteral("/home/library/新书/books.csv"));
  Shoot(batch, "dialog-batch.png");
  return 0;
}
