// A label page's history. Every edit runs between Begin and End; the outermost
// pair records one step (a TPageEdit on the page's QUndoStack) when the page
// changed, the page as it was before and after kept as values (TPageState).
// Undoing or redoing a step puts the page back as a state was (Restore).
#pragma once

#include "TPageState.h"

#include <QString>

#include <memory>

class TMyPage;

class TPageHistory {
 public:
  explicit TPageHistory(TMyPage& Page) : FPage(Page) {}

  void Begin();
  // The step named Text; it goes into the step before it when both have MergeId
  // (not -1), as the arrow keys' moves do.
  void End(const QString& Text, int MergeId);
  // What was opened is where the history starts: no step before it.
  void Reset();

  // The page, its items and lines as they are now (texts and barcodes fitted first).
  TPageState State();
  // Puts the page back as State was: items that are gone come back with their
  // number and place in the order, items made since go, lines and page record too.
  void Restore(std::shared_ptr<const TPageState> State);

 private:
  TMyPage& FPage;
  int FDepth = 0;
  std::shared_ptr<const TPageState> FBefore;  // the page as the edit under way found it
  std::shared_ptr<const TPageState> FLast;    // the page as the last step left it
};
