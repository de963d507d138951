/*
 * Edits the print settings kept for one destination and runs itself modally from the constructor.
 * It reads the stored settings and shows them with Fill, where an unset value shows as "自动". On
 * confirm it builds a fresh TPrinterSettings through Set from the boxes and writes it before
 * FSettings and FConfirmed change. A failed read or write shows the exception's message; a failed
 * write keeps the dialog open.
 */
#include "TFmPrinterSet.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <stdexcept>

namespace {

// An empty box is "not set": the job keeps its own value.
std::string OrAuto(const QLineEdit* Edit) {
  const QString text = Edit->text().trimmed();
  // An empty or all-space box becomes "auto".
  return text.isEmpty() ? "auto" : text.toStdString();
}

QString Shown(const std::optional<double>& Value, int Decimals) {
  // An unset value leaves the box empty, so its placeholder shows; 0.5 with 2 decimals gives
  // "0.50".
  return Value ? QString::number(*Value, 'f', Decimals) : QString();
}

}  // namespace

TFmPrinterSet::TFmPrinterSet(QWidget* Owner, const std::string& Destination)
    : TFmDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint,
                370, 300),
      FDestination(Destination) {
  setWindowTitle(QStringLiteral("打印机设置"));
  auto* printer = new QLabel(QString::fromStdString(TPrinterSettings::Key(Destination)), this);
  printer->setGeometry(16, 12, 338, 21);
  printer->setToolTip(printer->text());
  // Lays out one row: the caption at x 16, the field at x 110, and the unit caption, when there is
  // one, at x 226.
  const auto row = [this](int y, const QString& label, QWidget* field, const QString& unit) {
    (new QLabel(label, this))->setGeometry(16, y, 90, 21);
    field->setParent(this);
    field->setGeometry(110, y, 110, 21);
    if (!unit.isEmpty()) (new QLabel(unit, this))->setGeometry(226, y, 136, 21);
  };
  CbDpi = new QComboBox(this);
  CbDpi->setObjectName(QStringLiteral("CbDpi"));
  CbDpi->addItems({QStringLiteral("自动"), QStringLiteral("300 Dpi"), QStringLiteral("200 Dpi")});
  row(44, QStringLiteral("分辨率"), CbDpi, {});
  const auto edit = [this](const char* name, bool negative) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QLatin1String(name));
    e->setPlaceholderText(QStringLiteral("自动"));
    // A minus sign is a typed key the digit filter would drop.
    if (!negative) AcceptDigitsOnly(e, true);
    return e;
  };
  EDensity = edit("EDensity", false);
  row(76, QStringLiteral("浓度"), EDensity, QStringLiteral("0 – 15"));
  ESpeed = edit("ESpeed", false);
  row(108, QStringLiteral("速度"), ESpeed, QStringLiteral("英寸/秒，1 – 12"));
  EOffsetX = edit("EOffsetX", true);
  row(140, QStringLiteral("水平偏移"), EOffsetX, QStringLiteral("mm，向右为正"));
  EOffsetY = edit("EOffsetY", true);
  row(172, QStringLiteral("垂直偏移"), EOffsetY, QStringLiteral("mm，向下为正"));
  CbQuery = new QComboBox(this);
  CbQuery->setObjectName(QStringLiteral("CbQuery"));
  CbQuery->addItems({QStringLiteral("自动"), QStringLiteral("开"), QStringLiteral("关")});
  row(204, QStringLiteral("状态查询"), CbQuery, {});
  BtOk = new QPushButton(QStringLiteral("确认(&Y)"), this);
  BtOk->setObjectName(QStringLiteral("BtOk"));
  BtOk->setGeometry(90, 254, 85, 27);
  BtCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("取消(&Q)"), this);
  BtCancel->setObjectName(QStringLiteral("BtCancel"));
  BtCancel->setGeometry(195, 254, 85, 27);
  // The default button, so Enter in any box confirms; the digit filter lets Enter through.
  BtOk->setDefault(true);
  connect(BtOk, &QPushButton::clicked, this, &TFmPrinterSet::Confirm);
  connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

  try {
    // If Read throws, FSettings keeps what it held before, and Fill shows that.
    FSettings = TPrinterSettings::Read(Destination);
  } catch (const std::exception& e) {
    // A damaged file is said; what is confirmed here replaces this printer's part.
    ShowError(QString::fromStdString(e.what()));
  }
  Fill();
  exec();
}

void TFmPrinterSet::Fill() {
  const TPrinterSettings& s = FSettings;
  // Unset selects item 0, 300 selects item 1, and any other value selects item 2.
  CbDpi->setCurrentIndex(!s.Dpi ? 0 : *s.Dpi == 300 ? 1 : 2);
  EDensity->setText(s.Density ? QString::number(*s.Density) : QString());
  ESpeed->setText(Shown(s.Speed, 1));
  EOffsetX->setText(Shown(s.OffsetXmm, 2));
  EOffsetY->setText(Shown(s.OffsetYmm, 2));
  // The three states of the optional flag map to 自动, 开 and 关.
  CbQuery->setCurrentIndex(!s.StatusQuery ? 0 : *s.StatusQuery ? 1 : 2);
}

void TFmPrinterSet::Confirm() {
  TPrinterSettings s;
  try {
    // Combo indexes back to strings: 1 is "300", 2 is "200", anything else "auto".
    s.Set("dpi", CbDpi->currentIndex() == 1 ? "300" : CbDpi->currentIndex() == 2 ? "200" : "auto");
    s.Set("density", OrAuto(EDensity));
    s.Set("speed", OrAuto(ESpeed));
    s.Set("offset-x", OrAuto(EOffsetX));
    s.Set("offset-y", OrAuto(EOffsetY));
    s.Set("status-query", CbQuery->currentIndex() == 1 ? "on" : CbQuery->currentIndex() == 2 ? "off" : "auto");
    // An exception from any Set comes before Write, so the stored settings are then left as they
    // were.
    TPrinterSettings::Write(FDestination, s);
  } catch (const std::exception& e) {
    return ShowError(QString::fromStdString(e.what()));
  }
  // FSettings changes only after a successful write.
  FSettings = s;
  FConfirmed = true;
  accept();
}
