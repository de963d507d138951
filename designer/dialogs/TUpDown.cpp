/*
 * Places two auto-repeating arrow buttons at the right of an edit box and keeps a whole-number
 * position within limits, always writing it back into the box. Arrow clicks and the box's Up and
 * Down keys both go through Step. Step starts from the typed number when it parses, moves by one,
 * clamps, and emits Click. SetPosition and SetMax change the position without Click.
 */
#include "TUpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

TUpDown::TUpDown(QWidget* Parent, QLineEdit* Associate, int Min, int Max, int Position)
    : QWidget(Parent), FAssociate(Associate), FMin(Min), FMax(Max), FPosition(Min) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FUp = new QToolButton(this);
  FUp->setObjectName(QStringLiteral("Up"));
  FUp->setArrowType(Qt::UpArrow);
  FDown = new QToolButton(this);
  FDown->setObjectName(QStringLiteral("Down"));
  FDown->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {FUp, FDown}) {
    b->setAutoRepeat(true);
    // Without focus the buttons leave the caret and the key filter with the edit box while they
    // repeat.
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(b);
  }
  connect(FUp, &QToolButton::clicked, this, [this] { Step(true); });
  connect(FDown, &QToolButton::clicked, this, [this] { Step(false); });
  const QRect r = Associate->geometry();
  setGeometry(r.right() + 1, r.top(), 17, r.height());
  Associate->installEventFilter(this);
  SetPosition(Position);
}

void TUpDown::SetPosition(int Value) {
  // When Max is below Min the range collapses to Min: with Min 2 and Max 1, any value becomes 2.
  FPosition = std::clamp(Value, FMin, std::max(FMin, FMax));
  FAssociate->setText(QString::number(FPosition));
}

void TUpDown::SetMax(int Value) {
  FMax = Value;
  if (FPosition > std::max(FMin, FMax)) SetPosition(FMax);
}

bool TUpDown::TakeTyped() {
  bool ok = false;
  const int typed = FAssociate->text().trimmed().toInt(&ok);
  if (!ok || typed < FMin || typed > std::max(FMin, FMax)) return false;
  FPosition = typed;
  return true;
}

void TUpDown::Step(bool Up) {
  // A number typed into an editable box is where the step starts from, as with
  // the toolkit's control; text that is no number leaves the last position.
  bool ok = false;
  const int typed = FAssociate->text().trimmed().toInt(&ok);
  // With limits 1 to 10 and "15" typed, this brings it to 10. The next call tries 11 and stays at
  // 10, and Click(true) is still emitted.
  SetPosition(ok ? typed : FPosition);
  SetPosition(FPosition + (Up ? 1 : -1));
  emit Click(Up);
}

bool TUpDown::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FAssociate && Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up);
      // Consuming the key keeps the line edit from also acting on Up and Down.
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}
