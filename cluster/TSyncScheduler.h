// The sync scheduler: every 120 seconds it reloads the cluster settings and, when
// automatic upload is on and no upload is under way, logs in to the cluster center
// and resumes the upload thread when changes wait. A login answered with the
// full-resynchronisation signal rebuilds the pending-change list first.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <string>

class TGroupThread;

class TSyncScheduler : public QObject {
 public:
  // Starts the timer when the data module's connection is open; otherwise shows
  // "连接数据库失败，请检查数据库配置！" and stays stopped for the rest of the run.
  // `thread` may be null: then nothing is resumed.
  TSyncScheduler(QObject* owner, TGroupThread* thread,
                 std::function<void(const std::string&)> showError = nullptr);

  // One tick. A refused or timed-out center ends it silently.
  void TSerTimer();

  bool Running() const { return TSer.isActive(); }

  // The login answer that asks for a full resynchronisation: the identifier padded
  // with "0" to 20 characters, or the identifier itself from 20 characters on.
  static std::string ResyncSignal(const std::string& groupId);
  // GroupUrl + "Api/GroupLogin?GroupId=" + GroupId + "&Pw=" + GroupPw.
  static std::string LoginUrl();

  QTimer TSer;

 private:
  void Tick();
  TGroupThread* FThread;
  std::function<void(const std::string&)> FShowError;
};
