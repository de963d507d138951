/*
 * Edits the database connection of DataSet.ini. The constructor lays out the fields, fills them
 * from TConnectionSettings::Load and wires the buttons. Settings() reads the fields back for 测试链接,
 * which checks and tests them on the dialog's own Test connection, and for 确定, which saves before
 * accepting. The provider box's item data, not its caption, becomes Provider, and a SQLite choice
 * disables the server and login fields.
 */
#include "TFmBookDataSet.h"

#include "forms/MessageBox.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

std::string Text(const QLineEdit* e) { return e->text().toStdString(); }

}  // namespace

TFmBookDataSet::TFmBookDataSet(QWidget* owner) : QDialog(owner) {
  setWindowTitle("设置数据库");
  setFont(FormFont(13));
  setFixedSize(303, 217);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

  int top = 16;
  // Each row puts its label at left 24 and its field at left 104, 30 pixels below the last: the
  // five rows start at 16, 46, 76, 106 and 136, leaving top at 166 for the buttons.
  auto row = [&](const char* caption, QWidget* field) {
    auto* label = new QLabel(caption, this);
    label->move(24, top + 3);
    label->adjustSize();
    field->setGeometry(104, top, 175, 21);
    top += 30;
  };
  CbProvider = new QComboBox(this);
  CbProvider->addItem("SQL Server", "SQLOLEDB.1");
  CbProvider->addItem("SQLite 文件", "SQLite");
  row("数据库类型", CbProvider);
  EServerName = new QLineEdit(this);
  row("服务器名", EServerName);
  EDataBaseName = new QLineEdit(this);
  row("数据库名", EDataBaseName);
  EUser = new QLineEdit(this);
  row("登陆用户", EUser);
  EPassword = new QLineEdit(this);
  EPassword->setEchoMode(QLineEdit::Password);
  EPassword->setStyleSheet("lineedit-password-character: 42");
  row("密码", EPassword);

  int left = 24;
  // Left to right the buttons are test, confirm and cancel, at 24, 114 and 204 and 176 from the
  // top, ending at 201 within the fixed height of 217.
  for (QPushButton** b : {&BitBtn2, &BitBtn1, &BitBtn3}) {
    *b = new QPushButton(this);
    (*b)->setGeometry(left, top + 10, 75, 25);
    (*b)->setAutoDefault(false);
    left += 90;
  }
  BitBtn2->setText("测试链接");
  BitBtn1->setText("确定");
  BitBtn3->setText("取消");
  // The dialog sees every key first: Enter steps to the next field.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);

  const TConnectionSettings stored = TConnectionSettings::Load();
  EServerName->setText(QString::fromStdString(stored.ServerName));
  EDataBaseName->setText(QString::fromStdString(stored.DataBaseName));
  EUser->setText(QString::fromStdString(stored.UserName));
  EPassword->setText(QString::fromStdString(stored.Password));
  // The index is set before the signal is connected, so ProviderChanged is called by hand to match
  // the enabled fields to the stored provider.
  CbProvider->setCurrentIndex(stored.SQLite() ? 1 : 0);
  ProviderChanged();

  connect(CbProvider, &QComboBox::currentIndexChanged, this, [this] { ProviderChanged(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { BitBtn2Click(); }); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { BitBtn1Click(); }); });
  connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
  EServerName->setFocus();
}

TFmBookDataSet::~TFmBookDataSet() { Test.Close(); }

bool TFmBookDataSet::SQLite() const { return CbProvider->currentData().toString() == "SQLite"; }

void TFmBookDataSet::ProviderChanged() {
  // A SQLite library is a file named in 数据库名: it has no server and no login.
  for (QLineEdit* e : {EServerName, EUser, EPassword}) e->setEnabled(!SQLite());
}

bool TFmBookDataSet::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Return and the keypad's Enter are both consumed here, so neither reaches a button; every
    // other event goes on to QDialog.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Disabled fields are read too, so a SQLite setting still carries whatever server, user and
// password the boxes hold.
TConnectionSettings TFmBookDataSet::Settings() const {
  TConnectionSettings s;
  s.Provider = CbProvider->currentData().toString().toStdString();
  s.ServerName = Text(EServerName);
  s.DataBaseName = Text(EDataBaseName);
  s.UserName = Text(EUser);
  s.Password = Text(EPassword);
  return s;
}

void TFmBookDataSet::BitBtn2Click() {
  const TConnectionSettings settings = Settings();
  // What DataSet.ini cannot hold is named, not tested: a test that passed would
  // pass for settings that are then stored changed.
  settings.Check();
  // Any std::exception from the test ends in the same failure message, without its cause; after a
  // pass Test stays open until the destructor closes it.
  bool connected = false;
  try {
    settings.Test(Test);
    connected = true;
  } catch (const std::exception&) {
  }
  MessageBox(this, connected ? "成功链接到目标数据库！" : "无法链接到目标数据库！", "信息", QMessageBox::Information);
}

void TFmBookDataSet::BitBtn1Click() {
  // A file that cannot be written leaves the dialog open with what was typed.
  Settings().Save();
  FConfirmed = true;
  accept();
}
