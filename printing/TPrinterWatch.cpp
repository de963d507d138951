/*
 * Asks a destination for its state before a job and between its rows, only when the settings allow
 * it. The first unknown answer turns asking off for the rest of the job.
 */
#include "TPrinterWatch.h"

TPrinterWatch::TPrinterWatch(const std::string& Destination, const TPrinterSettings& Settings)
    : FDestination(Destination), FWatching(Settings.QueriesState(Destination)) {}

TPrinterState TPrinterWatch::Before() {
  if (!FWatching) return TPrinterState::Unknown("没有开启状态查询");
  TPrinterState s = TPrinterState::Ask(FDestination);
  FWatching = s.Kind != TPrinterState::EKind::Unknown;
  return s;
}

TPrinterState TPrinterWatch::BetweenRows() {
  TPrinterState ready;
  ready.Kind = TPrinterState::EKind::Ready;
  // Between rows, a printer that is not asked, or whose answer is unknown, counts as ready, so the
  // job goes on.
  if (!FWatching) return ready;
  TPrinterState s = TPrinterState::Ask(FDestination);
  if (s.Kind == TPrinterState::EKind::Unknown) {
    FWatching = false;
    return ready;
  }
  return s;
}
