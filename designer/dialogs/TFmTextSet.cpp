/*
 * Builds the text item's dialog with fixed places and fills it with the given text and size. On
 * OK, Confirm checks the text and the size. A blank text, or a size that is not a whole number
 * from 2 to 64, shows an error and leaves the dialog open. Otherwise FText, FFontSize and
 * FConfirmed are set and the dialog is accepted.
 */
#include "TFmTextSet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFmTextSet::TFmTextSet(QWidget* Owner, const QString& Text, int FontSize)
    : TFmDialog(Owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint, 212, 96) {
  auto* textCaption = new QLabel(QStringLiteral("显示文本"), this);
  textCaption->setGeometry(10, 13, 56, 16);
  EText = new QLineEdit(this);
  EText->setObjectName(QStringLiteral("EText"));
  EText->setGeometry(70, 10, 132, 21);
  auto* sizeCaption = new QLabel(QStringLiteral("字符大小"), this);
  sizeCaption->setGeometry(10, 41, 56, 16);
  EFontSize = new QLineEdit(this);
  EFontSize->setObjectName(QStringLiteral("EFontSize"));
  EFontSize->setGeometry(70, 38, 132, 21);
  AcceptDigitsOnly(EFontSize, true);
  Button1 = new QPushButton(QStringLiteral("确定"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(40, 66, 75, 25);
  Button2 = new QPushButton(QStringLiteral("取消"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(127, 66, 75, 25);
  connect(Button1, &QPushButton::clicked, this, &TFmTextSet::Confirm);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

  EText->setText(Text);
  EFontSize->setText(QString::number(FontSize));
  // FText starts as the given text, so a cancelled dialog still holds what it was opened with.
  FText = Text;
}

void TFmTextSet::Confirm() {
  if (TrimBlanks(EText->text()).isEmpty()) return ShowError(QStringLiteral("没有输入要显示的文本"));
  bool whole = false;
  // toInt fails on empty or non-digit text, so "" or "abc" gives 字符大小错误. "1" parses but then fails
  // the 2~64 check below.
  const int size = EFontSize->text().toInt(&whole, 10);
  if (!whole) return ShowError(QStringLiteral("字符大小错误"));
  if (size < 2 || size > 64) return ShowError(QStringLiteral("字符大小为2~64"));
  FFontSize = size;
  FText = TrimBlanks(EText->text());
  FConfirmed = true;
  accept();
}
