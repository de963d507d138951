// What the running copy of shelfsync tells other processes about its sync: kept by
// the scheduler, written by the running copy to SyncState.json in the program
// folder after every tick and every upload run, read by `shelfsync --status`. It
// holds no secret (causes never hold the check code or a password), so it may be
// read by anyone who watches the service.
#pragma once

#include <QDateTime>
#include <QJsonObject>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class TSyncState {
 public:
  struct TUpload {
    QDateTime At;
    int64_t Batches = 0, Rows = 0;
  };
  struct TFailure {
    QDateTime At;
    std::string Cause;
  };

  // Times the program keeps; invalid when there is none yet.
  QDateTime LastAttempt;  // the last tick
  QDateTime LastSuccess;  // the last round that logged in and left nothing unsent by a fault
  QDateTime NextAttempt;  // the next tick, while the program runs
  std::optional<TUpload> LastUpload;    // the last round that uploaded anything
  std::optional<TFailure> LastFailure;  // the last round that failed, and why
  // The last round in a line, as systemd's status and the tray's tooltip show it:
  // "已上传 N 行，待上传 M 行", or why it fell short.
  std::string LastResult;
  // How the last round ended: "success", "failure" (LastFailure says why), "off"
  // (automatic upload is switched off), or empty before the first.
  std::string Outcome;
  bool Failed() const { return Outcome == "failure"; }
  // Rows pending at the end of the last round; -1 when they could not be counted.
  long long Pending = -1;
  // The process that keeps the state.
  long long Pid = 0;

  // The state as a JSON object with the keys of `shelfsync --status --json`
  // (last_attempt, last_success, next_attempt, last_upload, last_failure,
  // last_result, last_outcome, pending, pid), times in ISO 8601 with their offset.
  QJsonObject ToJson() const;
  static TSyncState FromJson(const QJsonObject& json);

  static std::filesystem::path File();
  // Replaces the file whole (mode 0644). Raises std::system_error.
  void Save() const;
  // The state the file holds; nothing when there is no file or it is no state.
  static std::optional<TSyncState> Load();

  // "2026-12-17T10:00:00+08:00"; null for an invalid time.
  static QJsonValue IsoTime(const QDateTime& time);
  // "2026-12-17 10:00:00", as the program's other dates; "无" for an invalid time.
  static std::string LocalTime(const QDateTime& time);
};
