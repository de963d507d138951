// What an item needs of the page it sits on. The label page implements it; an
// item on any other parent simply keeps the size it has and records nothing.
#pragma once

#include "labelPrintRec.h"

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <Qt>

class QKeyEvent;
class TViewBas;

class TViewHost {
 public:
  // The template's record: text items take the printer's dots per millimetre and
  // the label size from it to size themselves, barcodes to draw their bars.
  virtual const TLabelRec& HostLabelRec() const = 0;

  // The page's size as laid out, which items' boxes are measured in, and how many
  // screen pixels it shows a pixel of that at (its zoom).
  virtual QSizeF HostPageSize() const = 0;
  virtual double HostZoom() const { return 1; }
  // How far right of its box Item is shown, in pixels of the page as laid out:
  // where it prints when the template places across on whole millimetres.
  virtual double HostShiftAcross(const TViewBas* Item) const { (void)Item; return 0; }
  // The mouse is over an item at At, in pixels of the page as laid out.
  virtual void HostPointer(QPointF At) { (void)At; }

  // An edit of the page starts, and ends as one step named Text that the user can
  // undo. Edits may nest; the outermost one is the step.
  virtual void BeginEdit() {}
  virtual void EndEdit(const QString& Text) { (void)Text; }

  // ---- The page's selection, as its items meet it. A page without one leaves
  // each item to itself.
  // Whether Item is selected: it shows its frame.
  virtual bool HostSelected(const TViewBas* Item) const { (void)Item; return false; }
  // A press on Item with Keys held: the page selects it (Ctrl adds it or takes it
  // out again). True when the press is only that, and starts no drag.
  virtual bool HostPressed(TViewBas* Item, Qt::KeyboardModifiers Keys) { (void)Item, (void)Keys; return false; }
  // Item is being moved: true when the page moves its whole selection with it
  // instead, By from where the drag started, in pixels of the page as laid out.
  virtual bool HostDragStart(TViewBas* Item) { (void)Item; return false; }
  // The button let go on Item; Moved when the mouse moved it. A click on one item
  // of a selection selects it alone.
  virtual void HostReleased(TViewBas* Item, bool Moved) { (void)Item, (void)Moved; }
  virtual void HostDragTo(QPointF By) { (void)By; }
  // A key on an item: true when the page took it (the arrows, Delete).
  virtual bool HostKey(QKeyEvent* Event) { (void)Event; return false; }
  // "旋转" from Item's menu: true when the page turned its selection instead.
  virtual bool HostRotate(TViewBas* Item) { (void)Item; return false; }

 protected:
  ~TViewHost() = default;
};
