// 位置和大小 of the main window: the page's selection in millimetres (its left, top,
// width and height, a turned item's as it is drawn), with the sides the user may
// size enabled. A value the user changes (typed and entered, even one shown
// already, or stepped) places the selection by that value alone: the others are
// shown rounded, and taking them too would move what was not touched.
#pragma once

#include <QGroupBox>
#include <QPointer>
#include <QRectF>
#include <QSet>

#include <optional>

class QDoubleSpinBox;
class TMyPage;

class TPlacePanel : public QGroupBox {
  Q_OBJECT

 public:
  explicit TPlacePanel(QWidget* Parent);

  // Shows Page's selection, and takes what is typed for Page; off without one.
  // What is shown, in millimetres; none when nothing is.
  std::optional<QRectF> Show(TMyPage* Page);
  // Lets go of the page: nothing typed reaches it any more (the window going).
  void Detach();

  QDoubleSpinBox* EPosLeft;
  QDoubleSpinBox* EPosTop;
  QDoubleSpinBox* EPosWidth;
  QDoubleSpinBox* EPosHeight;

 private:
  QDoubleSpinBox* Field(const char* Name, const QString& Caption, int Row);
  void Place(QDoubleSpinBox* Edit);

  QPointer<TMyPage> FPage;
  // The boxes typed into since their value was last taken.
  QSet<QDoubleSpinBox*> FTyped;
};
