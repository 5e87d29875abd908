/*
 * Keeps one process-wide main-thread id and dispatcher, guarded by one mutex, and routes work to
 * that thread. CallInMainThread and PostToMainThread run the function inline on the main thread;
 * elsewhere they post it to the current dispatcher, and only CallInMainThread waits, on a per-call
 * flag, rethrowing what the function threw. With the default queue, nothing posted runs until the
 * main thread calls ProcessPendingCalls.
 */
#include "media/support/main_thread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace kino {
namespace {

class QueueDispatcher : public IMainThreadDispatcher {
 public:
  void Post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  // Pops one call at a time and runs it outside the lock, so a call may post more calls; those run
  // in the same pump, which ends only when it finds the queue empty.
  int Pump() override {
    int count = 0;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return count;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
      ++count;
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

struct State {
  std::mutex mutex;
  std::thread::id mainThread = std::this_thread::get_id();
  std::shared_ptr<IMainThreadDispatcher> dispatcher = std::make_shared<QueueDispatcher>();
};

State& state() {
  static State s;
  return s;
}
// Touch the state during static initialisation so the loading thread becomes the main thread.
[[maybe_unused]] const bool kInitialised = (state(), true);

// Returns a copy of the pointer, so a dispatcher swapped out in the meantime stays alive while it
// is being used.
std::shared_ptr<IMainThreadDispatcher> currentDispatcher() {
  std::lock_guard lock(state().mutex);
  return state().dispatcher;
}

}  // namespace

void SetMainThreadDispatcher(std::shared_ptr<IMainThreadDispatcher> dispatcher) {
  std::lock_guard lock(state().mutex);
  state().mainThread = std::this_thread::get_id();
  state().dispatcher = dispatcher ? std::move(dispatcher) : std::make_shared<QueueDispatcher>();
}

bool IsMainThread() {
  std::lock_guard lock(state().mutex);
  return state().mainThread == std::this_thread::get_id();
}

void CallInMainThread(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  struct Call {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr error;
  };
  // Shared with the posted lambda, so the flag and the exception outlive whichever side finishes
  // last; fn is captured by reference, which holds because this thread waits below until it has
  // run.
  auto call = std::make_shared<Call>();
  currentDispatcher()->Post([call, &fn] {
    try {
      fn();
    } catch (...) {
      call->error = std::current_exception();
    }
    std::lock_guard lock(call->mutex);
    call->finished = true;
    call->done.notify_all();
  });
  std::unique_lock lock(call->mutex);
  call->done.wait(lock, [&] { return call->finished; });
  if (call->error) std::rethrow_exception(call->error);
}

void PostToMainThread(std::function<void()> fn) {
  if (IsMainThread())
    fn();
  else
    currentDispatcher()->Post(std::move(fn));
}

int ProcessPendingCalls() {
  if (!IsMainThread()) return 0;
  return currentDispatcher()->Pump();
}

}  // namespace kino
