// What an item needs of the page it sits on. The label page implements it; an
// item on any other parent simply keeps the size it has and records nothing.
#pragma once

#include "labelPrintRec.h"

#include <QSizeF>
#include <QString>

class TViewHost {
 public:
  // The template's record: text items take the printer's dots per millimetre and
  // the label size from it to size themselves, barcodes to draw their bars.
  virtual const TLabelRec& HostLabelRec() const = 0;

  // The page's size as laid out, which items' boxes are measured in, and how many
  // screen pixels it shows a pixel of that at (its zoom).
  virtual QSizeF HostPageSize() const = 0;
  virtual double HostZoom() const { return 1; }
  // The mouse is over an item at At, in pixels of the page as laid out.
  virtual void HostPointer(QPointF At) { (void)At; }

  // An edit of the page starts, and ends as one step named Text that the user can
  // undo. Edits may nest; the outermost one is the step.
  virtual void BeginEdit() {}
  virtual void EndEdit(const QString& Text) { (void)Text; }

 protected:
  ~TViewHost() = default;
};
