// What the running copy of shelfsync tells other processes about its sync: kept by
// the scheduler, written by the running copy to SyncState.json in the program
// folder after every tick and every upload run, read by `shelfsync --status`. It
// holds no secret (causes never hold the check code or a password), so it may be
// read by anyone who watches the service.
#pragma once

#include "TFailureKind.h"

#include <QDateTime>
#include <QJsonObject>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TSyncState {
 public:
  // A time of the state: a time, none (invalid), or one the file held that cannot
  // be read, kept as it was written so that whoever shows it says so rather than
  // "none".
  struct TTime {
    QDateTime At;
    std::string Unreadable;
    TTime() = default;
    TTime(const QDateTime& at) : At(at) {}
    bool isValid() const { return At.isValid(); }
  };
  struct TUpload {
    TTime At;
    int64_t Batches = 0, Rows = 0;
  };
  struct TFailure {
    TTime At;
    std::string Cause;
    TFailureKind Kind = TFailureKind::None;
  };
  // Rows up to ChangeId UpTo were seen waiting at At (at the latest they were
  // queued then): the first time a count saw them.
  struct TSeen {
    long long UpTo = 0;
    QDateTime At;
  };

  TTime LastAttempt;  // the last tick
  TTime LastSuccess;  // the last round that logged in and left nothing unsent by a fault
  TTime NextAttempt;  // the next tick, while the program runs
  std::optional<TUpload> LastUpload;    // the last round that uploaded anything
  std::optional<TFailure> LastFailure;  // the last round that failed, and why
  // Rounds that failed one after the other, up to the last; 0 after one that did not.
  long long ConsecutiveFailures = 0;
  // The last round in a line, as systemd's status and the tray's tooltip show it:
  // "已上传 N 行，待上传 M 行", or why it fell short.
  std::string LastResult;
  // How the last round ended: "success", "failure" (LastFailure says why), "off"
  // (automatic upload is switched off), or empty before the first.
  std::string Outcome;
  bool Failed() const { return Outcome == "failure"; }
  // Rows pending at the last count; -1 when they could not be counted.
  long long Pending = -1;
  // When the oldest of those rows was first seen waiting; none when no row waits
  // or it cannot be told.
  TTime OldestPendingAt;
  // What the counts saw, oldest first, for OldestPendingAt: kept short (Note).
  std::vector<TSeen> PendingSeen;
  // The process that keeps the state.
  long long Pid = 0;

  // A count of the pending rows at `now`: how many, and the smallest and largest
  // ChangeId among them. -1 rows: they could not be counted, and nothing is learnt.
  void NotePending(long long rows, long long smallest, long long largest, const QDateTime& now);
  // When a row with ChangeId `smallest` was first seen waiting; invalid when no
  // count saw it.
  QDateTime SeenSince(long long smallest) const;

  // The state as a JSON object with the keys of `shelfsync --status --json`
  // (last_attempt, last_success, next_attempt, last_upload, last_failure with its
  // kind, consecutive_failures, last_result, last_outcome, pending,
  // oldest_pending_at, pid), times in ISO 8601 with their offset, and
  // pending_since, what the counts saw.
  QJsonObject ToJson() const;
  static TSyncState FromJson(const QJsonObject& json);

  static std::filesystem::path File();
  // Replaces the file whole (mode 0644). Raises std::system_error.
  void Save() const;
  // The state the file holds; nothing when there is no file, or when it is no
  // state, too large, or not a regular file (opened without waiting, so a named
  // pipe there never holds the caller up), `problem` (if given) then saying so.
  static std::optional<TSyncState> Load(std::string* problem = nullptr);

  // "2026-12-17T10:00:00+08:00"; null for none; "unreadable: " and the text as the
  // file held it for a time that cannot be read.
  static QJsonValue IsoTime(const TTime& time);
  // "2026-12-17 10:00:00", as the program's other dates; "无" for none;
  // "时间无法读取（...）" with the text as the file held it for one that cannot be read.
  static std::string LocalTime(const TTime& time);
};
