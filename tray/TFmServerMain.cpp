#include "TFmServerMain.h"

#include "TClusterSettings.h"
#include "TDs.h"
#include "TFailureJournal.h"
#include "TFmBookDataSet.h"
#include "TFmGroupSet.h"
#include "TGroupThread.h"
#include "TLocalRequest.h"
#include "TServiceApplication.h"
#include "TSyncScheduler.h"
#include "TSyncState.h"
#include "folder/SharedFolder.h"
#include "forms/MessageBox.h"
#include "journal/Journal.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QPainter>
#include <QPointer>

#include <system_error>

TFmServerMain* FmServerMain = nullptr;

namespace {

// The answer to SyncNow and Resync: what the command prints, standard output and
// standard error a line each, then its exit status.
QByteArray Answer(const std::string& out, const std::string& err, int status) {
  return QByteArray::fromStdString(TLocalRequest::AnswerText(out, err, status));
}

void Reply(QLocalSocket* peer, const QByteArray& answer) {
  // The answer is the last line: no sign of life comes after it.
  for (QTimer* timer : peer->findChildren<QTimer*>()) timer->stop();
  peer->write(answer);
  peer->disconnectFromServer();
}

// While a request waits for its round, the asker hears now and then that the
// copy is at work; a copy that stops answering is then told by its silence.
void KeepAlive(QLocalSocket* peer) {
  auto* timer = new QTimer(peer);
  QObject::connect(timer, &QTimer::timeout, peer, [peer] { peer->write(".\n"); });
  timer->start(TLocalRequest::kKeepAliveMs);
}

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
  connect(&FWatchdog, &QTimer::timeout, this, [this] { FeedWatchdog(); });
  ListenForRequests();
}

TFmServerMain::~TFmServerMain() {
  StopUploadThread();
  TrayIcon.hide();
  // The scheduler watches the thread: it goes first.
  delete Scheduler;
  Scheduler = nullptr;
  if (FUploadThread && UploadThread == FUploadThread.get()) UploadThread = nullptr;
  // Still in a batch: the thread object stays, and ends with the process.
  if (FUploadThread && !FThreadEnded) (void)FUploadThread.release();
  if (FmServerMain == this) FmServerMain = nullptr;
}

QIcon TFmServerMain::AppIcon() { return QIcon(":/shelfsync.png"); }

QIcon TFmServerMain::FailureIcon() {
  // The program's icon with a red mark in its corner, drawn once.
  static const QIcon icon = [] {
    QPixmap pixmap = AppIcon().pixmap(64, 64);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF mark(30, 30, 32, 32);
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(QColor(210, 30, 30));
    p.drawEllipse(mark);
    QFont font = p.font();
    font.setPixelSize(24);
    font.setBold(true);
    p.setFont(font);
    p.drawText(mark, Qt::AlignCenter, "!");
    return QIcon(pixmap);
  }();
  return icon;
}

void TFmServerMain::InitWindow(bool fromService) {
  FromService = fromService;
  OpenSettingsKey();
  N1->setVisible(!FromService);
  miClose->setVisible(!FromService);
  AddTrayIcon();
  // A second upload thread would work the same list beside the first.
  if (FUploadThread) {
    if (Scheduler) ShowState(Scheduler->State());  // the icon and tooltip of the last result again
    return;
  }
  FUploadThread = std::make_unique<TGroupThread>();
  FThreadEnded = false;
  UploadThread = FUploadThread.get();
  Scheduler = new TSyncScheduler(this, FUploadThread.get(), [](const std::string& text) {
    MessageBox(nullptr, QString::fromStdString(text), "错误", QMessageBox::Critical);
  });
  // A database that failed at the start has been reported by the scheduler already.
  if (Scheduler->State().Failed())
    FJournal.Said(Scheduler->State().LastFailure->Cause, Scheduler->State().LastFailure->At.At);
  Scheduler->OnStateChanged = [this](const TSyncState& state) { StateChanged(state); };
  Scheduler->Publish();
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
  RunHandler(nullptr, [this] {
    TFmGroupSet dialog;
    // Its test at opening keeps the tray going: the program may have been ended
    // meanwhile.
    if (!FClosing) dialog.exec();
  });
}

void TFmServerMain::miPropertiesClick() {
  RunHandler(nullptr, [] {
    TFmBookDataSet dialog;
    dialog.exec();
  });
}

