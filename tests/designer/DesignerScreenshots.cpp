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
#include "TFmTextSet.h"
#include "TForm1.h"
#include "TMyPage.h"
#include "TMyZip.h"
#include "TPicView.h"
#include "TTextView.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QRadioButton>
#include <QPushButton>
#include <QTimer>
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
  auto* code = new TCodeView(page);
  code->move(40, rotated ? 230 : 40);
  code->show();
  auto* text = new TTextView(page);
  text->SetText(QStringLiteral("索书号 I247.5"));
  text->move(rotated ? 330 : 300, 60);
  text->show();
  auto* pic = new TPicView(page);
  pic->resize(160, 120);
  pic->move(rotated ? 720 : 300, 300);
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
// rounded corners, a barcode, a text, a picture, a barcode turned a quarter and
// three lines, the first one selected (red).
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
               view("TPicView", 520, 40, 680, 160), view("TCodeView", 560, 560, 760, 660),
               view("TLineImage", 30, 220, 720, 220), view("TLineImage", 720, 40, 720, 560),
               view("TLineImage", 30, 570, 520, 570)};
  rec.Views[0].Name = "Cod1-", rec.Views[0].Value = "1234567890";
  rec.Views[1].Name = "Txt2-", rec.Views[1].Value = "索书号 I247.5", rec.Views[1].FontSize = 10;
  rec.Views[2].Name = "Pic3-", rec.Views[2].PicFile = "book.bmp";
  rec.Views[3].Name = "Cod4-", rec.Views[3].Value = "1234567890", rec.Views[3].Rotation = 90;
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
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, page.mapTo(&window, QPoint(300, 220)));
  Save(&window, name);
}

// The main window, 1280 x 800, in the full view, with the sample template open;
// then its print preview of six labels (two rows of three).
void MainWindow(const DesignerHome& home, const char* name, const char* previewName) {
  WriteBytes(home.path() / "Systemini.ini", "[Temple]\r\nViewMode=All\r\n");
  std::filesystem::create_symlink(TEST_BIN_DIR "/libtsclib.so", home.path() / "libtsclib.so");
  const std::filesystem::path sample = home.path() / "sample.Lab";
  TMyZip().PackFolder(TEST_FIXTURES_DIR "/sample-template", sample, ReadPackagePassword());
  TForm1 form;
  form.resize(1280, 800);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) std::fprintf(stderr, "main window not shown\n");
  // A network printer without CUPS: opening and previewing send it nothing.
  form.SelectPrinter(QStringLiteral("socket://192.168.0.31"));
  form.OpenTemplate(QString::fromStdString(sample.string()));
  Save(&form, name);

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

  TFmPageSet pageSet(nullptr);
  Shoot(pageSet, "dialog-pageset.png");
  TFmTextSet textSet(nullptr, QStringLiteral("输入要显示的文本"), 8);
  Shoot(textSet, "dialog-textset.png");
  TFmBarWidth barWidth(nullptr, 2, QStringLiteral("1234567890"), false);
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

  Items(home, false, "items.png");
  Items(home, true, "items-rotated.png");
  Page(home, "page.png");
  MainWindow(home, "designer.png", "preview.png");

  // 批量打印 for the sample template (a barcode "Cod1-" and a text "书名"), with a data file chosen.
  TFmBatchPrint batch(nullptr, ReadTemplatePackage(home.path() / "sample.Lab"));
  batch.EDataFile->setText(QStringLiteral("/home/library/新书/books.csv"));
  Shoot(batch, "dialog-batch.png");
  return 0;
}
