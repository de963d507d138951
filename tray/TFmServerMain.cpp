#include "TFmServerMain.h"

#include "TDs.h"
#include "TFmBookDataSet.h"
#include "TFmGroupSet.h"
#include "TGroupThread.h"
#include "TServiceApplication.h"
#include "TSyncScheduler.h"
#include "folder/ProgramFolder.h"
#include "forms/MessageBox.h"
#include "journal/Journal.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

TFmServerMain* FmServerMain = nullptr;

namespace {
// A request is one short line; a peer that sends more is cut off.
constexpr qint64 kRequestLimit = 64;
}  // namespace

TFmServerMain::TFmServerMain(QWidget* parent) : QWidget(parent) {
  setWindowTitle("FmServerMain");
  FmServerMain = this;
  NGroup = PopupMenu.addAction("集群中心设置", this, [this] { NGroupClick(); });
  N3 = PopupMenu.addSeparator();
  miProperties = PopupMenu.addAction("数据库配置", this, [this] { miPropertiesClick(); });
  N1 = PopupMenu.addSeparator();
  miClose = PopupMenu.addAction("退出(&Q)", this, [this] { close(); });
  // The menu is shown as it stands, a leading separator included.
  PopupMenu.setSeparatorsCollapsible(false);
  NGroup->setVisible(HaveGroup);
  connect(&TrayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) { TrayActivated(reason); });
  ListenForRequests();
}

TFmServerMain::~TFmServerMain() {
  StopUploadThread();
  TrayIcon.hide();
  if (FUploadThread && UploadThread == FUploadThread.get()) UploadThread = nullptr;
  // Still in a batch: the thread object stays, and ends with the process.
  if (FUploadThread && !FThreadEnded) (void)FUploadThread.release();
  if (FmServerMain == this) FmServerMain = nullptr;
}

QIcon TFmServerMain::AppIcon() { return QIcon(":/shelfsync.png"); }

std::filesystem::path TFmServerMain::RequestSocket() {
  return ProgramFolder("SHELFSYNC_HOME") / "TessalyServer.sock";
}

void TFmServerMain::InitWindow(bool fromService) {
  FromService = fromService;
  OpenSettingsKey();
  N1->setVisible(!FromService);
  miClose->setVisible(!FromService);
  AddTrayIcon();
  // A second upload thread would work the same list beside the first.
  if (FUploadThread) return;
  FUploadThread = std::make_unique<TGroupThread>();
  FThreadEnded = false;
  UploadThread = FUploadThread.get();
  Scheduler = new TSyncScheduler(this, FUploadThread.get(), [](const std::string& text) {
    MessageBox(nullptr, QString::fromStdString(text), "错误", QMessageBox::Critical);
  });
}

void TFmServerMain::AddTrayIcon() {
  TrayIcon.setIcon(AppIcon());
  TrayIcon.setToolTip("Tessaly图书馆系统服务");
  // Without a display there is no tray, now or later.
  if (QGuiApplication::platformName() != "offscreen") TrayIcon.show();
}

void TFmServerMain::OpenSettingsKey() {
  std::error_code ignored;
  std::filesystem::create_directories(TServiceApplication::SystemPath("/etc/Norvane/TessalySer"), ignored);
}

void TFmServerMain::TrayActivated(QSystemTrayIcon::ActivationReason reason) {
  // The menu opens on the right button only.
  if (reason != QSystemTrayIcon::Context) return;
  // The cluster item follows a connection made after the start, too.
  NGroup->setVisible(HaveGroup);
  activateWindow();
  PopupMenu.popup(QCursor::pos());
}

void TFmServerMain::NGroupClick() {
  if (FmGroupSet) return;  // already open
  RunHandler(nullptr, [] {
    TFmGroupSet dialog;
    dialog.exec();
  });
}

void TFmServerMain::miPropertiesClick() {
  RunHandler(nullptr, [] {
    TFmBookDataSet dialog;
    dialog.exec();
  });
}

void TFmServerMain::closeEvent(QCloseEvent* event) {
  StopUploadThread();
  event->accept();
  // The main form: closing it ends the program.
  QCoreApplication::quit();
}

void TFmServerMain::StopUploadThread() {
  if (!FUploadThread || FThreadEnded) return;
  FUploadThread->Terminate();
  FThreadEnded = FUploadThread->WaitFor(1000);
}

bool TFmServerMain::UploadThreadEnded() const { return FThreadEnded; }

void TFmServerMain::ListenForRequests() {
  const QString path = QString::fromStdString(RequestSocket().string());
  // One copy runs per program folder, so a socket left there is a dead copy's.
  QLocalServer::removeServer(path);
  FRequests.setSocketOptions(QLocalServer::UserAccessOption);
  if (!FRequests.listen(path)) {
    JournalPrint(LOG_WARNING, "无法监听 " + RequestSocket().string() + "：" + FRequests.errorString().toStdString());
    return;
  }
  connect(&FRequests, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = FRequests.nextPendingConnection()) ServeRequest(peer);
  });
}

void TFmServerMain::ServeRequest(QLocalSocket* peer) {
  connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
  // The socket file is the owner's only; the peer's credentials are checked all the
  // same, so a socket made reachable by mistake still hears nobody else.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
      cred.uid != geteuid()) {
    JournalPrint(LOG_WARNING, "拒绝了用户 " + std::to_string(cred.uid) + " 的初始化请求");
    peer->disconnectFromServer();
    return;
  }
  connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
    if (!peer->canReadLine()) {
      if (peer->bytesAvailable() > kRequestLimit) peer->disconnectFromServer();
      return;
    }
    const QByteArray line = peer->readLine(kRequestLimit).trimmed();
    if (line == "InitWindow 0" || line == "InitWindow 1") {
      InitWindow(line.endsWith('1'));
      peer->write("OK\n");
    } else {
      peer->write("ERROR\n");
    }
    peer->disconnectFromServer();
  });
}
