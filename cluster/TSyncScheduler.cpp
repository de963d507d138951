#include "TSyncScheduler.h"

#include "ClusterExchange.h"
#include "TAsideWork.h"
#include "TDs.h"
#include "TGroupRec.h"
#include "TGroupThread.h"
#include "THeartbeat.h"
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
// How often a step that waits for the upload thread to stop looks at it.
constexpr int kStopPollMs = 20;

constexpr std::string_view kUploading = "上一轮上传还没有结束";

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
  FStopPoll.setInterval(kStopPollMs);
  connect(&FStopPoll, &QTimer::timeout, this, [this] {
    if (!ThreadStopped()) return;
    FStopPoll.stop();
    std::vector<std::function<void()>> waiters;
    waiters.swap(FStopWaiters);
    for (const auto& then : waiters) then();
  });
  if (!Ds || !Ds->AcData.Connected()) {
    // The message says what to check, and the cause after it what is wrong.
    FLastFailure = std::string(NotConnectedText) + (Ds ? Ds->ConnectError : std::string("没有数据模块"));
    FKind = TFailureKind::Database;
    FShowError(std::string(DatabaseFailedText) + "\n" + FLastFailure);
    FState.Outcome = "failure";
    FState.LastFailure = TSyncState::TFailure{QDateTime::currentDateTime(), FLastFailure, FKind};
    FState.ConsecutiveFailures = 1;
    FState.LastResult = FLastFailure;
  } else {
    // The rows waiting now are dated from the start: a monitor sees how long they
    // have waited before the first round.
    CountPending();
  }
  // The timer runs even so: a database that comes up after the program (at boot,
  // or once DataSet.ini is written) is tried again at every tick.
  TSer.start();
}

TSyncScheduler::~TSyncScheduler() {
  // Logins and a heartbeat under way are cancelled and waited for, before anything
  // their ends would use goes.
  FAside.clear();
  if (SyncScheduler == this) SyncScheduler = nullptr;
}

bool TSyncScheduler::Busy() const { return FTicking || FWatching || FResyncs > 0 || !FAside.empty(); }

bool TSyncScheduler::ThreadStopped() const { return !FThread || FThread->Stopped(); }

void TSyncScheduler::WhenStopped(std::function<void()> then) {
  // Looked at from the timer even when the thread has stopped already: the caller
  // hands its step on, and the step's end must not come before that.
  FStopWaiters.push_back(std::move(then));
  FStopPoll.start();
}

void TSyncScheduler::Aside(std::function<void(const std::atomic<bool>&)> work, std::function<void()> done) {
  const auto at = FAside.insert(FAside.end(), nullptr);
  // The end runs as a queued call, never before this returns: `at` is set by then.
  *at = std::make_unique<TAsideWork>(this, std::move(work), [this, at, done = std::move(done)] {
    const std::function<void()> then = done;
    FAside.erase(at);
    then();
  });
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
    Fail(std::string(NotConnectedText) + e.what() + "；下一轮重新连接", TFailureKind::Database);
    return true;
  }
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

void TSyncScheduler::Fail(const std::string& why, TFailureKind kind, TEnd end) {
  FLastFailure = why;
  FKind = kind;
  FEnd = end;
}

void TSyncScheduler::TSerTimer() {
  if (FTicking) return;
  Poll();  // a run that has ended is kept before this tick starts another
  FTicking = true;
  FTickWatching = FWatching;
  FTickBatches = FThread ? FThread->BatchesSent() : 0;
  FTickRows = FThread ? FThread->RowsUploaded() : 0;
  FState.LastAttempt = QDateTime::currentDateTime();
  FLastFailure.clear();
  FKind = TFailureKind::None;
  FEnd = TEnd::Fault;
  FResumed = false;
  Step([this] { Tick(); });
}

