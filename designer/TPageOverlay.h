// What is drawn over the label page: a window over the page's parent, above the
// page and its items. It draws the parts of items and lines lying outside the
// label and frames each of them in red (the page clips its own children at its
// edge; this shows the user that those parts print too, onto the next label, or
// not at all), and the rectangle the mouse draws to select. The mouse passes
// through it.
#pragma once

#include <QWidget>

class TMyPage;

class TPageOverlay : public QWidget {
 public:
  explicit TPageOverlay(TMyPage* Page);

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  TMyPage* FPage;
};
