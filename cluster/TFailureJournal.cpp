/*
 * Turns each sync state into journal lines, remembering between calls the cause said last, when
 * failing began and the hours reported, so repeats stay silent and recovery clears them.
 */
#include "TFailureJournal.h"

std::vector<TFailureJournal::TLine> TFailureJournal::Lines(const TSyncState& state, const QDateTime& now) {
  std::vector<TLine> lines;
  if (state.Failed() && state.LastFailure) {
    const std::string& cause = state.LastFailure->Cause;
    if (!FSince.isValid()) {
      FSince = state.LastFailure->At.isValid() ? state.LastFailure->At.At : now;
      FHours = 0;
    }
    if (cause != FCause) lines.push_back({LOG_WARNING, cause});
    FCause = cause;
    // Whole hours only: 7199 seconds gives 1, so reminders come at 3600 and 7200 seconds, each
    // hour once.
    const long long hours = FSince.secsTo(now) / 3600;
    if (hours > FHours) {
      FHours = hours;
      lines.push_back({LOG_WARNING, "仍未恢复：" + cause + "，已持续 " + std::to_string(hours) + " 小时"});
    }
  } else if (!FCause.empty() && !state.Outcome.empty()) {
    lines.push_back({LOG_INFO, "同步已恢复：" + state.LastResult});
    FCause.clear();
    FSince = QDateTime();
    FHours = 0;
  }
  return lines;
}

void TFailureJournal::Said(const std::string& cause, const QDateTime& since) {
  FCause = cause;
  FSince = since;
  FHours = 0;
}
