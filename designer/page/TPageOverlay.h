// What is drawn over the label page: a window over the page's parent, above the
// page and its items. It draws the parts of items and lines lying outside the
// label and frames each of them in red (the page clips its own children at its
// edge; this shows the user that those parts print too, onto the next label, or
// not at all), the rectangle the mouse draws to select and the guide of a snap.
// The mouse passes through it.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;
class TMyPage;

class TPageOverlay : public QWidget {
 public:
  explicit TPageOverlay(TMyPage* Page);

  // Repaints only when what it shows has changed since it last painted. Being
  // see-through, it repaints the page beneath it, whose paint asks this again: an
  // update at every ask would paint both for ever.
  void Refresh();

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  // Everything the overlay draws, in its own pixels.
  struct TScene {
    QRect Label;
    struct TItem {
      QRect At;
      QImage Shown;
      bool operator==(const TItem& Other) const { return At == Other.At && Shown.cacheKey() == Other.Shown.cacheKey(); }
    };
    std::vector<TItem> Items;
    std::vector<std::pair<QPoint, QPoint>> Lines;
    std::optional<QRectF> Band;
    std::optional<int> GuideX, GuideY;
    bool operator==(const TScene&) const = default;
  };
  TScene Scene() const;
  // The layers of the scene.
  void PaintPastTheEdge(QPainter& Painter) const;
  void PaintBand(QPainter& Painter) const;
  void PaintGuides(QPainter& Painter) const;

  TMyPage* FPage;
  TScene FShown;
};
