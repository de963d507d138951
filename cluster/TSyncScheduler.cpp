#include "TSyncScheduler.h"

#include "ClusterExchange.h"
#include "TDs.h"
#include "TGroupRec.h"
#include "TGroupThread.h"
#include "db/SqlDialect.h"
#include "http/EAbort.h"
#include "journal/Journal.h"

TSyncScheduler::TSyncScheduler(QObject* owner, TGroupThread* thread, std::function<void(const std::string&)> showError)
    : QObject(owner), FThread(thread), FShowError(std::move(showError)) {
  if (!FShowError) FShowError = [](const std::string& text) { JournalPrint(LOG_ERR, text); };
  TSer.setInterval(120000);
  connect(&TSer, &QTimer::timeout, this, [this] { TSerTimer(); });
  if (!Ds || !Ds->AcData.Connected()) {
    FShowError(std::string(DatabaseFailedText));
    FReported = true;
    // The message says what to check; the journal (or standard error) says why.
    FLastFailure = "数据库没有连接：" + (Ds ? Ds->ConnectError : std::string("没有数据模块"));
    JournalPrint(LOG_ERR, FLastFailure);
  }
  // The timer runs even so: a database that comes up after the program (at boot,
  // or once DataSet.ini is written) is tried again at every tick.
  TSer.start();
}

bool TSyncScheduler::Connect() {
  if (!Ds) return false;
  if (Ds->AcData.Connected()) return true;
  if (!Ds->ConnectDatabase()) {
    FLastFailure = "数据库没有连接：" + Ds->ConnectError;
    // Said once: a service left waiting for its database must not fill the journal.
    if (!FReported) {
      JournalPrint(LOG_ERR, DatabaseFailedText);
      JournalPrint(LOG_ERR, FLastFailure);
    }
    FReported = true;
    return false;
  }
  Ds->CheckHaveGroup();
  JournalPrint(LOG_INFO, "已连接数据库");
  FReported = false;
  return true;
}

std::string TSyncScheduler::ResyncSignal(const std::string& groupId) {
  size_t characters = 0;
  for (unsigned char c : groupId) characters += (c & 0xC0) != 0x80;
  return characters >= 20 ? groupId : groupId + std::string(20 - characters, '0');
}

std::string TSyncScheduler::LoginUrl() { return LoginUrl(GroupRec.GroupUrl(), GroupRec.GroupId(), GroupRec.GroupPw()); }

std::string TSyncScheduler::LoginUrl(const std::string& url, const std::string& groupId, const std::string& checkCode) {
  return url + "Api/GroupLogin?GroupId=" + groupId + "&Pw=" + checkCode;
}

void TSyncScheduler::TSerTimer() {
  // Nothing may leave a timer's dispatch: the silent abort of an unreachable center
  // ends the tick quietly, anything else is reported and the next tick tries again.
  try {
    Tick();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    FShowError(e.what());
  }
}

bool TSyncScheduler::Login(std::string& reply) {
  const std::string center = "集群中心 " + GroupRec.GroupUrl();
  std::string failure;
  try {
    if (HttpGetReply(LoginUrl(), reply, &failure)) return true;
  } catch (const EAbort&) {
    FLastFailure = "无法连接" + center + "：" + failure;
    throw;
  }
  FLastFailure = center + " 拒绝登录：" +
                 (!reply.empty() ? reply : !failure.empty() ? failure : std::string("回答不是以 \"OK 开头"));
  return false;
}

void TSyncScheduler::Tick() {
  FLastFailure.clear();
  if (!Connect()) return;
  GroupRec.SetDynNum("");
  // Whether an upload is under way is taken now: reading the settings waits for the
  // batch in flight, by which time the thread has found its token gone and stopped,
  // and this tick must still leave the next login to the next tick.
  const bool uploading = UploadPending;
  if (!LoadGroupSettings()) {
    const std::string url = GroupRec.GroupUrl();
    FLastFailure = !HaveGroup                          ? "数据库中没有 DataChange 表，无法同步"
                   : url.empty() || url == "Http://" ? "没有设置中心地址（SystemRul 第 14 行）"
                                                       : "自动上传已关闭（SystemRul 第 19 行不是 1）";
    return;
  }
  if (uploading) {
    FLastFailure = "上一轮上传还没有结束";
    return;
  }

  std::string reply;
  if (!Login(reply)) return;
  if (reply == ResyncSignal(GroupRec.GroupId())) {
    ExecSql(std::string(sqltext::RebuildDataChange));
    // The answer to the second login is the token, whatever it says.
    if (!Login(reply)) return;
  }
  GroupRec.SetDynNum(reply);
  if (Ds->ReloadDataChange() && FThread) FThread->Resume();
}
