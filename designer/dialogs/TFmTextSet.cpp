#include "TFmTextSet.h"

#include "TCallNumber.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// The schemes in the order the list shows them, as the template names them.
const char* const kSchemes[] = {"", "CLC", "DDC", "LC", "RE:"};
const char* const kAligns[] = {"L", "C", "R"};
// The face a text has without a FontName of its own.
const QString kDefaultFace = QStringLiteral("宋体");

QLabel* Caption(QWidget* Parent, const QString& Text, int Top) {
  auto* label = new QLabel(Text, Parent);
  label->setGeometry(10, Top + 3, 56, 16);
  return label;
}

// Blanks, tabs and line breaks off both ends: an empty last line is no line.
QString TrimLines(const QString& Text) {
  qsizetype from = 0, to = Text.size();
  const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
  while (from < to && blank(Text[from])) ++from;
  while (to > from && blank(Text[to - 1])) --to;
  return Text.mid(from, to - from);
}

}  // namespace

TFmTextSet::TFmTextSet(QWidget* Owner, const QString& Text, int FontSize, const TViewRec& Style,
                       const QStringList& Faces)
    : TFmDialog(Owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint, 292, 262) {
  Caption(this, QStringLiteral("显示文本"), 10);
  EText = new QPlainTextEdit(this);
  EText->setObjectName(QStringLiteral("EText"));
  EText->setGeometry(70, 10, 212, 60);
  EText->setTabChangesFocus(true);
  EText->installEventFilter(this);
  Caption(this, QStringLiteral("字符大小"), 78);
  EFontSize = new QLineEdit(this);
  EFontSize->setObjectName(QStringLiteral("EFontSize"));
  EFontSize->setGeometry(70, 78, 212, 21);
  AcceptDigitsOnly(EFontSize, true);
  BuildStyle(Style, Faces);
  Button1 = new QPushButton(QStringLiteral("确定"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(120, 230, 75, 25);
  Button2 = new QPushButton(QStringLiteral("取消"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(207, 230, 75, 25);
  connect(Button1, &QPushButton::clicked, this, &TFmTextSet::Confirm);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

  EText->setPlainText(Text);
  EFontSize->setText(QString::number(FontSize));
  FText = Text;
}

void TFmTextSet::BuildStyle(const TViewRec& Style, const QStringList& Faces) {
  FOwnAlign = QString::fromStdString(Style.Align);
  Caption(this, QStringLiteral("对齐"), 106);
  CbAlign = new QComboBox(this);
  CbAlign->setObjectName(QStringLiteral("CbAlign"));
  CbAlign->setGeometry(70, 106, 100, 22);
  CbAlign->addItems({QStringLiteral("左对齐"), QStringLiteral("居中"), QStringLiteral("右对齐")});
  CbAlign->setCurrentIndex(Style.Align == "C" ? 1 : Style.Align == "R" ? 2 : 0);
  CbFitWidth = new QCheckBox(QStringLiteral("缩小以适应"), this);
  CbFitWidth->setObjectName(QStringLiteral("CbFitWidth"));
  CbFitWidth->setGeometry(180, 106, 102, 22);
  CbFitWidth->setChecked(Style.FitWidth);

  Caption(this, QStringLiteral("字体"), 136);
  CbFontName = new QComboBox(this);
  CbFontName->setObjectName(QStringLiteral("CbFontName"));
  CbFontName->setGeometry(70, 136, 150, 22);
  QStringList faces = Faces;
  if (!faces.contains(kDefaultFace)) faces.prepend(kDefaultFace);
  const QString face = Style.FontName.empty() ? kDefaultFace : QString::fromStdString(Style.FontName);
  // A template's face this machine lacks is still the item's: offered, kept.
  if (!faces.contains(face)) faces.append(face);
  CbFontName->addItems(faces);
  CbFontName->setCurrentText(face);
  CbBold = new QCheckBox(QStringLiteral("粗体"), this);
  CbBold->setObjectName(QStringLiteral("CbBold"));
  CbBold->setGeometry(230, 136, 52, 22);
  CbBold->setChecked(Style.Bold);

  Caption(this, QStringLiteral("索书号"), 166);
  CbCallNumber = new QComboBox(this);
  CbCallNumber->setObjectName(QStringLiteral("CbCallNumber"));
  CbCallNumber->setGeometry(70, 166, 100, 22);
  CbCallNumber->addItems({QStringLiteral("无"), QStringLiteral("中图法"), QStringLiteral("Dewey"),
                          QStringLiteral("LC"), QStringLiteral("自定义")});
  ECallRule = new QLineEdit(this);
  ECallRule->setObjectName(QStringLiteral("ECallRule"));
  ECallRule->setGeometry(70, 196, 212, 21);
  ECallRule->setPlaceholderText(QStringLiteral("正则表达式：每个匹配为一行"));
  const QString scheme = QString::fromStdString(Style.CallNumber);
  int index = 0;
  for (int i = 1; i < 4; ++i)
    if (scheme == QLatin1String(kSchemes[i])) index = i;
  if (scheme.startsWith(QLatin1String("RE:"))) index = 4, ECallRule->setText(scheme.mid(3));
  CbCallNumber->setCurrentIndex(index);
  ECallRule->setEnabled(index == 4);
  connect(CbCallNumber, &QComboBox::currentIndexChanged, this, [this](int i) { ECallRule->setEnabled(i == 4); });
}

bool TFmTextSet::eventFilter(QObject* Watched, QEvent* Event) {
  // Enter in the text is a new line; Ctrl+Enter confirms the dialog.
  if (Watched == EText && Event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(Event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
      Confirm();
      return true;
    }
  }
  return TFmDialog::eventFilter(Watched, Event);
}

QString TFmTextSet::ChosenScheme() const {
  const int i = CbCallNumber->currentIndex();
  if (i == 4) return QStringLiteral("RE:") + ECallRule->text();
  return QLatin1String(kSchemes[std::clamp(i, 0, 3)]);
}

void TFmTextSet::Confirm() {
  const QString text = TrimLines(EText->toPlainText());
  if (text.isEmpty()) return ShowError(QStringLiteral("没有输入要显示的文本"));
  bool whole = false;
  const int size = EFontSize->text().toInt(&whole, 10);
  if (!whole) return ShowError(QStringLiteral("字符大小错误"));
  if (size < 2 || size > 64) return ShowError(QStringLiteral("字符大小为2~64"));
  const QString scheme = ChosenScheme();
  // A rule that does not compile is refused here, naming the error, rather
  // than when a label is printed.
  if (const std::string why = TCallNumber::Refused(scheme.toStdString()); !why.empty()) {
    ECallRule->setFocus();
    return ShowError(QString::fromStdString(why));
  }
  FFontSize = size;
  FText = text;
  const int align = std::clamp(CbAlign->currentIndex(), 0, 2);
  // Left without a width of its own is the text as wide as itself, as before.
  FStyle.Align = align == 0 && FOwnAlign.isEmpty() ? "" : kAligns[align];
  FStyle.FitWidth = CbFitWidth->isChecked();
  FStyle.FontName = CbFontName->currentText() == kDefaultFace ? "" : CbFontName->currentText().toStdString();
  FStyle.Bold = CbBold->isChecked();
  FStyle.CallNumber = scheme.toStdString();
  FConfirmed = true;
  accept();
}
