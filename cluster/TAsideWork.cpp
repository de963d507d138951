#include "TAsideWork.h"

#include <QMetaObject>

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
    if (shared->Wanted)
      QMetaObject::invokeMethod(
          context, [shared, done = std::move(done)] { if (shared->Wanted) done(); }, Qt::QueuedConnection);
  });
}

TAsideWork::~TAsideWork() {
  FShared->Wanted = false;
  FShared->Cancel = true;
  if (FThread.joinable()) FThread.join();
}
