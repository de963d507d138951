#include "TPageHistory.h"

#include "TMyPage.h"
#include "TPageEdit.h"
#include "TViewBas.h"

#include <QUndoStack>

#include <map>

void TPageHistory::Begin() {
  if (FDepth++ > 0) return;
  auto now = std::make_shared<const TPageState>(State());
  // Most edits start from where the last one left the page: the two steps share it.
  FBefore = FLast && *FLast == *now ? FLast : now;
}

void TPageHistory::End(const QString& Text, int MergeId) {
  if (FDepth == 0 || --FDepth > 0) return;
  auto after = std::make_shared<const TPageState>(State());
  std::shared_ptr<const TPageState> before = std::move(FBefore);
  emit FPage.SelectionChanged();  // what it spans may have moved
  if (*after == *before) return;
  FLast = after;
  FPage.FUndo->push(new TPageEdit(&FPage, Text, std::move(before), std::move(after), MergeId));
}

void TPageHistory::Reset() {
  FPage.FUndo->clear();
  FLast.reset();
}

TPageState TPageHistory::State() {
  TPageState s;
  s.Page = FPage.FLabelRec;
  s.Page.Views.clear();
  for (TViewBas* item : FPage.Items()) {
    item->Fit();
    s.Items.push_back(item->Values());
  }
  for (const auto& line : FPage.FLines) s.Lines.push_back({line->FPoints, line->FOpened});
  return s;
}

void TPageHistory::Restore(std::shared_ptr<const TPageState> State) {
  const TPageState& s = *State;
  if (!TPageState::SamePage(FPage.FLabelRec, s.Page)) {
    // The record's items are the page's own: only the page's fields go back.
    std::vector<TViewRec> views = std::move(FPage.FLabelRec.Views);
    const int32_t count = FPage.FLabelRec.ControlCount;
    FPage.FLabelRec = s.Page;
    FPage.FLabelRec.Views = std::move(views);
    FPage.FLabelRec.ControlCount = count;
    FPage.Layout();
  }
  std::map<uint64_t, TViewBas*> shown;
  for (TViewBas* item : FPage.Items()) shown[item->FId] = item;
  for (const TPageState::TItem& i : s.Items) {
    TViewBas* item = nullptr;
    if (auto it = shown.find(i.Id); it != shown.end()) {
      item = it->second;
      shown.erase(it);
    } else {
      item = TViewBas::Make(i.Kind, &FPage);
    }
    item->TakeValues(i);
    item->show();
    // Raised in the state's order, the items stand in it again: that order is the
    // order they are saved in.
    item->raise();
    item->update();
  }
  for (auto& [id, item] : shown) item->RemoveFromPage();
  FPage.FLines.clear();
  FPage.FSelection.Prune();
  for (const TPageState::TLine& l : s.Lines) FPage.AddLine(l.Ends, l.Opened);
  FPage.FCurLine = nullptr;
  FPage.FLineMode = TMyPage::lmNone;
  FLast = std::move(State);
  FPage.update();
  emit FPage.SelectionChanged();
}
