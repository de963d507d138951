#include "MessageBox.h"

#include "SongFont.h"

#include "http/EAbort.h"
#include "journal/Journal.h"

#include <QEventLoop>
#include <QGuiApplication>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {
std::atomic<bool> FHeadless{false};

int Priority(QMessageBox::Icon icon) {
  switch (icon) {
    case QMessageBox::Critical: return LOG_ERR;
    case QMessageBox::Warning: return LOG_WARNING;
    case QMessageBox::Question: return LOG_NOTICE;
    default: return LOG_INFO;
  }
}
}  // namespace

void SetHeadless(bool headless) { FHeadless = headless; }
bool Headless() { return FHeadless; }

QMessageBox::StandardButton MessageBox(QWidget* owner, const QString& text, const QString& caption,
                                       QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) {
  if (Headless()) {
    JournalPrint(Priority(icon), (caption + ": " + text).toStdString());
    return QMessageBox::NoButton;
  }
  QMessageBox box(icon, caption, text, buttons, owner);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowErrorBox(QWidget* owner, const QString& text) {
  MessageBox(owner, text, "错误", QMessageBox::Critical);
}

void RunHandler(QWidget* owner, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowErrorBox(owner, QString::fromStdString(e.what()));
  }
}

void RunWithWaitCursor(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  // Only the outcome crosses back, not an exception object: its last owner would
  // free it, on either thread.
  bool aborted = false, failed = false;
  std::string error;
  QEventLoop loop;
  // Held while the quit is queued and taken where it arrives: Qt's own locking in
  // between is invisible to ThreadSanitizer, which would take the queued call,
  // freed by whichever thread lets it go last, for a race.
  std::mutex handOver;
  std::thread worker([&] {
    try {
      work();
    } catch (const EAbort&) {
      aborted = true;
    } catch (const std::exception& e) {
      failed = true;
      error = e.what();
    }
    done = true;
    std::lock_guard handing(handOver);
    QMetaObject::invokeMethod(
        &loop,
        [&loop, &handOver] {
          { std::lock_guard arrived(handOver); }
          loop.quit();
        },
        Qt::QueuedConnection);
  });
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // An application told to end leaves every loop at once; this one turns on until
  // the work is done, which is bounded by the work's own time-outs.
  while (!done) loop.exec();
  QGuiApplication::restoreOverrideCursor();
  worker.join();
  if (aborted) throw EAbort();
  if (failed) throw std::runtime_error(error);
}

QFont FormFont(int pixelSize) {
  QFont font = SongFont();
  font.setPixelSize(pixelSize);
  return font;
}
