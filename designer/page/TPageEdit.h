// One step of a label page's history: the page as it was before the edit and as
// it was after. Undoing puts the first back, redoing the second; steps share the
// states they have in common.
#pragma once

#include "TPageState.h"

#include <QUndoCommand>

#include <memory>

class TMyPage;

class TPageEdit : public QUndoCommand {
 public:
  // The edit has been made already: the first redo, which QUndoStack::push runs,
  // changes nothing.
  // Steps of the same MergeId (not -1) one after another make one step.
  TPageEdit(TMyPage* Page, const QString& Text, std::shared_ptr<const TPageState> Before,
            std::shared_ptr<const TPageState> After, int MergeId = -1);

  void undo() override;
  void redo() override;
  int id() const override { return FMergeId; }
  bool mergeWith(const QUndoCommand* Next) override;

 private:
  TMyPage* FPage;
  std::shared_ptr<const TPageState> FBefore, FAfter;
  bool FMade = true;
  int FMergeId;
};
