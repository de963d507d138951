#include "TSyncScheduler.h"

#include "ClusterExchange.h"
#include "TClusterSettings.h"
#include "TDs.h"
#include "TGroupRec.h"
#include "TGroupThread.h"
#include "db/SqlDialect.h"
#include "http/EAbort.h"
#include "http/THttpClient.h"
#include "journal/Journal.h"

#include <unistd.h>

#include <mutex>

TSyncScheduler* SyncScheduler = nullptr;

namespace {

// How often a watched upload run is looked at: the end of a round is told at most
// this late.
constexpr int kPollMs = 200;

}  // namespace

TSyncScheduler::TSyncScheduler(QObject* owner, TGroupThread* thread, std::function<void(const std::string&)> showError)
    : QObject(owner), FThread(thread), FShowError(std::move(showError)) {
  SyncScheduler = this;
  FState.Pid = getpid();
  if (!FShowError) FShowError = [](const std::string& text) { JournalPrint(LOG_ERR, text); };
  TSer.setInterval(120000);
  connect(&TSer, &QTimer::timeout, this, [this] { TSerTimer(); });
  FPoll.setInterval(kPollMs);
  connect(&FPoll, &QTimer::timeout, this, [this] { Poll(); });
  if (!Ds || !Ds->AcData.Connected()) {
    // The message says what to check, and the cause after it what is wrong.
    FLastFailure = std::string(NotConnectedText) + (Ds ? Ds->ConnectError : std::string("没有数据模块"));
    FShowError(std::string(DatabaseFailedText) + "\n" + FLastFailure);
    FState.Outcome = "failure";
    FState.LastFailure = TSyncState::TFailure{QDateTime::currentDateTime(), FLastFailure};
    FState.LastResult = FLastFailure;
  }
  // The timer runs even so: a database that comes up after the program (at boot,
  // or once DataSet.ini is written) is tried again at every tick.
  TSer.start();
}

TSyncScheduler::~TSyncScheduler() {
  if (SyncScheduler == this) SyncScheduler = nullptr;
}

bool TSyncScheduler::LibraryReplaced() {
  std::lock_guard lock(Ds->AcDataLock);
  try {
    Ds->AcData.CheckFile();
    return false;
  } catch (const std::exception& e) {
    // Found now, or by a statement of this tick; the connection is closed. This
    // tick fails and says why; the next one connects to whatever is there then, by
    // which time a copy being put in place has been finished.
    Ds->AcData.Close();
    FLastFailure = std::string(NotConnectedText) + e.what() + "；下一轮重新连接";
    return true;
  }
}

bool TSyncScheduler::Connect() {
  if (!Ds) return false;
  bool connected = true;
  {
    // A batch in flight holds the connection, open when the batch began, and checks
    // the library file at each of its statements: the tick does not wait for it to
    // know whether an upload is under way. The upload thread may close the
    // connection, so it is looked at only under the lock.
    std::unique_lock lock(Ds->AcDataLock, std::try_to_lock);
    if (lock.owns_lock()) {
      connected = Ds->AcData.Connected();
      if (connected && LibraryReplaced()) return false;
    }
  }
  if (connected) {
    if (!Ds->SettingsChanged()) return true;
    // The settings were changed while the program ran: taken now, with no batch in
    // flight on the old connection.
    if (FThread) {
      FThread->Suspend();
      FThread->WaitUntilIdle();
    }
    JournalPrint(LOG_INFO, "数据库配置已更改，重新连接数据库");
  }
  {
    // Closed since the last tick by a statement that found the library file
    // replaced, which said so to its caller: this tick connects anew.
    std::lock_guard lock(Ds->AcDataLock);
    if (!Ds->AcData.LostReason().empty()) JournalPrint(LOG_INFO, Ds->AcData.LostReason() + "；重新连接数据库");
  }
  if (!Ds->ConnectDatabase()) {
    FLastFailure = std::string(NotConnectedText) + Ds->ConnectError;
    return false;
  }
  Ds->CheckHaveGroup();
  JournalPrint(LOG_INFO, "已连接数据库");
  return true;
}

std::string TSyncScheduler::ResyncSignal(const std::string& groupId) {
  size_t characters = 0;
  for (unsigned char c : groupId) characters += (c & 0xC0) != 0x80;
  return characters >= 20 ? groupId : groupId + std::string(20 - characters, '0');
}

std::string TSyncScheduler::LoginUrl(const std::string& url, const std::string& groupId, const std::string& checkCode) {
  // A check code with "+" or "&" would otherwise reach the center as another code.
  return url + "Api/GroupLogin?GroupId=" + THttpClient::QueryValue(groupId) + "&Pw=" + THttpClient::QueryValue(checkCode);
}

std::string TSyncScheduler::Summary(const TRoundResult& result) {
  return "已发送 " + std::to_string(result.Batches) + " 批，已上传 " + std::to_string(result.Rows) + " 行，待上传 " +
         RowsText(result.Pending);
}

bool TSyncScheduler::Login(std::string& reply) {
  return TClusterSettings::Login(GroupRec.GroupUrl(), GroupRec.GroupId(), GroupRec.GroupPw(), reply, FLastFailure);
}

