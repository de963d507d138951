#include "TPageState.h"

bool TPageState::SamePage(const TLabelRec& A, const TLabelRec& B) {
  return A.PageWidth == B.PageWidth && A.LWidthmm == B.LWidthmm && A.LHeightmm == B.LHeightmm &&
         A.LCount == B.LCount && A.PageGap == B.PageGap && A.LRSpace == B.LRSpace && A.LShape == B.LShape &&
         A.Direction == B.Direction && A.PDotMM == B.PDotMM && A.DotPositions == B.DotPositions;
}

bool TPageState::operator==(const TPageState& Other) const {
  return SamePage(Page, Other.Page) && Items == Other.Items && Lines == Other.Lines;
}

TViewRec TPageState::TextStyle(const TViewRec& Rec) {
  TViewRec style;
  PutTextStyle(style, Rec);
  return style;
}

void TPageState::PutTextStyle(TViewRec& To, const TViewRec& Style) {
  To.LineBreaks = Style.LineBreaks, To.Align = Style.Align, To.FitWidth = Style.FitWidth;
  To.FontName = Style.FontName, To.Bold = Style.Bold, To.CallNumber = Style.CallNumber;
}
