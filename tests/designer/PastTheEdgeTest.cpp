// What reaches past the label's edge prints onto the next label, or not at all:
// the page draws it past its edge and marks it, and Test print, the preview and
// the batch say which items before anything is sent, to go on or stop.
#include "MainWindowFixture.h"
#include "ModalScript.h"

#include <QScrollArea>

namespace {

constexpr const char* kWarning =
    "系统提示|Txt1-、第 1 条线 超出标签范围：超出的部分会印到相邻的标签上，或印不出来。是否继续？|warning";

}  // namespace

TEST_F(MainWindowTest, ItemsPastTheEdgeAreDrawnMarkedAndAskedAbout) {
  TForm1& w = Window();
  ChooseFilePrinter();
  TMyPage* page = Create();
  // A text dropped near the right edge runs past it; a line drawn out past it.
  DragToPage(w.ImgText, {page->width() - 200, 100});
  ClickBox(w.CheckBox1);
  DrawLine({page->width() - 100, 400}, {page->width() + 40, 400});
  ClickBox(w.CheckBox1);
  TViewBas* text = page->Items().at(0);
  ASSERT_GT(text->geometry().right(), page->width());
  EXPECT_EQ(page->PastTheEdge(), (QStringList{QStringLiteral("Txt1-"), QStringLiteral("第 1 条线")}));

  // Drawn past the page, framed in red: the text's strokes right of the page, on
  // its rows.
  QApplication::processEvents();
  const QImage area = w.ScrollBox1->widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect onArea = text->geometry().translated(page->pos());
  const QRect outside(page->geometry().right() + 3, onArea.top() + 2, onArea.right() - page->geometry().right() - 6,
                      onArea.height() - 4);
  EXPECT_GT(BlackIn(area, outside).second, 100) << "the text's part past the edge is drawn";
  int red = 0;
  for (int x = onArea.left(); x <= onArea.right(); ++x) red += area.pixel(x, onArea.top()) == qRgb(255, 0, 0);
  EXPECT_GT(red, onArea.width() / 4) << "and framed";

  // Each printing command asks; 停止 sends nothing and asks for nothing more.
  for (QAction* command : {w.N5, w.N6, w.N7}) {
    SCOPED_TRACE(command->text().toStdString());
    ModalScript script;
    script.Box(kWarning, QMessageBox::Cancel);
    Command(command);
  }
  EXPECT_FALSE(fs::exists(PrinterFile()));
  EXPECT_FALSE(fs::exists(home.path() / TForm1::kTestPackage));
  // 继续 prints as it stands.
  {
    ModalScript script;
    script.Box(kWarning, QMessageBox::Ok);
    script.On("TFmAmountAdjust", TypeCount(QStringLiteral("1")));
    Command(w.N5);
  }
  EXPECT_TRUE(fs::exists(PrinterFile()));

  // The line undone and the text moved back inside: nothing is asked.
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(page->FLines.empty());
  const QPoint grip(20, text->height() / 2), from = text->mapTo(page, grip);
  Press(text, grip);
  MoveTo(page, from - QPoint(250, 0));
  MoveTo(page, from - QPoint(500, 0));
  Release(page, from - QPoint(500, 0));
  ASSERT_TRUE(page->PastTheEdge().isEmpty()) << page->PastTheEdge().join(',').toStdString();
  fs::remove(PrinterFile());
  {
    ModalScript script;
    script.On("TFmAmountAdjust", TypeCount(QStringLiteral("1")));
    Command(w.N5);
  }
  EXPECT_TRUE(fs::exists(PrinterFile()));
}
