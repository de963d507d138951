#include "TFmBarWidth.h"

#include "TLabelData.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFmBarWidth::TFmBarWidth(QWidget* Owner, int BarWidth, const QString& CodeValue, bool HaveCode)
    : TFmDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint, 221, 139) {
  auto* widthCaption = new QLabel(QStringLiteral("宽度单位"), this);
  widthCaption->setGeometry(12, 15, 56, 16);
  EWidth = new QLineEdit(this);
  EWidth->setObjectName(QStringLiteral("EWidth"));
  EWidth->setGeometry(76, 12, 133, 21);
  AcceptDigitsOnly(EWidth, true);
  CbHaveCode = new QCheckBox(QStringLiteral("输出码值"), this);
  CbHaveCode->setObjectName(QStringLiteral("CbHaveCode"));
  // The caption stands left of the box.
  CbHaveCode->setLayoutDirection(Qt::RightToLeft);
  CbHaveCode->setGeometry(12, 42, 85, 20);
  CbHaveCode->adjustSize();
  auto* valueCaption = new QLabel(QStringLiteral("默认文本"), this);
  valueCaption->setGeometry(12, 75, 56, 16);
  ECodeValue = new QLineEdit(this);
  ECodeValue->setObjectName(QStringLiteral("ECodeValue"));
  ECodeValue->setGeometry(76, 72, 133, 21);
  Button1 = new QPushButton(QStringLiteral("确定"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(40, 106, 75, 25);
  Button2 = new QPushButton(QStringLiteral("取消"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(134, 106, 75, 25);
  connect(Button1, &QPushButton::clicked, this, &TFmBarWidth::Confirm);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

  EWidth->setText(QString::number(BarWidth));
  ECodeValue->setText(CodeValue);
  CbHaveCode->setChecked(HaveCode);
  FBarWidth = BarWidth;
}

QString TFmBarWidth::TrimmedAsPrinted(const QString& Value) {
  qsizetype b = 0, e = Value.size();
  while (b < e && Value[b].unicode() <= ' ') ++b;
  while (e > b && Value[e - 1].unicode() <= ' ') --e;
  return Value.mid(b, e - b);
}

QString TFmBarWidth::CannotPrint(const QString& Value) {
  const QString trimmed = TrimmedAsPrinted(Value);
  if (trimmed.isEmpty()) return Value.isEmpty() ? QStringLiteral("条码没有内容，不会打印") : QString();
  TViewRec code;
  code.ViewType = "TCodeView";
  return QString::fromStdString(TLabelData::CannotCarry(code, trimmed.toStdString()));
}

void TFmBarWidth::Confirm() {
  bool whole = false;
  const int width = EWidth->text().toInt(&whole, 10);
  if (!whole) return ShowError(QStringLiteral("宽度单位错误"));
  if (width < 1 || width > 10) return ShowError(QStringLiteral("宽度单位大小为1~10"));
  // A value the printer cannot encode would print a barcode that reads wrong; an
  // empty one is kept, as the item says it prints nothing.
  const QString value = TrimBlanks(ECodeValue->text());
  if (!value.isEmpty())
    if (const QString why = CannotPrint(value); !why.isEmpty()) return ShowError(why);
  FBarWidth = width;
  FFontSize = 4;
  FHaveCode = CbHaveCode->isChecked();
  FConfirmed = true;
  FCodeValue = TrimBlanks(ECodeValue->text());
  accept();
}
