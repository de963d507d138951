#include "TAsideWork.h"

#include <QMetaObject>

#include <mutex>

namespace {

// Held while the end of a work is handed to the event loop, and taken again where
// it arrives: Qt's own locking in between is invisible to ThreadSanitizer, which
// would otherwise take what the work wrote and the queued call itself for races.
std::mutex HandOver;

}  // namespace

TAsideWork::TAsideWork(QObject* context, std::function<void(const std::atomic<bool>&)> work, std::function<void()> done)
    : FShared(std::make_shared<TShared>()) {
  FThread = std::thread([shared = FShared, context, work = std::move(work),
                         done = std::move(done)]() mutable {
    try {
      work(shared->Cancel);
    } catch (...) {
      // The work reports its own outcome; nothing may leave a thread.
    }
    shared->Ended = true;
    // The context outlives this object, whose end waits for the thread: it is there
    // while the call is queued. The call checks again, since this object may go
    // while the call waits in the queue.
    std::lock_guard handing(HandOver);
    if (shared->Wanted)
      QMetaObject::invokeMethod(
          context,
          [shared, done = std::move(done)] {
            { std::lock_guard arrived(HandOver); }
            if (shared->Wanted) done();
          },
          Qt::QueuedConnection);
  });
}

TAsideWork::~TAsideWork() {
  FShared->Wanted = false;
  FShared->Cancel = true;
  if (FThread.joinable()) FThread.join();
}
