// Watches a printer's state for one job: asked before the job when its settings
// say so, and again between rows while the printer keeps answering, so that a
// printer out of paper half-way stops the job at a row's end. A printer that
// never answered is not asked again within the job: each ask would wait for it.
#pragma once

#include "TPrinterSettings.h"
#include "TPrinterState.h"

#include <string>

class TPrinterWatch {
 public:
  TPrinterWatch(const std::string& Destination, const TPrinterSettings& Settings);

  // The state before the job; Unknown (not asked) when the settings do not ask.
  TPrinterState Before();
  // The state at a row's end: Ready when the printer is not watched (never
  // asked, or it did not answer before), so that only a known NotReady stops.
  TPrinterState BetweenRows();

 private:
  std::string FDestination;
  bool FWatching;
};
