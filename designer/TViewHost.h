// What an item needs of the page it sits on. The label page implements it; an
// item on any other parent simply keeps the size it has and records nothing.
#pragma once

#include "labelPrintRec.h"

#include <QString>

class TViewHost {
 public:
  // The template's record: text items take the printer's dots per millimetre and
  // the label size from it to size themselves, barcodes to draw their bars.
  virtual const TLabelRec& HostLabelRec() const = 0;

  // An edit of the page starts, and ends as one step named Text that the user can
  // undo. Edits may nest; the outermost one is the step.
  virtual void BeginEdit() {}
  virtual void EndEdit(const QString& Text) { (void)Text; }

 protected:
  ~TViewHost() = default;
};
