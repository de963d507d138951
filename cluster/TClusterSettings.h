// The cluster settings as the staff change them: in the cluster settings dialog, or
// from a shell (`shelfsync --set-cluster`, `--auto-upload`, `--resync`). One
// function for each action, which the dialog and the command both call, so that
// they check, store and say the same.
#pragma once

#include "TFailureKind.h"

#include <atomic>
#include <functional>
#include <string>

class TGroupThread;

class TClusterSettings {
 public:
  // Runs a step that waits for the center. A window runs it aside while its event
  // loop goes on; a command, or no runner, runs it as it is.
  using TWait = std::function<void(const std::function<void()>&)>;

  enum class TTest { Passed, NoUrl, NoGroupId, NoCheckCode, Refused };
  // What 集群测试 says for each outcome.
  static const char* Message(TTest outcome);

  // The login of the cluster test and of the scheduler with these settings, the
  // address given a final "/" when it has none. True with the center's token in
  // `reply`. False when the center refuses, `failure` saying why in an operator's
  // words (the center's answer or the HTTP status). A refused or timed-out
  // connection raises the silent abort, `failure` naming the center and why.
  static bool Login(const std::string& url, const std::string& groupId, const std::string& checkCode,
                    std::string& reply, std::string& failure, const TWait& wait = nullptr);

  // The login in two halves, for a caller whose event loop goes on while the center
  // answers: the request, on any thread (it never raises), and the reading of its
  // answer, as Login reads it.
  struct TLoginAnswer {
    bool Ok = false, Unreachable = false, Connected = true;
    std::string Reply, Why;
    // What kind of fault a failed login is: the center out of reach, an answer
    // that is no answer (an error status), or a refusal.
    TFailureKind Kind() const;
  };
  static TLoginAnswer AskLogin(const std::string& url, const std::string& groupId, const std::string& checkCode,
                               const std::atomic<bool>* cancel = nullptr);
  static bool JudgeLogin(const std::string& url, const TLoginAnswer& answer, std::string& reply, std::string& failure);

  // 集群测试: the three entries, trimmed, checked in the order address, identifier,
  // check code; a login with them, whose token becomes GroupRec.DynNum; once it
  // passes, rows 14, 15 and 16 of SystemRul hold them (the check code protected, the
  // address as typed), in one transaction, and so does GroupRec. Refused: `failure`
  // says why. Raises the silent abort as Login does, and std::runtime_error when the
  // database is not ready or the settings cannot be stored: nothing is stored then.
  static TTest Test(const std::string& url, const std::string& groupId, const std::string& checkCode,
                    std::string& failure, const TWait& wait = nullptr);

  // Is automatic upload on (row 19 holds "1")?
  static bool AutoUpload();
  // 开始上传 and 停止上传: row 19 becomes "1" or "0" (made when missing), at once;
  // off also stops a working upload after its batch in flight
  // (TGroupThread::StopAfterBatch). Raises std::runtime_error when the database is
  // not ready or the row cannot be stored.
  static void SetAutoUpload(bool on);

  // 数据同步: automatic upload on and DataChange rebuilt from every record, in one
  // transaction, with `thread` (if any) stopped between two batches meanwhile (the
  // wait for its batch in flight runs through `wait`); then the list is reloaded and
  // the thread resumed when rows wait, which is the result. Raises
  // std::runtime_error when the database is not ready or the rebuild fails, and
  // then nothing has changed and a working thread goes on.
  static bool FullResync(TGroupThread* thread, const TWait& wait = nullptr);
  // The rebuild of FullResync, with `thread` (if any) stopped already (Stopped());
  // `stopped` says whether the caller stopped a working thread for it, which then
  // goes on should the rebuild fail.
  static bool Rebuild(TGroupThread* thread, bool stopped);

  // 数据同步 asked for by a command (`shelfsync --resync`, itself or through the
  // running copy): the dialog offers it only once its test of the stored settings
  // has passed, so the stored settings are tested first, and their login's token is
  // what the upload goes on with; then FullResync. Done or not, and what to say:
  // why not (the test, the database), or what happens next.
  struct TResync {
    bool Done;
    std::string Message;
  };
  static TResync ResyncCommand(TGroupThread* thread);
  // Its steps, for a caller that waits for the center and the thread without
  // blocking (the running copy): the settings loaded and checked (false, with
  // `failure`, when no center is set; raises std::runtime_error when the database is
  // not ready); what a failed login says; what a rebuild that found `rows` (or none)
  // says.
  static bool ResyncSettings(std::string& failure);
  static TResync ResyncRefused(const std::string& failure);
  static TResync ResyncStarted(TGroupThread* thread, bool rows);

  // Raises std::runtime_error unless the database is connected and has the
  // DataChange table.
  static void RequireGroup();
};