void TSyncScheduler::TSerTimer() {
  Poll();  // a run that has ended is kept before this tick starts another
  const bool running = FWatching;
  const int64_t batches = FThread ? FThread->BatchesSent() : 0, rows = FThread ? FThread->RowsUploaded() : 0;
  FState.LastAttempt = QDateTime::currentDateTime();
  // Nothing may leave a timer's dispatch: the silent abort of an unreachable center
  // ends the tick quietly, anything else is reported and the next tick tries again.
  try {
    Tick();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    FLastFailure = e.what();
    FEnd = TEnd::Fault;
    if (Ds) LibraryReplaced();  // the fuller reason, when that is why
    FShowError(FLastFailure);
  }
  if (FResumed || running || FEnd == TEnd::Busy) {
    if (!FRoundOpen) {
      FRoundBatches = batches;
      FRoundRows = rows;
      FRoundOpen = true;
    }
    Watch();
    // A tick that did not log in has cleared the token under a working thread,
    // which stops after its batch: what the tick found is told then.
    if (!FResumed) {
      FCutShort = true;
      FCutEnd = FEnd;
      FCutCause = FLastFailure;
    }
    Publish();
    return;
  }
  EndRound(FEnd, FLastFailure);
}

void TSyncScheduler::Tick() {
  FLastFailure.clear();
  FEnd = TEnd::Fault;
  FResumed = false;
  if (!Connect()) return;
  GroupRec.SetDynNum("");
  // Whether an upload is under way is taken now: reading the settings waits for the
  // batch in flight, by which time the thread has found its token gone and stopped,
  // and this tick must still leave the next login to the next tick.
  const bool uploading = UploadPending;
  if (!LoadGroupSettings()) {
    const std::string url = GroupRec.GroupUrl();
    if (LibraryReplaced()) {
      // Its statements found the file replaced: that, not the settings, is why.
    } else if (!HaveGroup) {
      FLastFailure = NoDataChangeText;
    } else if (url.empty() || url == "Http://") {
      FLastFailure = NoCenterText;
    } else {
      FLastFailure = "自动上传已关闭（SystemRul 第 19 行不是 1）";
      FEnd = TEnd::Off;
    }
    return;
  }
  if (uploading) {
    FLastFailure = "上一轮上传还没有结束";
    FEnd = TEnd::Busy;
    return;
  }

  std::string reply;
  if (!Login(reply)) return;
  if (reply == ResyncSignal(GroupRec.GroupId())) {
    // A rebuild that fails goes unnoticed, and changes nothing: the second login and
    // the reload run on the list as it stood.
    try {
      ExecTogether({{std::string(sqltext::RebuildDataChange), {}}}, "无法重建待上传列表");
    } catch (const std::exception&) {
    }
    // The answer to the second login is the token, whatever it says.
    if (!Login(reply)) return;
  }
  FEnd = TEnd::LoggedIn;
  GroupRec.SetDynNum(reply);
  if (Ds->ReloadDataChange() && FThread) {
    FThread->Resume();
    FResumed = true;
  }
}

void TSyncScheduler::Watch() {
  if (!FThread) return;
  if (!FRoundOpen) {
    FRoundBatches = FThread->BatchesSent();
    FRoundRows = FThread->RowsUploaded();
    FRoundOpen = true;
  }
  FCutShort = false;
  FWatching = true;
  FPoll.start();
}

void TSyncScheduler::Poll() {
  if (!FWatching || (FThread && !FThread->Stopped())) return;
  FWatching = false;
  FPoll.stop();
  const std::string failure = FThread ? FThread->LastFailure() : std::string();
  if (FCutShort) {
    FCutShort = false;
    // What the tick that cut the run short found is the newer news.
    if (FCutEnd != TEnd::Busy) return EndRound(FCutEnd, FCutCause);
    if (failure == NoTokenText) {
      // The end of a stretch, not of the round: the next tick logs in again and the
      // run goes on. Someone who waits for the round gets that tick at once.
      if (FWaiters.empty()) return Publish();
      if (TSer.isActive()) TSer.start();
      return TSerTimer();
    }
  }
  EndRound(failure.empty() ? TEnd::LoggedIn : TEnd::Fault, failure);
}

void TSyncScheduler::EndRound(TEnd end, const std::string& cause) {
  if (end == TEnd::Busy) return Publish();  // an upload nobody watched is under way: no news yet
  const int64_t batchesNow = FThread ? FThread->BatchesSent() : 0, rowsNow = FThread ? FThread->RowsUploaded() : 0;
  const int64_t batches = FRoundOpen ? batchesNow - FRoundBatches : 0, rows = FRoundOpen ? rowsNow - FRoundRows : 0;
  FRoundOpen = false;
  const QDateTime now = QDateTime::currentDateTime();
  const long long pending = PendingRows();
  FState.Pending = pending;
  if (batches > 0) FState.LastUpload = TSyncState::TUpload{now, batches, rows};
  switch (end) {
    case TEnd::LoggedIn:
      FState.LastSuccess = now;
      FState.Outcome = "success";
      FState.LastResult = "已上传 " + std::to_string(rows) + " 行，待上传 " + RowsText(pending);
      break;
    case TEnd::Off:
      FState.Outcome = "off";
      FState.LastResult = cause;
      break;
    default:
      FState.Outcome = "failure";
      FState.LastFailure = TSyncState::TFailure{now, cause};
      FState.LastResult = cause;
      break;
  }
  std::vector<TWaiter> waiters;
  waiters.swap(FWaiters);
  for (const TWaiter& w : waiters)
    w.Done({batchesNow - w.Batches, rowsNow - w.Rows, pending, end == TEnd::LoggedIn ? std::string() : cause});
  Publish();
}

void TSyncScheduler::SyncNow(std::function<void(const TRoundResult&)> done) {
  FWaiters.push_back({std::move(done), FThread ? FThread->BatchesSent() : 0, FThread ? FThread->RowsUploaded() : 0});
  Poll();
  if (FWatching) return;  // the run under way ends the round
  if (TSer.isActive()) TSer.start();
  TSerTimer();
}

void TSyncScheduler::Publish() {
  FState.NextAttempt = TSer.isActive() ? QDateTime::currentDateTime().addMSecs(TSer.remainingTime()) : QDateTime();
  if (OnStateChanged) OnStateChanged(FState);
}
