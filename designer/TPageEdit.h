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
  TPageEdit(TMyPage* Page, const QString& Text, std::shared_ptr<const TPageState> Before,
            std::shared_ptr<const TPageState> After);

  void undo() override;
  void redo() override;

 private:
  TMyPage* FPage;
  std::shared_ptr<const TPageState> FBefore, FAfter;
  bool FMade = true;
};
