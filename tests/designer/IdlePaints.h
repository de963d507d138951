// Whether the designer rests: the sample template open in the main window, the
// paint events of the page, what is drawn over it and its items counted over two
// seconds of nothing happening (none), then over a drag, a zoom and a selection
// (some each). Run on the offscreen platform and under Xvfb.
#pragma once

#include "MainWindowFixture.h"
#include "TPageOverlay.h"

#include <QApplication>
#include <QEvent>

// Counts the paint events of the page, its overlay and its items.
class PagePaints : public QObject {
 public:
  explicit PagePaints(TMyPage* Page) : FPage(Page) { qApp->installEventFilter(this); }
  ~PagePaints() override { qApp->removeEventFilter(this); }
  int Page = 0, Overlay = 0, Items = 0;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::Paint) return false;
    if (Watched == FPage) ++Page;
    else if (dynamic_cast<TPageOverlay*>(Watched)) ++Overlay;
    else if (auto* item = qobject_cast<TViewBas*>(Watched); item && item->parentWidget() == FPage) ++Items;
    return false;
  }

 private:
  TMyPage* FPage;
};

// The sample template opened, the window left alone: nothing paints.
inline void ExpectRestsWhenIdleAndRepaintsWhenUsed(TForm1& Window, const fs::path& Work) {
  ASSERT_TRUE(TMyZip().PackFolder(fs::path(TEST_FIXTURES_DIR) / "sample-template", Work / "sample.Lab",
                                  ReadPackagePassword()));
  Window.OpenTemplate(Q(Work / "sample.Lab"));
  TMyPage* page = Window.FPage;
  ASSERT_NE(page, nullptr);
  ASSERT_FALSE(page->Items().isEmpty());
  // What opening asked for is painted first.
  QTest::qWait(500);
  {
    PagePaints paints(page);
    QTest::qWait(2000);
    EXPECT_EQ(paints.Page, 0) << "the page painted with nothing happening";
    EXPECT_EQ(paints.Overlay, 0) << "what is drawn over the page painted with nothing happening";
    EXPECT_EQ(paints.Items, 0);
  }
  const auto paintedBy = [&](const char* What, const std::function<void()>& Action) {
    SCOPED_TRACE(What);
    PagePaints paints(page);
    Action();
    QTest::qWait(200);
    EXPECT_GT(paints.Page + paints.Overlay + paints.Items, 0);
    // And it rests again afterwards.
    paints.Page = paints.Overlay = paints.Items = 0;
    QTest::qWait(300);
    EXPECT_EQ(paints.Page + paints.Overlay + paints.Items, 0);
  };
  TViewBas* item = page->Items().at(0);
  const QPoint grip(item->width() / 2, item->height() / 2);
  paintedBy("a selection", [&] {
    Press(item, grip);
    Release(item, grip);
  });
  paintedBy("a drag", [&] {
    const QPoint start = item->mapTo(page, grip);
    Press(item, grip + QPoint(1, 1));
    MoveTo(page, start + QPoint(10, 6));
    MoveTo(page, start + QPoint(20, 12));
    Release(page, start + QPoint(20, 12));
  });
  paintedBy("a zoom", [&] { QTest::keyClick(&Window, Qt::Key_Plus, Qt::ControlModifier); });
}