void TSyncScheduler::Step(const std::function<void()>& step) {
  FHandedOn = false;
  // Nothing may leave a timer's dispatch: the silent abort of an unreachable center
  // ends the tick quietly, anything else is reported and the next tick tries again.
  try {
    step();
  } catch (const EAbort&) {
    FHandedOn = false;
  } catch (const std::exception& e) {
    FHandedOn = false;
    Fail(e.what(), TFailureKind::Database);
    if (Ds) LibraryReplaced();  // the fuller reason, when that is why
    FShowError(FLastFailure);
  }
  if (!FHandedOn) TickDone();
}

void TSyncScheduler::Tick() {
  if (!Ds) return Fail(std::string(NotConnectedText) + "没有数据模块", TFailureKind::Database);
  bool connected = false;
  {
    std::lock_guard lock(Ds->AcDataLock);
    connected = Ds->AcData.Connected();
  }
  // A batch in flight checks the library file at each of its statements: the
  // connection is not closed under it here.
  if (connected && ThreadStopped() && LibraryReplaced()) return;
  if (connected && !Ds->SettingsChanged()) return Settings();
  // Settings changed while the program ran, or a connection that failed or was
  // closed since: made anew, with no batch in flight on the old one.
  if (connected) JournalPrint(LOG_INFO, "数据库配置已更改，重新连接数据库");
  if (!ThreadStopped()) {
    FThread->Suspend();
    FHandedOn = true;
    return WhenStopped([this] { Step([this] { Reconnect(); }); });
  }
  Reconnect();
}

void TSyncScheduler::Reconnect() {
  {
    // Closed since the last tick by a statement that found the library file
    // replaced, which said so to its caller: this tick connects anew.
    std::lock_guard lock(Ds->AcDataLock);
    if (!Ds->AcData.LostReason().empty()) JournalPrint(LOG_INFO, Ds->AcData.LostReason() + "；重新连接数据库");
  }
  if (!Ds->ConnectDatabase()) return Fail(std::string(NotConnectedText) + Ds->ConnectError, TFailureKind::Database);
  Ds->CheckHaveGroup();
  JournalPrint(LOG_INFO, "已连接数据库");
  Settings();
}

void TSyncScheduler::Settings() {
  GroupRec.SetDynNum("");
  // Whether an upload is under way is taken now: its thread finds the token gone at
  // its next batch and stops, and this tick leaves the next login to the next tick.
  const bool uploading = UploadPending || !ThreadStopped();
  if (!LoadGroupSettings()) {
    const std::string url = GroupRec.GroupUrl();
    if (LibraryReplaced()) {
      // Its statements found the file replaced: that, not the settings, is why.
    } else if (!HaveGroup) {
      Fail(std::string(NoDataChangeText), TFailureKind::Database);
    } else if (url.empty() || url == "Http://") {
      Fail(std::string(NoCenterText), TFailureKind::Center);
    } else {
      Fail(std::string(SwitchedOffText), TFailureKind::None, TEnd::Off);
    }
    return;
  }
  if (uploading) return Fail(std::string(kUploading), TFailureKind::None, TEnd::Busy);
  Login(false);
}

void TSyncScheduler::Login(bool second) {
  const std::string url = GroupRec.GroupUrl(), groupId = GroupRec.GroupId(), checkCode = GroupRec.GroupPw();
  auto answer = std::make_shared<TClusterSettings::TLoginAnswer>();
  FHandedOn = true;
  Aside([=](const std::atomic<bool>& cancel) { *answer = TClusterSettings::AskLogin(url, groupId, checkCode, &cancel); },
        [this, answer, url, second] { Step([&] { LoggedIn(*answer, url, second); }); });
}

