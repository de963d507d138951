// What the running copy writes to the journal as its sync's state changes: a new
// failure cause once, one line an hour while the failures last ("仍未恢复：CAUSE，
// 已持续 N 小时", so that a long outage shows in the log as well as in the state),
// and the recovery once.
#pragma once

#include "TSyncState.h"

#include <QDateTime>

#include <string>
#include <syslog.h>
#include <vector>

class TFailureJournal {
 public:
  struct TLine {
    int Priority;  // LOG_WARNING, LOG_INFO
    std::string Text;
    bool operator==(const TLine&) const = default;
  };
  // The lines to write for `state` as it stands at `now`.
  std::vector<TLine> Lines(const TSyncState& state, const QDateTime& now);
  // A failure said already by other means (the scheduler's message at start).
  void Said(const std::string& cause, const QDateTime& since);

 private:
  std::string FCause;  // the cause said last, while the failures last
  QDateTime FSince;    // when they began
  long long FHours = 0;  // the hours said so far
};
