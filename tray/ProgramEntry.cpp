#include "ProgramEntry.h"

#include "InstanceLock.h"
#include "RunMode.h"
#include "TDs.h"
#include "TFmServerMain.h"
#include "TServiceApplication.h"
#include "folder/ProgramFolder.h"
#include "forms/LeakCheck.h"
#include "forms/MessageBox.h"
#include "forms/QtTranslations.h"
#include "journal/Journal.h"

#include <QApplication>
#include <QMetaObject>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <thread>

namespace {

// SIGTERM (systemd's stop, a session's end) and SIGINT end the event loop as the
// exit item does. They are taken on a thread of their own, so the quit reaches the
// loop safely. A hang-up does not end the program, as a log-off never did.
void QuitOnSignals(QApplication& app) {
  std::signal(SIGHUP, SIG_IGN);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::thread([&app, stop] {
    int sig = 0;
    sigwait(&stop, &sig);
    // As the exit item does, so that a dialog being opened is not shown after it.
    QMetaObject::invokeMethod(
        &app, [] { FmServerMain ? (void)FmServerMain->close() : QCoreApplication::quit(); }, Qt::QueuedConnection);
  }).detach();
}

// Runs the form until the loop ends. A thread still busy with a batch a second
// after the close is not waited for: the process ends without it.
int RunForm(QApplication& app, bool fromService) {
  TDs ds;
  TFmServerMain form;
  form.InitWindow(fromService);
  if (fromService) form.NotifyReady();
  const int rc = app.exec();
  if (fromService) TServiceApplication::NotifyStopping();
  form.StopUploadThread();
  if (!form.UploadThreadEnded()) std::_Exit(rc);
  return rc;
}

// INSTALL and UNINSTALL after "-" or "/"; otherwise the service run itself.
int RunService(QApplication& app, const std::vector<std::string>& args) {
  const bool silent = FindCmdLineSwitch(args, "SILENT", "-/");
  if (FindCmdLineSwitch(args, "INSTALL", "-/")) {
    const std::filesystem::path unit = TServiceApplication::Install();
    if (!silent) std::cout << "服务 TessalyServer 已安装并设为开机启动：" << unit.string() << '\n';
    return 0;
  }
  if (FindCmdLineSwitch(args, "UNINSTALL", "-/")) {
    TServiceApplication::Uninstall();
    // The package's unit stays until the package goes; only its start at boot ends.
    if (!silent) std::cout << (RunsInstalled() ? "服务 TessalyServer 已取消开机启动\n" : "服务 TessalyServer 已卸载\n");
    return 0;
  }
  if (!TServiceApplication::StartedByServiceManager()) {
    JournalPrint(LOG_ERR, "服务进程无法连接到服务管理器：请用 systemctl start TessalyServer 启动");
    return 1;
  }
  // A backslash switch skipped the lock as an install run does; the service run
  // itself never goes without it.
  if (!TakeInstanceLock()) {
    JournalPrint(LOG_ERR, "数据服务程序不可重复开启");
    return 1;
  }
  QuitOnSignals(app);
  return RunForm(app, true);
}

int RunProgram(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool installRun = IsInstallRun(args);
  const bool serviceMode = installRun || IsServiceAccount();
  // The service has no display; a desktop without one runs the same sync headless,
  // and one whose display is gone falls back to that too.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (serviceMode) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  } else if (!platform || !*platform) {
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", display ? "xcb;wayland;offscreen" : "offscreen", 1);
  }

  QApplication app(argc, argv);
  InstallQtTranslations();
  app.setQuitOnLastWindowClosed(false);  // closing a dialog must not end the program
  app.setWindowIcon(TFmServerMain::AppIcon());
  const QString used = QGuiApplication::platformName();
  SetHeadless(serviceMode || used == "offscreen" || used == "minimal");
  try {
    if (!installRun && !TakeInstanceLock()) {
      MessageBox(nullptr, "数据服务程序不可重复开启", "TessalyServer", QMessageBox::Critical);
      return 1;
    }
    if (serviceMode) return RunService(app, args);
    QuitOnSignals(app);
    return RunForm(app, false);
  } catch (const std::exception& e) {
    MessageBox(nullptr, QString::fromStdString(e.what()), "TessalyServer", QMessageBox::Critical);
    return 1;
  }
}

}  // namespace

int ProgramEntry(int argc, char** argv) {
  const int rc = RunProgram(argc, argv);
  CheckLeaksBeforeQtExit();
  return rc;
}
