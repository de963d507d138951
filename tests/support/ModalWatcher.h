// Answers a program's modal windows (dialogs, message boxes, pop-up menus) the way
// a user would, so that code which opens one and waits for it can run in a test.
// Each step is given the next modal window that appears and acts on it with key
// and mouse events; a step that opens another modal window waits inside its
// action while the next step answers that one.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class ModalWatcher {
 public:
  using Step = std::function<void(QWidget*)>;

  // A window still open this long after it appeared, with no step left for it,
  // is closed so that a failing test ends instead of hanging.
  explicit ModalWatcher(std::chrono::milliseconds patience = std::chrono::seconds(20)) : patience_(patience) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
  }
  ~ModalWatcher() { timer_.stop(); }
  ModalWatcher(const ModalWatcher&) = delete;
  ModalWatcher& operator=(const ModalWatcher&) = delete;

  // The next modal window (or pop-up menu) gets `step`.
  ModalWatcher& Then(Step step) {
    steps_.push_back(std::move(step));
    return *this;
  }

  // Steps not yet run: a test that expected a window checks this is 0.
  size_t Pending() const { return steps_.size(); }
  // Windows closed because no step was left for them.
  int Unanswered() const { return unanswered_; }

 private:
  void Tick() {
    QWidget* w = QApplication::activePopupWidget();
    if (!w) w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    for (const QPointer<QWidget>& busy : running_)
      if (busy == w) return;  // its step is still acting on it
    if (steps_.empty()) {
      if (w != waiting_) waiting_ = w, since_ = std::chrono::steady_clock::now();
      else if (std::chrono::steady_clock::now() - since_ > patience_) {
        ++unanswered_;
        w->close();
      }
      return;
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    QPointer<QWidget> target = w;
    running_.push_back(target);
    // A single-shot timer of its own: this one does not fire again while a step
    // that opened a window is still waiting in its nested event loop.
    // A window that closed before its step could act on it (a progress window whose
    // job ended) leaves the step to the next window.
    QTimer::singleShot(0, &timer_, [this, step, target] {
      if (target) step(target);
      else steps_.push_front(step);
      std::erase_if(running_, [&](const QPointer<QWidget>& p) { return p == target || p.isNull(); });
    });
  }

  QTimer timer_;
  std::deque<Step> steps_;
  std::vector<QPointer<QWidget>> running_;
  QPointer<QWidget> waiting_;
  std::chrono::steady_clock::time_point since_;
  std::chrono::milliseconds patience_;
  int unanswered_ = 0;
};

// What a message box said.
struct SeenMessage {
  std::string Caption;
  std::string Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

// A step that reads a message box into `seen` and presses its OK button.
inline ModalWatcher::Step AnswerMessage(std::vector<SeenMessage>& seen) {
  return [&seen](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) {
      seen.push_back({"(not a message box)", w->metaObject()->className(), QMessageBox::NoIcon});
      w->close();
      return;
    }
    seen.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->icon()});
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) QTest::mouseClick(ok, Qt::LeftButton);
    else box->close();
  };
}
