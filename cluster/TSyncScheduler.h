// The sync scheduler: every 120 seconds it reloads the cluster settings and, when
// automatic upload is on and no upload is under way, logs in to the cluster center
// and resumes the upload thread when changes wait. A login answered with the
// full-resynchronisation signal rebuilds the pending-change list first.
//
// Nothing here waits on the network or on the upload thread with the event loop
// held: a tick's login runs on a thread of its own (TAsideWork) and the tick goes
// on when it is answered; a tick that needs the thread stopped goes on once it is.
//
// It also keeps what other processes may ask of the running program (TSyncState):
// a round is a tick and the upload run it starts, watched until the thread stops.
#pragma once

#include "TClusterSettings.h"
#include "TFailureKind.h"
#include "TSyncState.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TAsideWork;
class TGroupThread;

// What the scheduler says when the database does not connect.
inline constexpr std::string_view DatabaseFailedText = "连接数据库失败，请检查数据库配置！";
// Why a round ends early when automatic upload is switched off.
inline constexpr std::string_view SwitchedOffText = "自动上传已关闭（SystemRul 第 19 行不是 1）";

class TSyncScheduler : public QObject {
 public:
  // Starts the timer. When the data module's connection is not open, shows
  // DatabaseFailedText and the cause after it through `showError` (default: the
  // journal); each tick then tries the connection again until it opens. `thread`
  // may be null: then nothing is resumed. Registers itself as SyncScheduler.
  TSyncScheduler(QObject* owner, TGroupThread* thread,
                 std::function<void(const std::string&)> showError = nullptr);
  // Cancels the logins and the heartbeat under way.
  ~TSyncScheduler() override;

  // Starts one tick; it goes on from the event loop while the center answers (or
  // the upload thread stops between two batches for new database settings). A
  // refused or timed-out center ends it silently; a database that still does not
  // connect ends it too. A tick that comes while the last one is still under way
  // is skipped: ticks never overlap.
  void TSerTimer();
  // Is a tick under way?
  bool Ticking() const { return FTicking; }
  // Is anything of the scheduler's under way: a tick, a watched upload run, a
  // resynchronisation asked for, a heartbeat?
  bool Busy() const;

  bool Running() const { return TSer.isActive(); }

  // Why the last tick (or the start, for the database) did not resume the upload
  // thread, in the words an operator needs: the database and its cause, no
  // DataChange table, no center, upload switched off, the center unreachable with
  // its address, the login refused with the center's answer. Empty after a tick
  // that logged in. Never holds the check code. LastFailureKind says what kind.
  const std::string& LastFailure() const { return FLastFailure; }
  TFailureKind LastFailureKind() const { return FKind; }

  // What a round did, for whoever asked for it: batches sent and rows uploaded
  // since the request, the rows pending at its end (-1 when they cannot be
  // counted), and why it fell short (empty when nothing failed).
  struct TRoundResult {
    int64_t Batches = 0, Rows = 0;
    long long Pending = -1;
    std::string Cause;
  };
  // "已发送 N 批，已上传 M 行，待上传 K 行", as --sync-now prints it.
  static std::string Summary(const TRoundResult& result);
  // A round at once, the next tick a whole interval after it; or, while an upload
  // (or a tick) is under way, the end of that round (and a tick at once should a
  // tick have cut its upload short). `done` gets the result on this thread when the
  // round is over.
  void SyncNow(std::function<void(const TRoundResult&)> done);
  // 数据同步 asked for by a command beside this running copy: the stored settings
  // tested by a login, the upload thread stopped between two batches, the list
  // rebuilt and the upload resumed, each step going on from the event loop. `done`
  // gets what the command says, on this thread.
  void Resync(std::function<void(const TClusterSettings::TResync&)> done);
  // Watches an upload run that is started outside a tick (数据同步), so that its
  // end is kept as a tick's would be. Called just before the thread is resumed.
  void Watch();
  // Ends the round whose upload run has stopped (called every 200 ms while one
  // is watched).
  void Poll();

  const TSyncState& State() const { return FState; }
  // Called on this thread with the state whenever it changes: after every tick and
  // at the end of every round.
  std::function<void(const TSyncState&)> OnStateChanged;
  // Calls OnStateChanged with the state as it stands now.
  void Publish();

