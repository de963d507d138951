/*
 * Builds the batch print dialog and turns its controls into a TLabelData batch. The constructor
 * lays out two choices: a CSV data file with a number of copies for each row, or a running number
 * on one bound item. ShowChoice enables only the controls of the checked choice. Batch reads and
 * checks that choice, catches any std::exception into an error box and then answers nullopt.
 * Preview hands a good batch to OnPreview and leaves the dialog open, while Print keeps the batch
 * in FData, sets FConfirmed and accepts.
 */
#include "TFmBatchPrint.h"

#include "MessageBox.h"
#include "TCsvTable.h"
#include "TSerialNumber.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include <stdexcept>

// The static hook starts empty, and then Browse opens a QFileDialog.
std::function<QString(QWidget*, const QString&)> TFmBatchPrint::ChooseDataFile;

namespace {

// The fixed dialog size, handed to TFmDialog.
constexpr int kWidth = 460, kHeight = 250;

// A whole number of at least Least in Edit, or an error naming the box.
int64_t Number(QLineEdit* Edit, const QString& What, int64_t Least) {
  bool ok = false;
  // toLongLong clears ok on empty or non-numeric text, so an empty box is an error too; for
  // example "0" in the step box, with Least 1, raises the message.
  const int64_t n = Edit->text().trimmed().toLongLong(&ok);
  if (!ok || n < Least || n > 1000000000)
    throw std::runtime_error(QStringLiteral("%1应为 %2 到 1000000000 的整数：“%3”")
                                 .arg(What)
                                 .arg(Least)
                                 .arg(Edit->text())
                                 .toStdString());
  return n;
}

}  // namespace

TFmBatchPrint::TFmBatchPrint(QWidget* Owner, const TLabelRec& Template)
    : TFmDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint,
                kWidth, kHeight),
      FTemplate(Template) {
  setWindowTitle(QStringLiteral("批量打印"));
  // Names each control as it is made, so one expression creates, names and keeps it; the object
  // names let tests find the controls.
  const auto named = [this](auto* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
  };
  RbData = named(new QRadioButton(QStringLiteral("数据文件（CSV，第一行为组件名称）"), this), "RbData");
  EDataFile = named(new QLineEdit(this), "EDataFile");
  BtBrowse = named(new QPushButton(QStringLiteral("浏览(&B)…"), this), "BtBrowse");
  ECopies = named(new QLineEdit(QStringLiteral("1"), this), "ECopies");
  RbSerial = named(new QRadioButton(QStringLiteral("流水号"), this), "RbSerial");
  CbItem = named(new QComboBox(this), "CbItem");
  EStart = named(new QLineEdit(this), "EStart");
  EStep = named(new QLineEdit(QStringLiteral("1"), this), "EStep");
  ECount = named(new QLineEdit(QStringLiteral("1"), this), "ECount");
  BtPreview = named(new QPushButton(QStringLiteral("预览(&V)"), this), "BtPreview");
  BtPrint = named(new QPushButton(QStringLiteral("打印(&P)"), this), "BtPrint");
  BtCancel = named(new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("取消(&Q)"),
                                   this),
                   "BtCancel");
  // EStart is not in this list, so a serial's start value reaches TSerialNumber as typed.
  for (QLineEdit* e : {ECopies, EStep, ECount}) AcceptDigitsOnly(e, false);
  // Only the names TLabelData offers as bindable can be numbered; an empty list disables RbSerial
  // below.
  for (const std::string& name : TLabelData::BindableNames(Template)) CbItem->addItem(QString::fromStdString(name));

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(14, 12, 14, 12);
  grid->addWidget(RbData, 0, 0, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("文件"), this), 1, 0);
  grid->addWidget(EDataFile, 1, 1, 1, 2);
  grid->addWidget(BtBrowse, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("每条数据张数"), this), 2, 0);
  grid->addWidget(ECopies, 2, 1);
  grid->addWidget(RbSerial, 3, 0, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("组件"), this), 4, 0);
  grid->addWidget(CbItem, 4, 1);
  grid->addWidget(new QLabel(QStringLiteral("起始值"), this), 4, 2);
  grid->addWidget(EStart, 4, 3);
  grid->addWidget(new QLabel(QStringLiteral("步长"), this), 5, 0);
  grid->addWidget(EStep, 5, 1);
  grid->addWidget(new QLabel(QStringLiteral("张数"), this), 5, 2);
  grid->addWidget(ECount, 5, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {BtPreview, BtPrint, BtCancel}) {
    // Without this, Enter in a text box would press a dialog button, which QDialog buttons do by
    // default.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  grid->addLayout(buttons, 6, 0, 1, 4);

  // A template without a named barcode or text has nothing to number.
  RbSerial->setEnabled(CbItem->count() > 0);
  // Checked before the connections are made, so no toggled signal fires here; ShowChoice runs once
  // explicitly at the end. Only RbData is connected because the two exclusive radio buttons toggle
  // together.
  RbData->setChecked(true);
  connect(RbData, &QRadioButton::toggled, this, &TFmBatchPrint::ShowChoice);
  connect(BtBrowse, &QPushButton::clicked, this, &TFmBatchPrint::Browse);
  connect(BtPreview, &QPushButton::clicked, this, &TFmBatchPrint::Preview);
  connect(BtPrint, &QPushButton::clicked, this, &TFmBatchPrint::Print);
  connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
  ShowChoice();
}

