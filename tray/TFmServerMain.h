// shelfsync's main form. It is never shown: it owns the tray icon and its menu,
// from which the staff open the cluster and database settings dialogs or end the
// program, and, once initialised, the upload thread and the sync scheduler. It is
// the running copy in both run modes: it answers the local requests
// (TLocalRequest), keeps the sync's state where other processes read it, and, as a
// service, tells systemd the last result and feeds its watchdog.
#pragma once

#include "TFailureJournal.h"

#include <QAction>
#include <QLocalServer>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>

class TGroupThread;
class TSyncScheduler;
class TSyncState;

class TFmServerMain : public QWidget {
  Q_OBJECT

 public:
  // Shows the cluster item only with HaveGroup, and starts taking the local
  // requests.
  explicit TFmServerMain(QWidget* parent = nullptr);
  // Stops the upload thread if the close has not; removes the tray icon.
  ~TFmServerMain() override;

  // Adds the tray icon and starts the background work: the upload thread,
  // suspended, then the scheduler. FromService hides the exit item. A second call
  // only changes FromService: one thread and one scheduler serve the process.
  void InitWindow(bool fromService);
  // The icon with its tooltip; shown at once where a tray exists, and as soon as
  // one appears where none does yet.
  void AddTrayIcon();
  // The settings folder that stands for the program's registry key: made when
  // allowed; its contents are not used, and a failure is ignored.
  void OpenSettingsKey();
  // Asks the upload thread to end and waits for it at most one second.
  void StopUploadThread();
  // Did the upload thread end (or never exist)? A thread still busy with a batch
  // after the close must not be waited for: the process ends without it.
  bool UploadThreadEnded() const;
  // Tells the service manager the service is ready, with the last result as its
  // status; from then on every new result goes to it too.
  void NotifyReady();

  void NGroupClick();
  void miPropertiesClick();

  // The application's own icon, and the one shown while the last round failed.
  static QIcon AppIcon();
  static QIcon FailureIcon();

  bool FromService = false;
  QSystemTrayIcon TrayIcon;
  QMenu PopupMenu;
  QAction *NGroup, *N3, *miProperties, *N1, *miClose;
  TSyncScheduler* Scheduler = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void TrayActivated(QSystemTrayIcon::ActivationReason reason);
  void ListenForRequests();
  void ServeRequest(QLocalSocket* peer);
  void SyncNowRequest(QLocalSocket* peer);
  void ResyncRequest(QLocalSocket* peer);
  // The state has changed: the state file, the tooltip and icon, systemd's status,
  // and a new failure or the recovery said once.
  void StateChanged(const TSyncState& state);
  // The tooltip and icon of the state.
  void ShowState(const TSyncState& state);
  void FeedWatchdog();

  std::unique_ptr<TGroupThread> FUploadThread;
  bool FThreadEnded = true;
  // Connections being served, up to TLocalRequest::kMaxConnections. Before the
  // server, whose connections count themselves off as it deletes them.
  int FServing = 0;
  QLocalServer FRequests;
  // The program is ending: a dialog that was being opened is not shown.
  bool FClosing = false;
  bool FReady = false;
  // What the journal has been told of the failures, and the status systemd has.
  TFailureJournal FJournal;
  std::string FStatusSent;
  bool FStateFileFailed = false;
  QTimer FWatchdog;
  long long FWatchdogMs = 0;
  bool FWatchdogStarved = false;
};

// The main form, while it exists.
extern TFmServerMain* FmServerMain;
