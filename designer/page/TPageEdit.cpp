#include "TPageEdit.h"

#include "TMyPage.h"

TPageEdit::TPageEdit(TMyPage* Page, const QString& Text, std::shared_ptr<const TPageState> Before,
                     std::shared_ptr<const TPageState> After, int MergeId)
    : QUndoCommand(Text), FPage(Page), FBefore(std::move(Before)), FAfter(std::move(After)), FMergeId(MergeId) {}

bool TPageEdit::mergeWith(const QUndoCommand* Next) {
  // The next step starts where this one ended: together they go from this one's
  // start to the next one's end.
  FAfter = static_cast<const TPageEdit*>(Next)->FAfter;
  return true;
}

void TPageEdit::undo() { FPage->Restore(FBefore); }

void TPageEdit::redo() {
  if (FMade) {
    FMade = false;
    return;
  }
  FPage->Restore(FAfter);
}
