// An up-down spinner: two arrow buttons beside an edit box that step a whole
// number between limits and write it into the box, as the toolkit's up-down
// control with an associated edit does. The Up and Down keys in the box step it
// too.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

class TUpDown : public QWidget {
  Q_OBJECT

 public:
  // Placed at the right of Associate, as high as it.
  TUpDown(QWidget* Parent, QLineEdit* Associate, int Min, int Max, int Position);

  int Position() const { return FPosition; }
  // Brought to the nearest limit and written into the box; no Click.
  void SetPosition(int Value);
  int Min() const { return FMin; }
  int Max() const { return FMax; }
  // The number typed into the box, when it is a whole number within the limits,
  // becomes the position; the box keeps the text as typed. False otherwise.
  bool TakeTyped();
  // A position past the new maximum comes down to it.
  void SetMax(int Value);

 signals:
  // After an arrow (or arrow key) has stepped the position, or found it at a limit.
  void Click(bool Up);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void Step(bool Up);

  QLineEdit* FAssociate;
  QToolButton* FUp;
  QToolButton* FDown;
  int FMin;
  int FMax;
  int FPosition;
};
