// Answers the modal windows that code under test opens, as a person would: each
// step expects the next modal window to be of a class (a dialog, a QMessageBox) and
// acts on it with real key and mouse events. The steps run from the event loop
// (ModalWatcher), so a click that opens a further box is answered by the next step
// meanwhile.
//
// A modal window of another class, or one that no step is left for, fails the test;
// the latter is closed after a few seconds, so a test never waits for a person.
#pragma once

#include "ModalWatcher.h"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

class ModalScript {
 public:
  using Step = std::function<void(QWidget*)>;

  ModalScript() = default;
  ~ModalScript() {
    EXPECT_EQ(FWatcher.Pending(), 0u) << "modal window(s) never came";
    EXPECT_EQ(FWatcher.Unanswered(), 0) << "a modal window came that no step expected";
  }
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;

  // The next modal window is a `className`; `step` acts on it.
  ModalScript& On(const char* className, Step step) {
    FWatcher.Then([className, step = std::move(step)](QWidget* w) {
      if (!w->inherits(className)) {
        ADD_FAILURE() << "expected a " << className << ", came " << Describe(w);
        w->close();
        return;
      }
      step(w);
    });
    return *this;
  }
  // The next modal window is a message box that Describe gives as `described`
  // ("caption|text|icon"); `answer` is clicked.
  ModalScript& Box(const std::string& described, QMessageBox::StandardButton answer = QMessageBox::Ok) {
    return On("QMessageBox", [described, answer](QWidget* w) {
      EXPECT_EQ(Describe(w), described);
      QTest::mouseClick(static_cast<QMessageBox*>(w)->button(answer), Qt::LeftButton);
    });
  }
  bool Done() const { return FWatcher.Pending() == 0; }

  // The caption, text and icon of a message box, for a step to check.
  static std::string Describe(QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) return w->metaObject()->className() + std::string(" ") + w->windowTitle().toStdString();
    const char* icon = box->icon() == QMessageBox::Critical      ? "error"
                       : box->icon() == QMessageBox::Information ? "information"
                       : box->icon() == QMessageBox::Question    ? "question"
                       : box->icon() == QMessageBox::Warning     ? "warning"
                                                                 : "none";
    return box->windowTitle().toStdString() + "|" + box->text().toStdString() + "|" + icon;
  }

 private:
  ModalWatcher FWatcher{std::chrono::seconds(3)};
};