  // The login answer that asks for a full resynchronisation: the identifier padded
  // with "0" to 20 characters, or the identifier itself from 20 characters on.
  static std::string ResyncSignal(const std::string& groupId);
  // The login for an address (ending with "/"), an identifier and a check code:
  // url + "Api/GroupLogin?GroupId=" + groupId + "&Pw=" + checkCode, both values
  // percent-encoded (THttpClient::QueryValue).
  static std::string LoginUrl(const std::string& url, const std::string& groupId, const std::string& checkCode);

  QTimer TSer;

 private:
  // How a tick ended: a fault, automatic upload switched off (what the staff
  // chose, no fault), an upload still under way, or logged in.
  enum class TEnd { Fault, Off, Busy, LoggedIn };

  // Runs one step of the tick with the tick's handling of failures; the tick ends
  // with the step unless the step handed it on (FHandedOn) to a wait.
  void Step(const std::function<void()>& step);
  void Fail(const std::string& why, TFailureKind kind, TEnd end = TEnd::Fault);
  // The steps: the connection (made anew, with the thread stopped, when it failed,
  // was closed or DataSet.ini has changed), the settings, the login and its answer.
  void Tick();
  void Reconnect();
  void Settings();
  void Login(bool second);
  void LoggedIn(const TClusterSettings::TLoginAnswer& answer, const std::string& url, bool second);
  void TickDone();
  // Is the library file replaced under the connection (TAdoConnection::CheckFile),
  // or did a statement of this tick find it so? Then the connection is closed and
  // forgotten, FLastFailure says why, and the next tick connects anew.
  bool LibraryReplaced();
  // Is the upload thread stopped (or there is none)? Only then may the list be
  // reloaded or the connection made anew.
  bool ThreadStopped() const;
  // Calls `then` once the upload thread has stopped, looked at every 20 ms; the
  // caller suspends it first.
  void WhenStopped(std::function<void()> then);
  // Runs `work` on a thread of its own and `done` here once it has ended.
  void Aside(std::function<void(const std::atomic<bool>&)> work, std::function<void()> done);
  void EndRound(TEnd end, const std::string& cause, TFailureKind kind);
  // Counts the pending rows into the state.
  void CountPending();
  // After a round that succeeded: the heartbeat, when one is set.
  void Heartbeat();
  // The steps of Resync after its login.
  void ResyncLoggedIn(const TClusterSettings::TLoginAnswer& answer, const std::string& url,
                      const std::function<void(const TClusterSettings::TResync&)>& done);
  void ResyncRebuild(bool stopped, const std::function<void(const TClusterSettings::TResync&)>& done);

  TGroupThread* FThread;
  std::string FLastFailure;
  TFailureKind FKind = TFailureKind::None;
  TEnd FEnd = TEnd::LoggedIn;
  bool FResumed = false;  // the last tick resumed the thread
  std::function<void(const std::string&)> FShowError;

  // The tick under way: whether it waits (for the center or the thread), and what
  // it found at its start.
  bool FTicking = false, FHandedOn = false;
  bool FTickWatching = false;
  int64_t FTickBatches = 0, FTickRows = 0;

  // The round under way: the thread's counts when it began, and whether a tick has
  // cut its run short (cleared the token under it), with what that tick found.
  bool FRoundOpen = false;
  int64_t FRoundBatches = 0, FRoundRows = 0;
  bool FWatching = false;
  QTimer FPoll;
  bool FCutShort = false;
  TEnd FCutEnd = TEnd::Busy;
  std::string FCutCause;
  TFailureKind FCutKind = TFailureKind::None;

  struct TWaiter {
    std::function<void(const TRoundResult&)> Done;
    int64_t Batches, Rows;
  };
  std::vector<TWaiter> FWaiters;
  TSyncState FState;

  // Those waiting for the thread to stop, and the timer that looks.
  std::vector<std::function<void()>> FStopWaiters;
  QTimer FStopPoll;
  // Work running aside; ended ones are dropped as new ones start.
  std::list<std::unique_ptr<TAsideWork>> FAside;
  int FResyncs = 0;
  // The heartbeat's last failure, said once until it succeeds again.
  std::string FHeartbeatFailure;
};

// The scheduler, while it exists.
extern TSyncScheduler* SyncScheduler;
