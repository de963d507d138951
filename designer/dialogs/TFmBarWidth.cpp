/*
 * Edits a barcode item's settings and hands them back through public fields once confirmed. The
 * constructor builds the width and value fields, then BuildSymbologyFields adds the per-symbology
 * fields and a list whose rows follow TSymbology::All(). It then loads the settings passed in and
 * calls ShowChosen, which enables only the fields the chosen row takes and refreshes the
 * wide-element readout through ShowWide. Confirm checks width, symbology, ratio and value in turn
 * and builds the record with Confirmed. It writes the results and FConfirmed only when every check
 * passes; each failure shows a message and leaves the dialog open.
 */
#include "TFmBarWidth.h"

#include "TLabelData.h"
#include "codepage/Codepage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace {

// The error correction levels in the order of CbLevel's items, so an item index and a letter index
// are the same: index 2 is 'Q'.
constexpr char kLevels[] = "LMQH";

}  // namespace

TFmBarWidth::TFmBarWidth(QWidget* Owner, int BarWidth, const QString& CodeValue, bool HaveCode,
                         const TBarcodeKeys& Code)
    : TFmDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint, 343, 229) {
  LWidth = new QLabel(QStringLiteral("宽度单位"), this);
  LWidth->setGeometry(12, 15, 56, 16);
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
  BuildSymbologyFields();
  Button1 = new QPushButton(QStringLiteral("确定"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(162, 196, 75, 25);
  Button2 = new QPushButton(QStringLiteral("取消"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(256, 196, 75, 25);
  connect(Button1, &QPushButton::clicked, this, &TFmBarWidth::Confirm);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

  EWidth->setText(QString::number(BarWidth));
  ECodeValue->setText(CodeValue);
  CbHaveCode->setChecked(HaveCode);
  // Kept as given, so that Confirm can still name the item's own symbology when no row is chosen.
  FBarWidth = BarWidth;
  FCode = Code;
  // A symbology this version does not know stays unchosen: confirmed so, the
  // dialog says what it is, rather than turning it into another.
  const std::vector<TSymbology>& rows = TSymbology::All();
  // Find's result is taken as an element of All()'s vector, so its distance from the vector's
  // start is its row in the list.
  const TSymbology* current = TSymbology::Find(Code.CodeType);
  if (current) LbCodeType->setCurrentRow(static_cast<int>(current - rows.data()));
  // The ratio is stored in hundredths: 250 shows as "2.5".
  ERatio->setText(QString::number(Code.WideRatio / 100.0));
  CbCheckDigit->setChecked(Code.CheckDigit);
  // A level the item cannot print shows as M, the level without the key.
  const qsizetype level = Code.QrLevel.size() == 1 ? QString::fromLatin1(kLevels).indexOf(QLatin1Char(Code.QrLevel[0])) : -1;
  CbLevel->setCurrentIndex(level < 0 ? 1 : static_cast<int>(level));
  // Connected after the fields are filled, so loading them calls no handler; ShowChosen is then
  // called once directly to set the enabled state.
  connect(LbCodeType, &QListWidget::currentRowChanged, this, &TFmBarWidth::ShowChosen);
  connect(EWidth, &QLineEdit::textChanged, this, &TFmBarWidth::ShowWide);
  connect(ERatio, &QLineEdit::textChanged, this, &TFmBarWidth::ShowWide);
  ShowChosen();
}

void TFmBarWidth::BuildSymbologyFields() {
  auto* ratioCaption = new QLabel(QStringLiteral("宽窄比"), this);
  ratioCaption->setGeometry(12, 105, 56, 16);
  ERatio = new QLineEdit(this);
  ERatio->setObjectName(QStringLiteral("ERatio"));
  ERatio->setGeometry(76, 102, 60, 21);
  AcceptDigitsOnly(ERatio, true);
  LWide = new QLabel(this);
  LWide->setObjectName(QStringLiteral("LWide"));
  LWide->setGeometry(142, 105, 70, 16);
  CbCheckDigit = new QCheckBox(QStringLiteral("加校验码"), this);
  CbCheckDigit->setObjectName(QStringLiteral("CbCheckDigit"));
  CbCheckDigit->setLayoutDirection(Qt::RightToLeft);
  CbCheckDigit->setGeometry(12, 132, 85, 20);
  CbCheckDigit->adjustSize();
  auto* levelCaption = new QLabel(QStringLiteral("纠错等级"), this);
  levelCaption->setGeometry(12, 165, 56, 16);
  CbLevel = new QComboBox(this);
  CbLevel->setObjectName(QStringLiteral("CbLevel"));
  CbLevel->setGeometry(76, 162, 133, 21);
  CbLevel->addItems({QStringLiteral("L（7%）"), QStringLiteral("M（15%）"), QStringLiteral("Q（25%）"),
                     QStringLiteral("H（30%）")});
  auto* typeCaption = new QLabel(QStringLiteral("码制"), this);
  typeCaption->setGeometry(221, 15, 110, 16);
  LbCodeType = new QListWidget(this);
  LbCodeType->setObjectName(QStringLiteral("LbCodeType"));
  LbCodeType->setGeometry(221, 36, 110, 147);
  // Rows are added in All()'s order, which Chosen relies on to turn a row back into a symbology.
  for (const TSymbology& s : TSymbology::All()) LbCodeType->addItem(QString::fromUtf8(s.Name));
}

const TSymbology* TFmBarWidth::Chosen() const {
  const int row = LbCodeType->currentRow();
  const std::vector<TSymbology>& rows = TSymbology::All();
  // currentRow is -1 when nothing is picked, which gives null.
  return row >= 0 && row < static_cast<int>(rows.size()) ? &rows[static_cast<size_t>(row)] : nullptr;
}

void TFmBarWidth::ShowChosen() {
  const TSymbology* s = Chosen();
  const bool matrix = s && s->Drawing == TSymbology::TDrawing::Matrix;
  LWidth->setText(matrix ? QStringLiteral("模块宽度") : QStringLiteral("宽度单位"));
  // With no row chosen the readable-text box stays usable, while the ratio, check and level fields
  // are disabled.
  CbHaveCode->setEnabled(!s || s->Readable);
  ERatio->setEnabled(s && s->Ratio);
  LWide->setEnabled(s && s->Ratio);
  CbCheckDigit->setEnabled(s && s->Check);
  CbLevel->setEnabled(s && s->Levels);
  ShowWide();
}

int TFmBarWidth::TypedRatio() const {
  bool number = false;
  const double ratio = ERatio->text().toDouble(&number);
  // The limit of 1000 keeps ratio * 100 inside an int; NaN, infinity or text that is no number
  // give 0. Example: "2.5" gives 250.
  return number && std::isfinite(ratio) && ratio < 1000 ? Round(ratio * 100) : 0;
}

// What the ratio comes to in whole dots at the width typed: the printer takes
// the wide element in dots.
void TFmBarWidth::ShowWide() {
  const TSymbology* s = Chosen();
  bool whole = false;
  const int width = EWidth->text().toInt(&whole, 10);
  // The readout is cleared rather than left stale whenever the symbology takes no ratio or the
  // width or ratio could not be confirmed.
  if (!s || !s->Ratio || !whole || width < 1 || width > 10 || TypedRatio() == 0) return LWide->clear();
  // The readout is what TSymbology::Wide gives for the same record Confirm would build from these
  // fields.
  TViewRec v = Confirmed(*s, width, TypedRatio());
  LWide->setText(QStringLiteral("宽条 %1 点").arg(TSymbology::Wide(v)));
}

QString TFmBarWidth::TrimmedAsPrinted(const QString& Value) {
  qsizetype b = 0, e = Value.size();
  while (b < e && Value[b].unicode() <= ' ') ++b;
  while (e > b && Value[e - 1].unicode() <= ' ') --e;
  return Value.mid(b, e - b);
}

QString TFmBarWidth::CannotPrint(const QString& Value, const TBarcodeKeys& Code) {
  const QString trimmed = TrimmedAsPrinted(Value);
  const TSymbology* s = TSymbology::Find(Code.CodeType);
  if (trimmed.isEmpty())
    return Value.isEmpty() || s != &TSymbology::Code128() ? QStringLiteral("条码没有内容，不会打印") : QString();
  TViewRec code;
  code.ViewType = "TCodeView";
  // The check runs on a code item carrying the given settings, so TLabelData judges the value as
  // it would for that item.
  Code.Into(code);
  return QString::fromStdString(TLabelData::CannotCarry(code, trimmed.toStdString()));
}

TViewRec TFmBarWidth::Confirmed(const TSymbology& Symbology, int Width, int Ratio) const {
  TViewRec v;
  v.ViewType = "TCodeView";
  v.BarWidth = Width;
  v.CodeType = Symbology.CodeType;
  // Only what the symbology takes is kept, so what it does not take writes no key.
  if (Symbology.Ratio) v.WideRatio = Ratio;
  v.CheckDigit = Symbology.Check && CbCheckDigit->isChecked();
  // currentIndex is -1 for an empty box; the clamp keeps the index inside kLevels' four letters.
  const char level = kLevels[std::clamp(CbLevel->currentIndex(), 0, 3)];
  // M writes nothing, so choosing it drops the key: index 1 leaves QrLevel empty, index 3 sets
  // "H".
  if (Symbology.Levels && level != 'M') v.QrLevel = std::string(1, level);
  return v;
}

void TFmBarWidth::Confirm() {
  bool whole = false;
  const int width = EWidth->text().toInt(&whole, 10);
  if (!whole) return ShowError(QStringLiteral("宽度单位错误"));
  if (width < 1 || width > 10) return ShowError(QStringLiteral("宽度单位大小为1~10"));
  const TSymbology* s = Chosen();
  if (!s) {
    // With no row chosen, the refusal is built from the item's own keys, so the message names the
    // symbology it already has.
    TViewRec unknown;
    FCode.Into(unknown);
    return ShowError(QString::fromStdString(TSymbology::Refused(unknown)));
  }
  const int ratio = TypedRatio();
  // The ratio is compared in hundredths, as TypedRatio gives it, and only for symbologies that
  // take one.
  if (s->Ratio && (ratio < TSymbology::kMinWideRatio || ratio > TSymbology::kMaxWideRatio))
    return ShowError(QStringLiteral("宽窄比应为 2~3（2:1 到 3:1），如 2.5 即 5:2"));
  const TViewRec v = Confirmed(*s, width, ratio);
  if (const std::string why = TSymbology::Refused(v); !why.empty()) return ShowError(QString::fromStdString(why));
  // A value the printer cannot encode would print a barcode that reads wrong; an
  // empty one is kept, as the item says it prints nothing.
  const QString value = TrimBlanks(ECodeValue->text());
  const TBarcodeKeys code = TBarcodeKeys::Of(v);
  if (!value.isEmpty())
    if (const QString why = CannotPrint(value, code); !why.isEmpty()) return ShowError(why);
  // The template keeps its values in GBK: a QR code prints any text, but what GBK
  // has no code for would be lost when the template is saved.
  if (!codepage::FitsAnsi(value.toStdString()))
    return ShowError(QStringLiteral("条码内容中有 GBK（CP936）无法表示的字符（如表情符号），模板保存不了"));
  FBarWidth = width;
  FFontSize = 4;
  FHaveCode = CbHaveCode->isChecked();
  // FCode holds only the keys Confirmed wrote, so settings the symbology does not take are dropped
  // from the item.
  FCode = code;
  FConfirmed = true;
  FCodeValue = value;
  accept();
}
