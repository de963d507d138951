/*
 * Decides when two page states are equal: the page's own fields must match, then every item and
 * line, in order.
 */
#include "TPageState.h"

// Only these page-level fields are compared; any other field of TLabelRec, such as its item
// records, never makes two pages differ.
bool TPageState::SamePage(const TLabelRec& A, const TLabelRec& B) {
  return A.PageWidth == B.PageWidth && A.LWidthmm == B.LWidthmm && A.LHeightmm == B.LHeightmm &&
         A.LCount == B.LCount && A.PageGap == B.PageGap && A.LRSpace == B.LRSpace && A.LShape == B.LShape &&
         A.Direction == B.Direction && A.PDotMM == B.PDotMM && A.DotPositions == B.DotPositions;
}

bool TPageState::operator==(const TPageState& Other) const {
  // Vectors compare element by element, so the same items in another order make two states
  // unequal.
  return SamePage(Page, Other.Page) && Items == Other.Items && Lines == Other.Lines;
}
