// shelfsync's main form. It is never shown: it owns the tray icon and its menu,
// from which the staff open the cluster and database settings dialogs or end the
// program, and, once initialised, the upload thread and the sync scheduler.
#pragma once

#include <QAction>
#include <QLocalServer>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include <filesystem>
#include <memory>

class TGroupThread;
class TSyncScheduler;

class TFmServerMain : public QWidget {
  Q_OBJECT

 public:
  // Shows the cluster item only with HaveGroup, and starts taking the
  // initialise-for-a-service request (RequestSocket).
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

  void NGroupClick();
  void miPropertiesClick();

  // The local request that initialises the window for a service: a line
  // "InitWindow 1" (or "InitWindow 0") on this Unix socket in the program folder,
  // answered "OK". Only a peer running as the same user is heard.
  static std::filesystem::path RequestSocket();
  // The application's own icon.
  static QIcon AppIcon();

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

  std::unique_ptr<TGroupThread> FUploadThread;
  bool FThreadEnded = true;
  QLocalServer FRequests;
};

// The main form, while it exists.
extern TFmServerMain* FmServerMain;
