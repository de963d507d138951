// The sync scheduler: every 120 seconds it reloads the cluster settings and, when
// automatic upload is on and no upload is under way, logs in to the cluster center
// and resumes the upload thread when changes wait. A login answered with the
// full-resynchronisation signal rebuilds the pending-change list first.
//
// It also keeps what other processes may ask of the running program (TSyncState):
// a round is a tick and the upload run it starts, watched until the thread stops.
#pragma once

#include "TSyncState.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TGroupThread;

// What the scheduler says when the database does not connect.
inline constexpr std::string_view DatabaseFailedText = "连接数据库失败，请检查数据库配置！";

class TSyncScheduler : public QObject {
 public:
  // Starts the timer. When the data module's connection is not open, shows
  // DatabaseFailedText and the cause after it through `showError` (default: the
  // journal); each tick then tries the connection again until it opens. `thread`
  // may be null: then nothing is resumed. Registers itself as SyncScheduler.
  TSyncScheduler(QObject* owner, TGroupThread* thread,
                 std::function<void(const std::string&)> showError = nullptr);
  ~TSyncScheduler() override;

  // One tick. A refused or timed-out center ends it silently; a database that still
  // does not connect ends it too. New settings in DataSet.ini are taken first, with
  // the upload thread stopped between two batches.
  void TSerTimer();

  bool Running() const { return TSer.isActive(); }

  // Why the last tick (or the start, for the database) did not resume the upload
  // thread, in the words an operator needs: the database and its cause, no
  // DataChange table, no center, upload switched off, the center unreachable with
  // its address, the login refused with the center's answer. Empty after a tick
  // that logged in. Never holds the check code.
  const std::string& LastFailure() const { return FLastFailure; }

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
  // is under way, the end of that upload (and a tick at once should a tick have
  // cut it short). `done` gets the result on this thread when the round is over.
  void SyncNow(std::function<void(const TRoundResult&)> done);
  // Watches an upload run that is started outside a tick (数据同步), so that its
  // end is kept as a tick's would be. Called just before the thread is resumed.
  void Watch();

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

  void Tick();
  // The connection, made now if it failed or was closed before (its file found
  // replaced by a statement since the last tick) or DataSet.ini has changed since;
  // HaveGroup follows it. False, without making it, when the library file is
  // found replaced under it now.
  bool Connect();
  // Is the library file replaced under the connection (TAdoConnection::CheckFile),
  // or did a statement of this tick find it so? Then the connection is closed and
  // forgotten, FLastFailure says why, and the next tick connects anew. Waits for a
  // batch in flight.
  bool LibraryReplaced();
  // Logs in to the center, keeping the center's refusal, or why it cannot be
  // reached, in FLastFailure. The silent abort of an unreachable center passes
  // through.
  bool Login(std::string& reply);
  // Ends the round once the watched thread has stopped.
  void Poll();
  void EndRound(TEnd end, const std::string& cause);

  TGroupThread* FThread;
  std::string FLastFailure;
  TEnd FEnd = TEnd::LoggedIn;
  bool FResumed = false;  // the last tick resumed the thread
  std::function<void(const std::string&)> FShowError;

  // The round under way: the thread's counts when it began, and whether a tick has
  // cut its run short (cleared the token under it), with what that tick found.
  bool FRoundOpen = false;
  int64_t FRoundBatches = 0, FRoundRows = 0;
  bool FWatching = false;
  QTimer FPoll;
  bool FCutShort = false;
  TEnd FCutEnd = TEnd::Busy;
  std::string FCutCause;

  struct TWaiter {
    std::function<void(const TRoundResult&)> Done;
    int64_t Batches, Rows;
  };
  std::vector<TWaiter> FWaiters;
  TSyncState FState;
};

// The scheduler, while it exists.
extern TSyncScheduler* SyncScheduler;
