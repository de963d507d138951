/*
 * Asks for an item name in a sizeable tool window with no buttons: Enter confirms a name that is
 * not blank and Escape cancels, both through the filter on the edit box.
 */
#include "TFmName.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

TFmName::TFmName(QWidget* Owner)
    : TFmDialog(Owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint, 279, 53,
                true) {
  setWindowTitle(QStringLiteral("组件名称"));
  // The window can be sized; the edit box grows with it.
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 10, 0);
  row->addWidget(new QLabel(QStringLiteral("组件名称"), this));
  EName = new QLineEdit(this);
  EName->setObjectName(QStringLiteral("EName"));
  row->addWidget(EName, 1);
  EName->installEventFilter(this);
}

bool TFmName::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == EName && Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // A blank name shows the message and keeps the dialog open; an accepted name keeps its
      // blanks as typed.
      if (TrimBlanks(EName->text()).isEmpty()) ShowError(QStringLiteral("名称不能为空"));
      else {
        FConfirmed = true;
        accept();
      }
      // Returning true keeps the key from both the edit box and the dialog.
      return true;
    }
    if (key == Qt::Key_Escape) {
      reject();
      return true;
    }
  }
  return TFmDialog::eventFilter(Watched, Event);
}