void TFmBatchPrint::ShowChoice() {
  const bool data = RbData->isChecked();
  // The element type is spelled out because the widgets differ in type.
  for (QWidget* w : std::initializer_list<QWidget*>{EDataFile, BtBrowse, ECopies}) w->setEnabled(data);
  for (QWidget* w : std::initializer_list<QWidget*>{CbItem, EStart, EStep, ECount}) w->setEnabled(!data);
}

void TFmBatchPrint::Browse() {
  const QString file =
      ChooseDataFile ? ChooseDataFile(this, EDataFile->text())
                     : QFileDialog::getOpenFileName(this, QStringLiteral("选择数据文件"), EDataFile->text(),
                                                    QStringLiteral("CSV 数据文件 (*.csv *.CSV *.txt);;所有文件 (*)"));
  // A cancelled choice leaves the box as it was.
  if (!file.isEmpty()) EDataFile->setText(file);
}

std::optional<TLabelData> TFmBatchPrint::Batch() {
  try {
    if (RbData->isChecked()) {
      const QString file = EDataFile->text().trimmed();
      if (file.isEmpty()) throw std::runtime_error("请选择数据文件");
      const int64_t copies = Number(ECopies, QStringLiteral("每条数据张数"), 1);
      // TCsvTable::Read and FromCsv report their errors by throwing, and the catch below shows
      // them.
      return TLabelData::FromCsv(FTemplate, TCsvTable::Read(file.toStdString()), copies);
    }
    const QString start = EStart->text().trimmed();
    const int64_t step = Number(EStep, QStringLiteral("步长"), 1);
    const int64_t count = Number(ECount, QStringLiteral("张数"), 1);
    // The serial is given as "name=start:step", for example item SN, start 001, step 2 gives
    // "SN=001:2".
    const TSerialNumber serial((CbItem->currentText() + "=" + start + ":" + QString::number(step)).toStdString());
    return TLabelData::FromSerials(FTemplate, {serial}, count);
  } catch (const std::exception& e) {
    ShowError(QString::fromStdString(e.what()));
    return std::nullopt;
  }
}

void TFmBatchPrint::Preview() {
  const std::optional<TLabelData> data = Batch();
  // The preview prints into a file and can fail as a job does: said in a box,
  // and the dialog stays with what was chosen.
  if (data && OnPreview) RunHandler(this, [&] { OnPreview(*data); });
}

void TFmBatchPrint::Print() {
  // A failed batch leaves FData empty and the dialog open; FConfirmed is set only after a good
  // batch.
  FData = Batch();
  if (!FData) return;
  FConfirmed = true;
  accept();
}
