// What the encoder component's threads are made of: a manual-reset event, waits that keep the
// main thread's calls running, the set of detached threads a component started, and worker
// priorities.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "media/encoder/encoder_types.h"

namespace kino {

// A manual-reset event.
class TEvent {
 public:
  explicit TEvent(bool signalled = true) : FSignalled(signalled) {}
  void Set();
  void Reset();
  bool IsSet() const;
  // True when the event is (or becomes) signalled within ms milliseconds.
  bool WaitFor(int ms);

 private:
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  bool FSignalled;
};

// Milliseconds a waiting main thread sleeps between two runs of the pending main-thread calls.
constexpr int kWaitSliceMs = 20;

// Waits until the event is signalled. On the main thread the pending main-thread calls run after
// every slice, so that workers which wait for the main thread can go on.
void WaitPumping(TEvent& event);

// Detached threads, counted from their start until their body has returned and dropped what it
// held. Whoever owns the objects the bodies use waits with WaitIdle before freeing them.
class TThreadCounter {
 public:
  TThreadCounter();
  // Starts body in a new thread; raises std::system_error when no thread can be made.
  void Spawn(std::function<void()> body);
  int Running() const;
  // Waits until no counted thread runs (running the main-thread calls when on the main thread).
  void WaitIdle();

 private:
  struct TState {
    mutable std::mutex lock;
    std::condition_variable idle;
    int running = 0;
  };
  std::shared_ptr<TState> FState;
};

// A test seam: the hook runs in Spawn before the thread is made (it may raise, as a system
// without threads to spare does, or act in the window before the thread exists). Null: none.
void SetSpawnHook(std::function<void()> hook);

// Gives the calling thread the priority; the reason when the system refused, else empty.
std::string ApplyThreadPriority(TThreadPriority priority);

}  // namespace kino
