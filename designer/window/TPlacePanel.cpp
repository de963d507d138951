/*
 * Builds four millimetre spin boxes in a grid and turns a changed box into a placement of the
 * page's selection by that one side. Show fills the boxes from the selection with their signals
 * blocked, so a refresh never places anything. Boxes typed into are tracked so that Enter still
 * places a value equal to the one shown.
 */
#include "TPlacePanel.h"

#include "MessageBox.h"
#include "TMyPage.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

TPlacePanel::TPlacePanel(QWidget* Parent) : QGroupBox(QStringLiteral("位置和大小"), Parent) {
  setObjectName(QStringLiteral("GbPlace"));
  auto* place = new QGridLayout(this);
  place->setContentsMargins(6, 6, 6, 6);
  place->setSpacing(3);
  EPosLeft = Field("EPosLeft", QStringLiteral("左"), 0);
  EPosTop = Field("EPosTop", QStringLiteral("上"), 1);
  EPosWidth = Field("EPosWidth", QStringLiteral("宽"), 2);
  EPosHeight = Field("EPosHeight", QStringLiteral("高"), 3);
  setEnabled(false);
}

QDoubleSpinBox* TPlacePanel::Field(const char* Name, const QString& Caption, int Row) {
  auto* edit = new QDoubleSpinBox(this);
  edit->setObjectName(QLatin1String(Name));
  edit->setDecimals(2);
  edit->setRange(-999.99, 999.99);
  edit->setSingleStep(0.5);
  edit->setSuffix(QStringLiteral(" mm"));
  // Without keyboard tracking, valueChanged comes on a step, Enter or loss of focus, not on each
  // keystroke.
  edit->setKeyboardTracking(false);
  auto* grid = static_cast<QGridLayout*>(layout());
  grid->addWidget(new QLabel(Caption, this), Row, 0);
  grid->addWidget(edit, Row, 1);
  connect(edit, &QDoubleSpinBox::valueChanged, this, [this, edit] { Place(edit); });
  connect(edit->findChild<QLineEdit*>(), &QLineEdit::textEdited, this, [this, edit] { FTyped.insert(edit); });
  connect(edit, &QDoubleSpinBox::editingFinished, this, [this, edit] {
    // Only a box typed into since its value was last taken is placed here, so Enter on a value
    // already shown still places it.
    if (FTyped.remove(edit)) Place(edit);
  });
  return edit;
}

void TPlacePanel::Place(QDoubleSpinBox* Edit) {
  RunHandler(window(), [this, Edit] {
    if (!FPage || !FPage->HasSelection()) return;
    // Only the changed box yields a value; the rest stay nullopt, so their rounded shown values
    // cannot shift the selection.
    const auto given = [&](QDoubleSpinBox* Box) { return Box == Edit ? std::optional(Edit->value()) : std::nullopt; };
    FPage->PlaceSelection(given(EPosLeft), given(EPosTop), given(EPosWidth), given(EPosHeight));
  });
}

std::optional<QRectF> TPlacePanel::Show(TMyPage* Page) {
  FPage = Page;
  // A page whose FScale is not above zero counts as nothing shown, because the conversion to
  // millimetres divides by it.
  const bool any = Page && Page->FScale > 0 && Page->HasSelection();
  setEnabled(any);
  if (!any) return std::nullopt;
  const double mm = Page->FScale;
  const TMyPage::TPlace place = Page->SelectionPlace();
  // A turned item is shown as it is drawn, and says so.
  setTitle(place.Rotation ? QStringLiteral("位置和大小（旋转 %1°）").arg(place.Rotation) : QStringLiteral("位置和大小"));
  // Pixels divided by FScale: 40 px at FScale 8 shows as 5.00 mm.
  const QRectF inMm(place.Shown.topLeft() / mm, place.Shown.size() / mm);
  for (auto [edit, value] : {std::pair{EPosLeft, inMm.left()}, {EPosTop, inMm.top()}, {EPosWidth, inMm.width()},
                             {EPosHeight, inMm.height()}}) {
    // Blocked so that filling the box does not call Place.
    const QSignalBlocker quiet(edit);
    edit->setValue(value);
  }
  EPosWidth->setEnabled(place.Width);
  EPosHeight->setEnabled(place.Height);
  return inMm;
}

void TPlacePanel::Detach() {
  FPage = nullptr;
  // A box with the focus ends its editing as it loses it on the way down.
  for (QDoubleSpinBox* edit : {EPosLeft, EPosTop, EPosWidth, EPosHeight}) edit->disconnect(this);
}
