#include "TFmGroupSet.h"

#include "ClusterExchange.h"
#include "TDs.h"
#include "TGroupRec.h"
#include "TGroupThread.h"
#include "TSyncScheduler.h"
#include "db/SqlDialect.h"
#include "forms/MessageBox.h"
#include "secrets/Secrets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFmGroupSet* FmGroupSet = nullptr;

namespace {

constexpr const char* kNotice = "系统提示";

QPushButton* Button(QWidget* parent, const char* caption, int left) {
  auto* b = new QPushButton(caption, parent);
  b->setGeometry(left, 80, 75, 25);
  // No button takes Enter: the dialog has no default button.
  b->setAutoDefault(false);
  return b;
}

QLineEdit* Edit(QWidget* parent, int left, int top, int width, int maxLength) {
  auto* e = new QLineEdit(parent);
  e->setGeometry(left, top, width, 21);
  e->setMaxLength(maxLength);
  return e;
}

std::string Text(const QLineEdit* e) { return e->text().toStdString(); }
std::string Trimmed(const QLineEdit* e) { return e->text().trimmed().toStdString(); }

}  // namespace

TFmGroupSet::TFmGroupSet(QWidget* owner) : QDialog(owner) {
  setWindowTitle("数据集群中心设置");
  setFont(FormFont(13));
  setFixedSize(477, 126);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);

  Label1 = new QLabel("中心地址", this);
  Label1->move(32, 20);
  Label2 = new QLabel("本馆ID", this);
  Label2->move(32, 55);
  Label3 = new QLabel("校验码", this);
  Label3->move(248, 54);
  for (QLabel* l : {Label1, Label2, Label3}) l->adjustSize();
  EGroupUrl = Edit(this, 96, 16, 353, 100);
  EGroupUrl->setText("Http://");
  EGroupId = Edit(this, 96, 48, 139, 10);
  ECheckNum = Edit(this, 310, 48, 139, 30);
  ECheckNum->setEchoMode(QLineEdit::Password);
  ECheckNum->setStyleSheet("lineedit-password-character: 42");
  BLogion = Button(this, "集群测试", 32);
  BSynchro = Button(this, "数据同步", 146);
  bAutoUp = Button(this, "自动上传", 261);
  BClose = Button(this, "返回", 376);
  BSynchro->setEnabled(false);
  bAutoUp->setEnabled(false);

  connect(BLogion, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { BLogionClick(); }); });
  connect(BSynchro, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { BSynchroClick(); }); });
  connect(bAutoUp, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { bAutoUpClick(); }); });
  connect(BClose, &QPushButton::clicked, this, &QDialog::reject);

  FmGroupSet = this;
  // A center that cannot be reached leaves the dialog open and editable.
  RunHandler(this, [this] { FormCreate(); });
}

TFmGroupSet::~TFmGroupSet() {
  if (FmGroupSet == this) FmGroupSet = nullptr;
}

void TFmGroupSet::FormCreate() {
  LoadGroupSettings();
  EGroupUrl->setText(QString::fromStdString(GroupRec.GroupUrl()));
  EGroupId->setText(QString::fromStdString(GroupRec.GroupId()));
  ECheckNum->setText(QString::fromStdString(GroupRec.GroupPw()));
  if (EGroupUrl->text() == "Http://") return;  // no center configured yet
  TestLogin(Text(EGroupUrl), Text(EGroupId), Text(ECheckNum));
}

void TFmGroupSet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  RunHandler(this, [this] { ShowAutoUpState(); });
}

bool TFmGroupSet::TestLogin(const std::string& url, const std::string& groupId, const std::string& checkCode) {
  std::string address = url;
  if (address.empty() || address.back() != '/') address += '/';
  std::string reply;
  if (!HttpGetReply(TSyncScheduler::LoginUrl(address, groupId, checkCode), reply)) return false;
  GroupRec.SetDynNum(reply);
  for (QLineEdit* e : {EGroupUrl, EGroupId, ECheckNum}) e->setReadOnly(true);
  BLogion->setEnabled(false);
  BSynchro->setEnabled(true);
  bAutoUp->setEnabled(true);
  return true;
}

void TFmGroupSet::BLogionClick() {
  const std::string url = Trimmed(EGroupUrl), groupId = Trimmed(EGroupId), checkCode = Trimmed(ECheckNum);
  const char* missing = url.empty() || url == "Http://" ? "没有输入中心地址！"
                        : groupId.empty()               ? "没有输入本馆ID!"
                        : checkCode.empty()             ? "没有输入校验码！"
                                                        : nullptr;
  if (missing) {
    MessageBox(this, missing, "错误", QMessageBox::Critical);
    return;
  }
  if (!TestLogin(url, groupId, checkCode)) {
    MessageBox(this, "集群测试未通过,请确认输入的机群效验信息和网络连接！", kNotice, QMessageBox::Critical);
    return;
  }
  // Protected before anything is written, so a key that cannot be had stores nothing.
  const std::string storedCode = secrets::Protect(checkCode);
  ExecSql("update SystemRul set Content=? where SystemCode=14", {url});
  ExecSql("update SystemRul set Content=? where SystemCode=15", {groupId});
  ExecSql("update SystemRul set Content=? where SystemCode=16", {storedCode});
  // The address as typed: it gains its final "/" at the next LoadGroupSettings.
  GroupRec.SetGroupUrl(url);
  GroupRec.SetGroupId(groupId);
  GroupRec.SetGroupPw(checkCode);
  MessageBox(this, "集群测试已通过，现在可开始数据同步！", kNotice, QMessageBox::Information);
}

void TFmGroupSet::BSynchroClick() {
  if (MessageBox(this, "是否与集群中心同步所有数据", "询问", QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) !=
      QMessageBox::Yes)
    return;
  ExecSql(std::string(sqltext::SwitchGroupOpenOn));
  ShowAutoUpState();
  if (UploadThread && !UploadThread->Suspended()) {
    // Stopped between two batches: the list is rebuilt under no batch in flight.
    UploadThread->Suspend();
    UploadThread->WaitUntilIdle();
  }
  ExecSql(std::string(sqltext::RebuildDataChange));
  if (!Ds || !Ds->ReloadDataChange()) {
    // Nothing to send: a flag left set would keep every later tick from logging in.
    UploadPending = false;
    return;
  }
  if (UploadThread) UploadThread->Resume();
  MessageBox(this, "数据同步将在后台运行，你可以继续其它操作", kNotice, QMessageBox::Information);
  accept();
}

void TFmGroupSet::bAutoUpClick() {
  const QString caption = bAutoUp->text();
  if (caption == "开始上传") ExecSql("Update SystemRul set Content='1' where SystemCode='19'");
  if (caption == "停止上传") {
    ExecSql("Update SystemRul set Content='0' where SystemCode='19'");
    UploadPending = false;
  }
  ShowAutoUpState();
}

void TFmGroupSet::ShowAutoUpState() {
  const bool on = OpenSql("Select * from  SystemRul where systemCode=19 and Content='1'") && Ds->AqLs.RecordCount() > 0;
  bAutoUp->setText(on ? "停止上传" : "开始上传");
}
