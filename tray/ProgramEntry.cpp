#include "ProgramEntry.h"

#include "InstanceLock.h"
#include "RunMode.h"
#include "TDs.h"
#include "TFmServerMain.h"
#include "TSyncScheduler.h"
#include "TServiceApplication.h"
#include "folder/ProgramFolder.h"
#include "folder/TRuntimeFolder.h"
#include "forms/LeakCheck.h"
#include "forms/MessageBox.h"
#include "forms/QtTranslations.h"
#include "journal/Journal.h"

#include <QApplication>
#include <QDateTime>
#include <QTimer>
#include <QMetaObject>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <thread>

namespace {

// What to do where systemd does not run: the program itself syncs as well.
constexpr const char* kRunWithoutSystemd =
    "请不经 systemd 直接运行 shelfsync（安装后以 shelfsync 组成员的身份）：没有显示时它在后台每 120 秒同步一次，"
    "见 README 的 shelfsync 一节";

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

// Headless, nobody sees a tray: the start says where the program works and when
// its first round comes, so a run that prints nothing else is not taken for a hang.
void SayHowItRuns(const TFmServerMain& form) {
  const QTimer& timer = form.Scheduler->TSer;
  const QString first =
      QDateTime::currentDateTime().addMSecs(timer.isActive() ? timer.remainingTime() : timer.interval()).toString("HH:mm:ss");
  JournalPrint(LOG_INFO, "shelfsync 在后台运行，程序目录 " + ProgramFolder(ShelfsyncFolders).string() + "；每 " +
                             std::to_string(timer.interval() / 1000) + " 秒同步一次，第一次在 " + first.toStdString());
}

// Runs the form until the loop ends. A thread still busy with a batch a second
// after the close is not waited for: the process ends without it, its runtime
// folder removed first.
int RunForm(QApplication& app, bool fromService, TRuntimeFolder& runtime) {
  TDs ds;
  TFmServerMain form;
  form.InitWindow(fromService);
  if (Headless()) SayHowItRuns(form);
  if (fromService) form.NotifyReady();
  const int rc = app.exec();
  if (fromService) TServiceApplication::NotifyStopping();
  form.StopUploadThread();
  if (!form.UploadThreadEnded()) {
    runtime.Remove();
    std::_Exit(rc);
  }
  return rc;
}

// INSTALL and UNINSTALL after "-" or "/"; otherwise the service run itself.
int RunService(QApplication& app, const std::vector<std::string>& args, TRuntimeFolder& runtime) {
  const bool silent = FindCmdLineSwitch(args, "SILENT", "-/");
  if (FindCmdLineSwitch(args, "INSTALL", "-/")) {
    const std::filesystem::path unit = TServiceApplication::Install();
    if (!silent) std::cout << "服务 TessalyServer 已安装并设为开机启动：" << unit.string() << '\n';
    // Enabled for a later boot, but nothing can start it here: said even with
    // -silent, which only keeps the confirmation quiet.
    if (!TServiceApplication::SystemdRuns())
      std::cerr << "注意：systemd 没有运行（在容器或 chroot 中？），服务在这里无法启动。" << kRunWithoutSystemd << '\n';
    return 0;
  }
  if (FindCmdLineSwitch(args, "UNINSTALL", "-/")) {
    TServiceApplication::Uninstall();
    // The package's unit stays until the package goes; only its start at boot ends.
    if (!silent) std::cout << (RunsInstalled() ? "服务 TessalyServer 已取消开机启动\n" : "服务 TessalyServer 已卸载\n");
    return 0;
  }
  if (!TServiceApplication::StartedByServiceManager()) {
    JournalPrint(LOG_ERR, TServiceApplication::SystemdRuns()
                              ? std::string("服务进程无法连接到服务管理器：请用 systemctl start TessalyServer 启动")
                              : std::string("服务进程无法连接到服务管理器：systemd 没有运行（在容器或 chroot 中？）。") +
                                    kRunWithoutSystemd);
    return 1;
  }
  // A backslash switch skipped the lock as an install run does; the service run
  // itself never goes without it.
  if (!TakeInstanceLock()) {
    JournalPrint(LOG_ERR, "数据服务程序不可重复开启");
    return 1;
  }
  QuitOnSignals(app);
  return RunForm(app, true, runtime);
}

int RunProgram(int argc, char** argv, TRuntimeFolder& runtime) {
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
    if (serviceMode) return RunService(app, args, runtime);
    QuitOnSignals(app);
    return RunForm(app, false, runtime);
  } catch (const std::exception& e) {
    MessageBox(nullptr, QString::fromStdString(e.what()), "TessalyServer", QMessageBox::Critical);
    return 1;
  }
}

}  // namespace

int ProgramEntry(int argc, char** argv) {
  TRuntimeFolder runtime;
  const int rc = RunProgram(argc, argv, runtime);
  CheckLeaksBeforeQtExit();
  return rc;
}
