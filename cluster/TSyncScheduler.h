// The sync scheduler: every 120 seconds it reloads the cluster settings and, when
// automatic upload is on and no upload is under way, logs in to the cluster center
// and resumes the upload thread when changes wait. A login answered with the
// full-resynchronisation signal rebuilds the pending-change list first.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <string>
#include <string_view>

class TGroupThread;

// What the scheduler says when the database does not connect.
inline constexpr std::string_view DatabaseFailedText = "连接数据库失败，请检查数据库配置！";

class TSyncScheduler : public QObject {
 public:
  // Starts the timer. When the data module's connection is not open, shows
  // DatabaseFailedText through `showError` (default: the journal); each tick then
  // tries the connection again until it opens. `thread` may be null: then nothing
  // is resumed.
  TSyncScheduler(QObject* owner, TGroupThread* thread,
                 std::function<void(const std::string&)> showError = nullptr);

  // One tick. A refused or timed-out center ends it silently; a database that still
  // does not connect ends it too.
  void TSerTimer();

  bool Running() const { return TSer.isActive(); }

  // Why the last tick (or the start, for the database) did not resume the upload
  // thread, in the words an operator needs: the database and its cause, no
  // DataChange table, no center, upload switched off, the center unreachable with
  // its address, the login refused with the center's answer. Empty after a tick
  // that logged in. Never holds the check code.
  const std::string& LastFailure() const { return FLastFailure; }

  // The login answer that asks for a full resynchronisation: the identifier padded
  // with "0" to 20 characters, or the identifier itself from 20 characters on.
  static std::string ResyncSignal(const std::string& groupId);
  // GroupUrl + "Api/GroupLogin?GroupId=" + GroupId + "&Pw=" + GroupPw.
  static std::string LoginUrl();
  // The same login for an address (ending with "/"), an identifier and a check code.
  static std::string LoginUrl(const std::string& url, const std::string& groupId, const std::string& checkCode);

  QTimer TSer;

 private:
  void Tick();
  // The connection, made now if it failed before; HaveGroup follows it.
  bool Connect();
  TGroupThread* FThread;
  // Logs in to the center, keeping the center's refusal, or why it cannot be reached,
  // in FLastFailure. The silent abort of an unreachable center passes through.
  bool Login(std::string& reply);
  bool FReported = false;
  std::string FLastFailure;
  std::function<void(const std::string&)> FShowError;
};
