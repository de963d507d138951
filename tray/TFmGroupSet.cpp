/*
 * Edits and tests the cluster center settings. Construction registers the dialog in FmGroupSet and
 * runs FormCreate, which shows the stored address, identifier and check code and logs in at once
 * unless the address is the default. A passed login or test goes through Tested, which locks the
 * entries and unlocks 数据同步 and 自动上传; these buttons start a full resynchronisation or switch
 * automatic upload through TClusterSettings. Every wait runs through Wait, whose FTesting flag
 * makes closeEvent refuse to close the dialog meanwhile.
 */
#include "TFmGroupSet.h"

#include "ClusterExchange.h"
#include "TClusterSettings.h"
#include "TGroupRec.h"
#include "TGroupThread.h"
#include "forms/MessageBox.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// TFmServerMain's NGroupClick returns while this is set, so the tray opens one dialog at a time;
// it is set before FormCreate, so the check holds during the opening login too.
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
  // Sync and automatic upload stay disabled until Tested enables them after a passed login.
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
  // Cleared only if it still names this dialog, so a newer dialog's registration survives.
  if (FmGroupSet == this) FmGroupSet = nullptr;
}

void TFmGroupSet::FormCreate() {
  LoadGroupSettings();
  // The edit limits bind typing only, as a Windows edit box's did: a stored value
  // longer than its box allows (a group identifier of 12 characters, which the
  // center accepts) is shown, and tested, whole.
  const auto show = [](QLineEdit* e, const std::string& value) {
    const QString text = QString::fromStdString(value);
    // setText cuts text to the box's limit, so the limit is raised first: a 12-character
    // identifier raises the identifier box's limit from 10 to 12.
    if (text.size() > e->maxLength()) e->setMaxLength(static_cast<int>(text.size()));
    e->setText(text);
  };
  show(EGroupUrl, GroupRec.GroupUrl());
  show(EGroupId, GroupRec.GroupId());
  show(ECheckNum, GroupRec.GroupPw());
  if (EGroupUrl->text() == "Http://") return;  // no center configured yet
  TestLogin(Text(EGroupUrl), Text(EGroupId), Text(ECheckNum));
}

void TFmGroupSet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  RunHandler(this, [this] { ShowAutoUpState(); });
}

void TFmGroupSet::closeEvent(QCloseEvent* event) {
  if (FTesting) event->ignore();
  else QDialog::closeEvent(event);
}

// The catch restores the dialog and the flag before rethrowing, so a failed step cannot leave the
// dialog disabled and refusing to close.
void TFmGroupSet::Wait(const std::function<void()>& step) {
  FTesting = true;
  setEnabled(false);
  try {
    RunWithWaitCursor(step);
  } catch (...) {
    setEnabled(true);
    FTesting = false;
    throw;
  }
  setEnabled(true);
  FTesting = false;
}

void TFmGroupSet::Tested() {
  for (QLineEdit* e : {EGroupUrl, EGroupId, ECheckNum}) e->setReadOnly(true);
  BLogion->setEnabled(false);
  BSynchro->setEnabled(true);
  bAutoUp->setEnabled(true);
}

// Login's failure text is not used here; on failure only false is returned, and the entries stay
// editable.
bool TFmGroupSet::TestLogin(const std::string& url, const std::string& groupId, const std::string& checkCode) {
  std::string reply, failure;
  if (!TClusterSettings::Login(url, groupId, checkCode, reply, failure, [this](auto& login) { Wait(login); }))
    return false;
  GroupRec.SetDynNum(reply);
  Tested();
  return true;
}

void TFmGroupSet::BLogionClick() {
  std::string failure;
  const auto outcome = TClusterSettings::Test(Text(EGroupUrl), Text(EGroupId), Text(ECheckNum), failure,
                                              [this](auto& login) { Wait(login); });
  using TTest = TClusterSettings::TTest;
  if (outcome == TTest::Passed) Tested();
  // Passed and Refused get the title 系统提示 and any other outcome gets 错误; only Passed shows the
  // information icon.
  MessageBox(this, TClusterSettings::Message(outcome),
             outcome == TTest::Passed || outcome == TTest::Refused ? kNotice : "错误",
             outcome == TTest::Passed ? QMessageBox::Information : QMessageBox::Critical);
}

void TFmGroupSet::BSynchroClick() {
  // Only Yes goes on; No or closing the box leaves everything as it was.
  if (MessageBox(this, "是否与集群中心同步所有数据", "询问", QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) !=
      QMessageBox::Yes)
    return;
  // The batch in flight is waited for as a login is: the tray and the dialog go on.
  const bool started = TClusterSettings::FullResync(UploadThread, [this](auto& stop) { Wait(stop); });
  // The caption is refreshed whether or not the resynchronisation started; only a started one is
  // announced and accepts the dialog.
  ShowAutoUpState();
  if (!started) return;
  MessageBox(this, "数据同步将在后台运行，你可以继续其它操作", kNotice, QMessageBox::Information);
  accept();
}

void TFmGroupSet::bAutoUpClick() {
  const QString caption = bAutoUp->text();
  // The action follows the caption the button showed, then ShowAutoUpState reads the stored state
  // back into it.
  if (caption == "开始上传") TClusterSettings::SetAutoUpload(true);
  if (caption == "停止上传") TClusterSettings::SetAutoUpload(false);
  ShowAutoUpState();
}

void TFmGroupSet::ShowAutoUpState() { bAutoUp->setText(TClusterSettings::AutoUpload() ? "停止上传" : "开始上传"); }
