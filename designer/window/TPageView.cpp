#include "TPageView.h"

#include "TMyPage.h"
#include "TRuler.h"

#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The zooms the keys and the wheel step through, as parts of the label's real
// size; the page stops at what it can show.
constexpr double kZooms[] = {0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75, 1, 1.25, 1.5, 2, 3, 4, 6, 8, 12, 16, 24, 32};
// Room round a page that is larger than the scroll box's view.
constexpr int kPageMargin = 20;

}  // namespace

TPageView::TPageView(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("PageView"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  RulerTop = new TRuler(Qt::Horizontal, this);
  RulerTop->setObjectName(QStringLiteral("RulerTop"));
  RulerLeft = new TRuler(Qt::Vertical, this);
  RulerLeft->setObjectName(QStringLiteral("RulerLeft"));
  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  ScrollBox1->setWidgetResizable(true);
  FPageArea = new QWidget;
  FPageArea->setObjectName(QStringLiteral("PageArea"));
  ScrollBox1->setWidget(FPageArea);
  grid->addWidget(RulerTop, 0, 1);
  grid->addWidget(RulerLeft, 1, 0);
  grid->addWidget(ScrollBox1, 1, 1);
  connect(ScrollBox1->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TPageView::Moved);
  connect(ScrollBox1->verticalScrollBar(), &QScrollBar::valueChanged, this, &TPageView::Moved);
  ScrollBox1->viewport()->installEventFilter(this);
}

TMyPage* TPageView::NewPage() {
  FPageArea->setMinimumSize(0, 0);
  FPageArea->resize(ScrollBox1->viewport()->size());
  auto* page = new TMyPage(FPageArea);
  page->FFitArea = ScrollBox1->viewport()->size();
  return page;
}

void TPageView::SetPage(TMyPage* Page) {
  // The page that goes is no longer watched: its events while it is taken down
  // are those of a widget that is no page any more.
  if (FPage) FPage->removeEventFilter(this);
  FPage = Page;
  if (Page) Page->installEventFilter(this);
}

void TPageView::FitPageArea() {
  const QSize page = FPage ? FPage->size() + QSize(2 * kPageMargin, 2 * kPageMargin) : QSize(0, 0);
  FPageArea->setMinimumSize(page);
  FPageArea->resize(page.expandedTo(ScrollBox1->viewport()->size()));
}

double TPageView::NextZoom(int Steps) const {
  if (!FPage || FPage->FScale <= 0) return 1.0;
  const double now = FPage->RealZoom();
  const int count = static_cast<int>(std::size(kZooms));
  // The first step at or above the page's zoom; a page between two steps goes to
  // the next one either way. Past the last step, as far as the page goes.
  int at = 0;
  while (at < count && kZooms[at] < now - 1e-9) ++at;
  const bool between = at == count || kZooms[at] > now + 1e-9;
  const int to = Steps > 0 && between ? at + Steps - 1 : at + Steps;
  if (to >= count) return 8.0;
  return FPage->ZoomForReal(kZooms[std::max(to, 0)]);
}

QPoint TPageView::ZoomAnchor() const {
  if (!FPage) return {};
  const QPoint mouse = FPage->mapFromGlobal(QCursor::pos());
  QWidget* shown = ScrollBox1->viewport();
  if (FPage->rect().contains(mouse) && shown->rect().contains(shown->mapFromGlobal(QCursor::pos()))) return mouse;
  return FPage->mapFrom(shown, shown->rect().center());
}

void TPageView::ZoomPage(double Zoom, QPoint Anchor) {
  if (!FPage || FPage->FScale <= 0) return;
  const QPointF spot = FPage->FromScreen(Anchor);
  const QPoint onView = FPage->mapTo(ScrollBox1->viewport(), Anchor);
  FPage->SetZoom(Zoom);
  FitPageArea();
  // The same point of the page under the same place of the view.
  const QPoint now = FPage->mapTo(FPageArea, (spot * FPage->FZoom).toPoint());
  ScrollBox1->horizontalScrollBar()->setValue(now.x() - onView.x());
  ScrollBox1->verticalScrollBar()->setValue(now.y() - onView.y());
  emit Moved();
}

QString TPageView::ShowRulers() {
  if (!FPage || FPage->FScale <= 0) {
    RulerTop->SetScale(0, 0);
    RulerLeft->SetScale(0, 0);
    return {};
  }
  const QPoint origin = FPage->mapTo(ScrollBox1->viewport(), QPoint(0, 0)) + ScrollBox1->viewport()->pos();
  const QPoint inRulers = ScrollBox1->mapTo(this, origin);
  const double perMm = FPage->FScale * FPage->FZoom;
  RulerTop->SetScale(inRulers.x() - RulerTop->x(), perMm);
  RulerLeft->SetScale(inRulers.y() - RulerLeft->y(), perMm);
  return QStringLiteral("%1%").arg(std::lround(FPage->RealZoom() * 100));
}

bool TPageView::eventFilter(QObject* Watched, QEvent* Event) {
  const bool page = FPage && Watched == FPage.data();
  if (page && Event->type() == QEvent::Resize) FitPageArea();
  if ((page && (Event->type() == QEvent::Move || Event->type() == QEvent::Resize)) ||
      (Watched == ScrollBox1->viewport() && Event->type() == QEvent::Resize))
    emit Moved();
  return QWidget::eventFilter(Watched, Event);
}