void TSyncScheduler::LoggedIn(const TClusterSettings::TLoginAnswer& answer, const std::string& url, bool second) {
  std::string reply;
  FKind = answer.Kind();
  // A refused or timed-out center raises the silent abort, the failure said.
  if (!TClusterSettings::JudgeLogin(url, answer, reply, FLastFailure)) return;
  FKind = TFailureKind::None;
  // 数据同步 may have started an upload while this tick waited for the center: the
  // list is that upload's.
  if (!second && reply == ResyncSignal(GroupRec.GroupId())) {
    if (!ThreadStopped()) return Fail(std::string(kUploading), TFailureKind::None, TEnd::Busy);
    // A rebuild that fails goes unnoticed, and changes nothing: the second login and
    // the reload run on the list as it stood.
    try {
      ExecTogether({{std::string(sqltext::RebuildDataChange), {}}}, "无法重建待上传列表");
    } catch (const std::exception&) {
    }
    // The answer to the second login is the token, whatever it says.
    return Login(true);
  }
  GroupRec.SetDynNum(reply);
  if (!ThreadStopped()) return Fail(std::string(kUploading), TFailureKind::None, TEnd::Busy);
  FEnd = TEnd::LoggedIn;
  if (Ds->ReloadDataChange() && FThread) {
    FThread->Resume();
    FResumed = true;
  }
}

void TSyncScheduler::TickDone() {
  FTicking = false;
  if (FResumed || FTickWatching || FEnd == TEnd::Busy) {
    if (!FRoundOpen) {
      FRoundBatches = FTickBatches;
      FRoundRows = FTickRows;
      FRoundOpen = true;
    }
    Watch();
    // A tick that did not log in has cleared the token under a working thread,
    // which stops after its batch: what the tick found is told then.
    if (!FResumed) {
      FCutShort = true;
      FCutEnd = FEnd;
      FCutCause = FLastFailure;
      FCutKind = FKind;
    }
    CountPending();
    Publish();
    return;
  }
  EndRound(FEnd, FLastFailure, FKind);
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
  // A tick under way ends or goes on with the round itself.
  if (FTicking || !FWatching || !ThreadStopped()) return;
  FWatching = false;
  FPoll.stop();
  const std::string failure = FThread ? FThread->LastFailure() : std::string();
  const TFailureKind kind = FThread ? FThread->LastFailureKind() : TFailureKind::None;
  if (FCutShort) {
    FCutShort = false;
    // What the tick that cut the run short found is the newer news.
    if (FCutEnd != TEnd::Busy) return EndRound(FCutEnd, FCutCause, FCutKind);
    if (failure == NoTokenText) {
      // The end of a stretch, not of the round: the next tick logs in again and the
      // run goes on. Someone who waits for the round gets that tick at once.
      if (FWaiters.empty()) return Publish();
      if (TSer.isActive()) TSer.start();
      return TSerTimer();
    }
  }
  // 停止上传, or row 19 switched off by another program: the run ended after its
  // batch in flight, as the staff asked.
  if (failure.empty() && FThread && FThread->SwitchedOff())
    return EndRound(TEnd::Off, std::string(SwitchedOffText), TFailureKind::None);
  EndRound(failure.empty() ? TEnd::LoggedIn : TEnd::Fault, failure, kind);
}

void TSyncScheduler::CountPending() {
  const TPendingRows pending = CountPendingRows();
  FState.NotePending(pending.Rows, pending.Smallest, pending.Largest, QDateTime::currentDateTime());
}

void TSyncScheduler::EndRound(TEnd end, const std::string& cause, TFailureKind kind) {
  if (end == TEnd::Busy) return Publish();  // an upload nobody watched is under way: no news yet
  const int64_t batchesNow = FThread ? FThread->BatchesSent() : 0, rowsNow = FThread ? FThread->RowsUploaded() : 0;
  const int64_t batches = FRoundOpen ? batchesNow - FRoundBatches : 0, rows = FRoundOpen ? rowsNow - FRoundRows : 0;
  FRoundOpen = false;
  const QDateTime now = QDateTime::currentDateTime();
  CountPending();
  const long long pending = FState.Pending;
  if (batches > 0) FState.LastUpload = TSyncState::TUpload{now, batches, rows};
  switch (end) {
    case TEnd::LoggedIn:
      FState.LastSuccess = now;
      FState.Outcome = "success";
      FState.LastResult = "已上传 " + std::to_string(rows) + " 行，待上传 " + RowsText(pending);
      FState.ConsecutiveFailures = 0;
      break;
    case TEnd::Off:
      FState.Outcome = "off";
      FState.LastResult = cause;
      FState.ConsecutiveFailures = 0;
      break;
    default:
      FState.Outcome = "failure";
      FState.LastFailure = TSyncState::TFailure{now, cause, kind};
      FState.LastResult = cause;
      ++FState.ConsecutiveFailures;
      break;
  }
  std::vector<TWaiter> waiters;
  waiters.swap(FWaiters);
  for (const TWaiter& w : waiters)
    w.Done({batchesNow - w.Batches, rowsNow - w.Rows, pending, end == TEnd::LoggedIn ? std::string() : cause});
  Publish();
  if (end == TEnd::LoggedIn) Heartbeat();
}