void TFmServerMain::closeEvent(QCloseEvent* event) {
  FClosing = true;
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

void TFmServerMain::NotifyReady() {
  FReady = true;
  const TSyncState* state = Scheduler ? &Scheduler->State() : nullptr;
  FStatusSent = state && !state->LastResult.empty() ? state->LastResult : "数据同步服务已启动";
  TServiceApplication::NotifyReady(FStatusSent);
  FWatchdogMs = TServiceApplication::WatchdogMs();
  if (FWatchdogMs <= 0) return;
  FWatchdog.start(std::max<long long>(FWatchdogMs / 2, 1));
  FeedWatchdog();
}

void TFmServerMain::FeedWatchdog() {
  // The timer's firing shows the event loop alive; the upload thread must be
  // waiting for work, or on a batch for less than the watchdog's interval (a
  // request to the center is bounded far below it).
  if (FUploadThread && !FThreadEnded && FUploadThread->Hung(std::chrono::milliseconds(FWatchdogMs))) {
    if (!FWatchdogStarved)
      JournalPrint(LOG_ERR, "上传线程处理一批数据已超过 " + std::to_string(FWatchdogMs / 1000) + " 秒，不再通知看门狗");
    FWatchdogStarved = true;
    return;
  }
  FWatchdogStarved = false;
  TServiceApplication::NotifyWatchdog();
}

void TFmServerMain::StateChanged(const TSyncState& state) {
  try {
    state.Save();
    FStateFileFailed = false;
  } catch (const std::system_error& e) {
    if (!FStateFileFailed) JournalPrint(LOG_WARNING, "无法写入 " + TSyncState::File().string() + "：" + e.code().message());
    FStateFileFailed = true;
  }
  ShowState(state);
  // A status is sent when it says something new: the start of a round repeats
  // the last one's result, which systemd shows already.
  if (FReady && !state.LastResult.empty() && state.LastResult != FStatusSent) {
    TServiceApplication::NotifyStatus(state.LastResult);
    FStatusSent = state.LastResult;
  }
  // A failure is said once, however many ticks it lasts, then once an hour while
  // it lasts; and so is its end.
  for (const TFailureJournal::TLine& line : FJournal.Lines(state, QDateTime::currentDateTime()))
    JournalPrint(line.Priority, line.Text);
}

void TFmServerMain::ShowState(const TSyncState& state) {
  QString tip = "Tessaly图书馆系统服务";
  if (!state.LastResult.empty()) tip += "\n" + QString::fromStdString(state.LastResult);
  if (!state.Outcome.empty() && state.Outcome != "success" && state.Pending >= 0)
    tip += QString("\n待上传 %1 行").arg(state.Pending);
  TrayIcon.setToolTip(tip);
  TrayIcon.setIcon(state.Failed() ? FailureIcon() : AppIcon());
}

void TFmServerMain::ListenForRequests() {
  const QString path = QString::fromStdString(TLocalRequest::SocketPath().string());
  // One copy runs per program folder, so a socket left there is a dead copy's.
  QLocalServer::removeServer(path);
  // In a folder shared by a group, its members ask the running copy too.
  const bool shared = SharedFolderGroup(TLocalRequest::SocketPath().parent_path()).has_value();
  FRequests.setSocketOptions(shared ? QLocalServer::UserAccessOption | QLocalServer::GroupAccessOption
                                    : QLocalServer::UserAccessOption);
  if (!FRequests.listen(path)) {
    JournalPrint(LOG_WARNING, "无法监听 " + path.toStdString() + "：" + FRequests.errorString().toStdString());
    return;
  }
  connect(&FRequests, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = FRequests.nextPendingConnection()) ServeRequest(peer);
  });
}

void TFmServerMain::ServeRequest(QLocalSocket* peer) {
  connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
  // The socket file is the owner's only (and a shared folder's group's); the peer's
  // credentials are checked all the same, so a socket made reachable by mistake
  // still hears nobody else.
  if (!TLocalRequest::PeerAllowed(static_cast<int>(peer->socketDescriptor()))) {
    JournalPrint(LOG_WARNING, "拒绝了另一个用户的本地请求");
    peer->disconnectFromServer();
    return;
  }
  if (FServing >= TLocalRequest::kMaxConnections) {
    Reply(peer, Answer("",
                       "运行中的 shelfsync 正在处理太多本地请求（上限 " +
                           std::to_string(TLocalRequest::kMaxConnections) + " 个），请稍后再试",
                       1));
    return;
  }
  ++FServing;
  connect(peer, &QObject::destroyed, this, [this] { --FServing; });
  auto* wait = new QTimer(peer);
  wait->setSingleShot(true);
  connect(wait, &QTimer::timeout, peer, [peer] {
    peer->abort();
    peer->deleteLater();
  });
  wait->start(TLocalRequest::kRequestWaitMs);
  connect(peer, &QLocalSocket::readyRead, this, [this, peer, wait] {
    // One line, exactly a request: a line longer than any request is refused
    // whole, never cut to one.
    const QByteArray received = peer->peek(TLocalRequest::kMaxLineBytes + 1);
    using TRequest = TLocalRequest::TRequest;
    const TRequest request = TLocalRequest::ReadRequest(std::string_view(received.constData(), received.size()));
    if (request == TRequest::Incomplete) return;
    // One request a connection: what follows it is not read.
    disconnect(peer, &QLocalSocket::readyRead, this, nullptr);
    wait->stop();
    // Asked while this copy could not answer, by a command that has given up
    // since and said so: what it asked for is not done behind its back.
    if (TLocalRequest::PeerGone(static_cast<int>(peer->socketDescriptor()))) return peer->abort();
    switch (request) {
      case TRequest::InitWindowDesktop:
      case TRequest::InitWindowService:
        InitWindow(request == TRequest::InitWindowService);
        return Reply(peer, "OK\n");
      case TRequest::SyncNow: return SyncNowRequest(peer);
      case TRequest::Resync: return ResyncRequest(peer);
      default: return Reply(peer, "ERROR\n");
    }
  });
}

void TFmServerMain::SyncNowRequest(QLocalSocket* peer) {
  if (!Scheduler) return Reply(peer, Answer("", "运行中的 shelfsync 还没有开始同步", 1));
  KeepAlive(peer);
  // The round may outlast the asker, who can give up waiting.
  QPointer<QLocalSocket> asker(peer);
  Scheduler->SyncNow([asker](const TSyncScheduler::TRoundResult& r) {
    if (!asker) return;
    Reply(asker, Answer(TSyncScheduler::Summary(r), r.Pending != 0 ? r.Cause : "", r.Pending == 0 ? 0 : 1));
  });
}

void TFmServerMain::ResyncRequest(QLocalSocket* peer) {
  if (!Scheduler) return Reply(peer, Answer("", "运行中的 shelfsync 还没有开始同步", 1));
  KeepAlive(peer);
  QPointer<QLocalSocket> asker(peer);
  Scheduler->Resync([asker](const TClusterSettings::TResync& r) {
    if (asker) Reply(asker, r.Done ? Answer(r.Message, "", 0) : Answer("", r.Message, 1));
  });
}
