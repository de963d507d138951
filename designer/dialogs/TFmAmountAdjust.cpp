#include "TFmAmountAdjust.h"

#include "TUpDown.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

TFmAmountAdjust::TFmAmountAdjust(QWidget* Owner)
    : TFmDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint,
                236, 111) {
  setWindowTitle(QStringLiteral("标签数量"));
  Eamount = new QLineEdit(this);
  Eamount->setObjectName(QStringLiteral("Eamount"));
  Eamount->setGeometry(60, 24, 100, 21);
  AcceptDigitsOnly(Eamount, false);
  // Installed after the digit filter, so it sees Enter first.
  Eamount->installEventFilter(this);
  UpDown1 = new TUpDown(this, Eamount, 0, 10, 1);
  UpDown1->setObjectName(QStringLiteral("UpDown1"));
  BtOk = new QPushButton(QStringLiteral("确认(&Y)"), this);
  BtOk->setObjectName(QStringLiteral("BtOk"));
  BtOk->setGeometry(26, 70, 85, 27);
  BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("取消(&Q)"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn2->setGeometry(126, 70, 85, 27);
  // Enter belongs to the edit box alone; no button is pressed by default.
  for (QPushButton* b : {BtOk, BitBtn2}) b->setAutoDefault(false);
  connect(BtOk, &QPushButton::clicked, this, &TFmAmountAdjust::Confirm);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

  exec();
}

void TFmAmountAdjust::Confirm() {
  const QString text = Eamount->text();
  if (TrimBlanks(text).isEmpty()) return ShowError(QStringLiteral("输入数量错误"));
  bool ok = false;
  const int amount = TrimBlanks(text).toInt(&ok, 10);
  // A pasted text that is no 32-bit whole number is refused, as the toolkit's
  // conversion refuses it, and the dialog stays open.
  if (!ok) return ShowError(QStringLiteral("“%1”不是有效的整数值").arg(text));
  FAmount = amount;
  FConfirmed = true;
  accept();
}

bool TFmAmountAdjust::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Eamount && Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      BtOk->click();
      return true;
    }
  }
  return TFmDialog::eventFilter(Watched, Event);
}