void TSyncScheduler::Heartbeat() {
  const std::string url = THeartbeat::Url();
  if (url.empty()) return;
  auto why = std::make_shared<std::string>();
  Aside([url, why](const std::atomic<bool>& cancel) { *why = THeartbeat::Beat(url, &cancel); },
        [this, url, why] {
          // Said once for each cause, and again only after it has succeeded since.
          if (why->empty() || *why == FHeartbeatFailure) {
            if (why->empty()) FHeartbeatFailure.clear();
            return;
          }
          FHeartbeatFailure = *why;
          JournalPrint(LOG_WARNING, "心跳请求失败（" + THeartbeat::Origin(url) + "）：" + *why);
        });
}

void TSyncScheduler::SyncNow(std::function<void(const TRoundResult&)> done) {
  FWaiters.push_back({std::move(done), FThread ? FThread->BatchesSent() : 0, FThread ? FThread->RowsUploaded() : 0});
  Poll();
  if (FWatching || FTicking) return;  // the run or the tick under way ends the round
  if (TSer.isActive()) TSer.start();
  TSerTimer();
}

void TSyncScheduler::Resync(std::function<void(const TClusterSettings::TResync&)> done) {
  std::string failure;
  try {
    if (!TClusterSettings::ResyncSettings(failure)) return done(TClusterSettings::ResyncRefused(failure));
  } catch (const std::exception& e) {
    return done({false, e.what()});
  }
  const std::string url = GroupRec.GroupUrl(), groupId = GroupRec.GroupId(), checkCode = GroupRec.GroupPw();
  auto answer = std::make_shared<TClusterSettings::TLoginAnswer>();
  ++FResyncs;
  Aside([=](const std::atomic<bool>& cancel) { *answer = TClusterSettings::AskLogin(url, groupId, checkCode, &cancel); },
        [this, answer, url, done] { ResyncLoggedIn(*answer, url, done); });
}

void TSyncScheduler::ResyncLoggedIn(const TClusterSettings::TLoginAnswer& answer, const std::string& url,
                                    const std::function<void(const TClusterSettings::TResync&)>& done) {
  std::string reply, failure;
  bool passed = false;
  try {
    passed = TClusterSettings::JudgeLogin(url, answer, reply, failure);
  } catch (const EAbort&) {
  }
  if (!passed) {
    --FResyncs;
    return done(TClusterSettings::ResyncRefused(failure));
  }
  GroupRec.SetDynNum(reply);
  ResyncRebuild(false, done);
}

void TSyncScheduler::ResyncRebuild(bool stopped, const std::function<void(const TClusterSettings::TResync&)>& done) {
  // Stopped between two batches; the wait lets ticks run, which may start another
  // run, so the thread is looked at again once it is over.
  if (!ThreadStopped()) {
    FThread->Suspend();
    return WhenStopped([this, done] { ResyncRebuild(true, done); });
  }
  --FResyncs;
  try {
    const bool rows = TClusterSettings::Rebuild(FThread, stopped);
    done(TClusterSettings::ResyncStarted(FThread, rows));
  } catch (const std::exception& e) {
    done({false, e.what()});
  }
}

void TSyncScheduler::Publish() {
  FState.NextAttempt = TSer.isActive() ? QDateTime::currentDateTime().addMSecs(TSer.remainingTime()) : QDateTime();
  if (OnStateChanged) OnStateChanged(FState);
}
