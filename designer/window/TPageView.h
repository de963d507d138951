// The main window's view of the label page: the scroll box whose area holds the
// page, a ruler in millimetres above it and left of it, and the zoom, stepped in
// parts of the label's real size about a point that stays where it is.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

class QScrollArea;
class TMyPage;
class TRuler;

class TPageView : public QWidget {
  Q_OBJECT

 public:
  explicit TPageView(QWidget* Parent);

  // A page editor in the scroll box's area, laid out on what it shows (not on an
  // area an earlier, larger page stretched), not shown yet.
  TMyPage* NewPage();
  // The page shown; none: no page.
  void SetPage(TMyPage* Page);
  // Keeps the scroll box's area at least as big as the page, with a margin to
  // scroll in when it is larger than the view.
  void FitPageArea();

  // The next zoom in or out from the page's own, Steps steps away.
  double NextZoom(int Steps) const;
  // The point of the page's window the mouse is over, or the middle of what the
  // scroll box shows of the page.
  QPoint ZoomAnchor() const;
  // Shows the page at Zoom, the point of the page under Anchor (a point of the
  // page's window) staying where it is on the screen.
  void ZoomPage(double Zoom, QPoint Anchor);
  // The rulers follow the page as it is shown now; the zoom as the status bar
  // says it, in parts of the label's real size ("665%"), empty without a page.
  QString ShowRulers();

  QScrollArea* ScrollBox1;
  TRuler* RulerTop;
  TRuler* RulerLeft;

 signals:
  // The page moved on the screen: scrolled, zoomed, resized.
  void Moved();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QWidget* FPageArea;  // the scroll box's area, parent of the pages
  QPointer<TMyPage> FPage;
};
