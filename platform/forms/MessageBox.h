// Message boxes and event handlers of the forms, as the Windows programs had them
// from MessageBoxA and the application's default error handler. A program that
// runs where nobody can answer a box (a service, no display) says so once with
// SetHeadless, and every box then goes to the journal instead of waiting.
#pragma once

#include <QFont>
#include <QMessageBox>
#include <QString>

#include <functional>

void SetHeadless(bool headless);
bool Headless();

// A modal box with `text`, `caption`, `icon` and `buttons`, owned by `owner` (none:
// a box of its own). Returns the button pressed. Headless, "caption: text" goes to
// the journal at the priority the icon stands for, and the answer is NoButton.
QMessageBox::StandardButton MessageBox(QWidget* owner, const QString& text, const QString& caption,
                                       QMessageBox::Icon icon,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// An error: caption "错误" and the error icon.
void ShowErrorBox(QWidget* owner, const QString& text);

// Runs an event handler as the application's event loop runs one: the silent abort
// ends it without a word; any other error is shown with its own message (caption
// "错误", error icon) and the program goes on. Nothing leaves a Qt slot.
void RunHandler(QWidget* owner, const std::function<void()>& handler);

// Runs `work` on a thread of its own while this thread's event loop goes on (its
// windows repaint, timers fire, the tray menu opens) under the wait cursor, and
// returns once `work` is done. What `work` raises is raised here again: the silent
// abort as itself, any other error as std::runtime_error with its message. `work`
// must touch nothing that this thread's events may touch meanwhile.
void RunWithWaitCursor(const std::function<void()>& work);

// The forms' face 宋体 at `pixelSize`. fontconfig knows no font of that name, so
// it stands for the Song-style face of fonts-noto-cjk.
QFont FormFont(int pixelSize);
