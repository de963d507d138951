// Work that waits on the network, run on a thread of its own so that the event
// loop that asked for it goes on: the scheduler's logins and heartbeat, the login of
// a resynchronisation asked for by a command. Its end is told on the thread of the
// event loop, through `done`, as a queued call.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class TAsideWork {
 public:
  // Starts `work` at once; it gets a flag that turns true when the work is no
  // longer wanted (THttpClient::Cancel takes it). `done` is called on the thread
  // of `context`, once the work has ended, unless this object is gone by then.
  // `context` must outlive this object (it owns it, as a rule).
  TAsideWork(QObject* context, std::function<void(const std::atomic<bool>& cancel)> work, std::function<void()> done);
  // Cancels the work and waits for its thread, which a cancelled request leaves
  // within a twentieth of a second. `done` is not called after this.
  ~TAsideWork();
  TAsideWork(const TAsideWork&) = delete;
  TAsideWork& operator=(const TAsideWork&) = delete;

  // Has the work ended (its `done` may still be on its way)?
  bool Ended() const { return FShared->Ended; }

 private:
  struct TShared {
    std::atomic<bool> Cancel{false}, Ended{false}, Wanted{true};
  };
  std::shared_ptr<TShared> FShared;
  std::thread FThread;
};
