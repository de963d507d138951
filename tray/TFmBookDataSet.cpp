#include "TFmBookDataSet.h"

#include "TDs.h"
#include "folder/ProgramFolder.h"
#include "forms/MessageBox.h"
#include "obscura/Obscura.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <system_error>

namespace {

constexpr const char* kSection = "Connection";

std::filesystem::path DataSetIni() { return ProgramFolder("SHELFSYNC_HOME") / "DataSet.ini"; }

std::string Text(const QLineEdit* e) { return e->text().toStdString(); }

}  // namespace

TFmBookDataSet::TFmBookDataSet(QWidget* owner) : QDialog(owner), FIni(DataSetIni()) {
  setWindowTitle("设置数据库");
  setFont(FormFont(13));
  setFixedSize(303, 217);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

  int top = 16;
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

  EServerName->setText(QString::fromStdString(FIni.ReadString(kSection, "Server Name", "")));
  EDataBaseName->setText(QString::fromStdString(FIni.ReadString(kSection, "DataBase Name", "")));
  EUser->setText(QString::fromStdString(FIni.ReadString(kSection, "User Name", "")));
  EPassword->setText(QString::fromStdString(obscura::GetPassword(FIni.ReadString(kSection, "Password", ""))));
  const QString provider = QString::fromStdString(FIni.ReadString(kSection, "Provider", ""));
  CbProvider->setCurrentIndex(provider.compare("SQLite", Qt::CaseInsensitive) == 0 ? 1 : 0);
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
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFmBookDataSet::BitBtn2Click() {
  Test.Close();
  Test.ConnectionString = TDs::BuildConnectionString(CbProvider->currentData().toString().toStdString(),
                                                     Text(EPassword), Text(EUser), Text(EDataBaseName),
                                                     Text(EServerName));
  Test.LoginPrompt = false;
  Test.DatabaseFolder = ProgramFolder("SHELFSYNC_HOME");
  bool connected = false;
  try {
    Test.Open();
    connected = true;
  } catch (const std::exception&) {
  }
  MessageBox(this, connected ? "成功链接到目标数据库！" : "无法链接到目标数据库！", "信息", QMessageBox::Information);
}

void TFmBookDataSet::BitBtn1Click() {
  // Written as typed: quoted where reading the file back would trim or unquote them.
  auto write = [&](const char* key, const std::string& value) {
    FIni.WriteString(kSection, key, TIniFile::QuoteForReading(value));
  };
  write("Server Name", Text(EServerName));
  write("DataBase Name", Text(EDataBaseName));
  write("User Name", Text(EUser));
  write("Password", obscura::GetPassword(Text(EPassword)));
  // A file without Provider means SQL Server, and stays so.
  if (SQLite() || FIni.ValueExists(kSection, "Provider")) write("Provider", SQLite() ? "SQLite" : "SQLOLEDB.1");
  // The password's stored form is for the owner only; the file is replaced whole.
  // A file that cannot be written leaves the dialog open with what was typed.
  try {
    FIni.UpdateFile(0600);
  } catch (const std::system_error& e) {
    throw std::runtime_error("无法保存数据库配置 " + DataSetIni().string() + "：" + e.code().message());
  }
  FConfirmed = true;
  accept();
}
