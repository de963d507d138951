// The cluster settings dialog: the center's address, this library's identifier and
// check code, tested by a login and stored in SystemRul; a full synchronisation;
// automatic upload on and off. Each action is a step of TClusterSettings, which
// the commands of `shelfsync` take too.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class TFmGroupSet : public QDialog {
  Q_OBJECT

 public:
  // Loads the settings and, when a center is configured, tests them at once.
  explicit TFmGroupSet(QWidget* owner = nullptr);
  ~TFmGroupSet() override;

  // Logs in with these settings; on success keeps the token in GroupRec, locks the
  // entries and unlocks the synchronisation buttons. A refused or timed-out center
  // raises the silent abort. The dialog and the tray stay responsive meanwhile,
  // under the wait cursor.
  bool TestLogin(const std::string& url, const std::string& groupId, const std::string& checkCode);
  // The caption of bAutoUp from row 19: "停止上传" when automatic upload is on,
  // "开始上传" otherwise.
  void ShowAutoUpState();

  QLabel *Label1, *Label2, *Label3;
  QLineEdit *EGroupUrl, *EGroupId, *ECheckNum;
  QPushButton *BLogion, *BSynchro, *bAutoUp, *BClose;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Runs a step that waits (a login, the upload thread's batch in flight) aside
  // (RunWithWaitCursor), the dialog taking no input meanwhile.
  void Wait(const std::function<void()>& step);
  // The entries and buttons of a passed test.
  void Tested();
  void FormCreate();
  void BLogionClick();
  void BSynchroClick();
  void bAutoUpClick();

  // A login is under way: the dialog does not close under it.
  bool FTesting = false;
};

// The dialog while it is open.
extern TFmGroupSet* FmGroupSet;
