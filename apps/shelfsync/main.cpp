// shelfsync: keeps the library's data in step with its cluster center.
//
//   shelfsync              the tray program (or the service, or headless without a display)
//   shelfsync -install     writes and enables the systemd unit; -uninstall removes it
//   shelfsync --sync-now   one tick at once, waits for the upload, prints a summary
//   shelfsync --status     the connection, the cluster settings and the pending rows
#include "ClusterExchange.h"
#include "InstanceLock.h"
#include "ProgramEntry.h"
#include "RunMode.h"
#include "TDs.h"
#include "TGroupRec.h"
#include "TGroupThread.h"
#include "TSyncScheduler.h"

#include <QCoreApplication>

#include <iostream>

namespace {

// Pending rows in the database, or -1 when they cannot be counted.
long long PendingRows() {
  if (!HaveGroup || !OpenSql("select count(*) as Pending from DataChange")) return -1;
  try {
    return Ds->AqLs.Fields(0).AsInteger();
  } catch (const std::exception&) {
    return -1;
  }
}

std::string Rows(long long n) { return n < 0 ? std::string("行数未知") : std::to_string(n) + " 行"; }

int Status() {
  TDs ds;
  if (!ds.AcData.Connected()) {
    std::cout << "数据库：未连接（" << ds.ConnectError << "）\n";
    return 1;
  }
  std::cout << "数据库：已连接\n"
            << "DataChange 表：" << (HaveGroup ? "有" : "没有") << '\n';
  std::string url, group, open;
  // Read as stored, without creating the rows; the check code is never shown.
  if (HaveGroup && OpenSql("Select SystemCode,Content from SystemRul where SystemCode in (14,15,19)")) {
    for (ds.AqLs.First(); !ds.AqLs.Eof(); ds.AqLs.Next()) {
      const long long code = ds.AqLs.FieldByName("SystemCode").AsInteger();
      const std::string content = ds.AqLs.FieldByName("Content").AsString();
      (code == 14 ? url : code == 15 ? group : open) = content;
    }
  }
  std::cout << "中心地址：" << url << '\n'
            << "本馆ID：" << group << '\n'
            << "自动上传：" << (open == "1" ? "开" : "关") << '\n'
            << "待上传：" << Rows(PendingRows()) << '\n';
  return 0;
}

int SyncNow() {
  if (!TakeInstanceLock()) {
    std::cerr << "数据服务程序不可重复开启\n";
    return 1;
  }
  TDs ds;
  TGroupThread thread;
  UploadThread = &thread;
  // Without a database the scheduler has said so, and why, as it started.
  TSyncScheduler scheduler(nullptr, &thread);
  if (ds.AcData.Connected()) {
    scheduler.TSerTimer();
    thread.WaitUntilIdle();
  }
  const long long pending = PendingRows();
  std::cout << "已发送 " << thread.BatchesSent() << " 批，已上传 " << thread.RowsUploaded() << " 行，待上传 "
            << Rows(pending) << '\n';
  // Rows left behind are explained: the thread's failure if it ran, else the tick's.
  const std::string why = thread.LastFailure().empty() ? scheduler.LastFailure() : thread.LastFailure();
  if (pending != 0 && ds.AcData.Connected() && !why.empty()) std::cerr << why << '\n';
  thread.Terminate();
  UploadThread = nullptr;
  return pending == 0 ? 0 : 1;
}

void Usage(std::ostream& out) {
  out << "Usage: shelfsync [--sync-now | --status | --help | -h]\n"
         "       shelfsync -install | -uninstall [-silent]\n\n"
         "  (none)       the tray program: every 120 seconds log in to the cluster center and\n"
         "               upload the rows waiting in DataChange; its tray menu opens the cluster\n"
         "               and database settings. Without a display the same sync runs headless,\n"
         "               until SIGTERM or SIGINT. As the account of the TessalyServer unit it\n"
         "               is that service\n"
         "  -install     write and enable the systemd unit TessalyServer.service (\"/\" also\n"
         "               works for \"-\"); -uninstall disables and removes it; -silent says nothing\n"
         "  --sync-now   one round at once; prints batches sent, rows uploaded and rows pending,\n"
         "               and on standard error why rows are left\n"
         "  --status     the database connection (or why it fails), the cluster settings (never\n"
         "               the check code), automatic upload and the pending rows\n"
         "  --help, -h   this text\n\n"
         "Exit status: 0 done (--sync-now: no row pending; --status: the database connects),\n"
         "1 not done or failed (the reason on standard error; also: another copy runs),\n"
         "2 wrong usage.\n"
         "The program folder (DataSet.ini, libobscura.so, LS2.xml) is $SHELFSYNC_HOME, or the\n"
         "folder of the executable.\n";
}

// The switches of the program itself: INSTALL, UNINSTALL and SILENT after "-", "/"
// or a backslash; what each character does is the run-mode decision's to say.
bool ProgramSwitches(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!FindCmdLineSwitch({argv[i]}, "INSTALL", "-/\\") && !FindCmdLineSwitch({argv[i]}, "UNINSTALL", "-/\\") &&
        !FindCmdLineSwitch({argv[i]}, "SILENT", "-/\\"))
      return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (ProgramSwitches(argc, argv)) return ProgramEntry(argc, argv);
  const std::string mode = argv[1];
  if (mode == "--help" || mode == "-h") {
    Usage(std::cout);
    return 0;
  }
  const bool known = mode == "--sync-now" || mode == "--status";
  if (!known || argc > 2) {
    std::cerr << "shelfsync: " << (known ? "多余的参数 " + std::string(argv[2]) : "未知的选项 " + mode) << '\n';
    Usage(std::cerr);
    return 2;
  }
  QCoreApplication app(argc, argv);
  try {
    return mode == "--status" ? Status() : SyncNow();
  } catch (const std::exception& e) {
    std::cerr << "shelfsync: " << e.what() << '\n';
    return 1;
  }
}
