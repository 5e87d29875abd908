/*
 * Provides the waits of the encoder threads. TEvent is a flag under a mutex, and Set wakes every
 * waiter. WaitPumping and TThreadCounter::WaitIdle wait in kWaitSliceMs slices and run the pending
 * main-thread calls before each slice. Spawn counts a detached thread from before it exists until
 * its body and captures are gone, and WaitIdle waits for that count to reach zero.
 */
#include "media/encoder/thread_support.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "media/support/main_thread.h"

namespace kino {

void TEvent::Set() {
  std::lock_guard lock(FLock);
  FSignalled = true;
  FChanged.notify_all();
}

// Wakes no one, since waiters only return once the event is signalled.
void TEvent::Reset() {
  std::lock_guard lock(FLock);
  FSignalled = false;
}

bool TEvent::IsSet() const {
  std::lock_guard lock(FLock);
  return FSignalled;
}

bool TEvent::WaitFor(int ms) {
  std::unique_lock lock(FLock);
  // Returns at once if the event is already signalled; the predicate also absorbs spurious
  // wakeups.
  return FChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FSignalled; });
}

void WaitPumping(TEvent& event) {
  for (;;) {
    ProcessPendingCalls();
    if (event.WaitFor(kWaitSliceMs)) return;
  }
}

namespace {

std::mutex gSpawnHookLock;
std::function<void()> gSpawnHook;

void RunSpawnHook() {
  // The hook is copied under the lock and run outside it, so a hook may call SetSpawnHook without
  // deadlocking on the mutex.
  std::function<void()> hook;
  {
    std::lock_guard lock(gSpawnHookLock);
    hook = gSpawnHook;
  }
  if (hook) hook();
}

}  // namespace

void SetSpawnHook(std::function<void()> hook) {
  std::lock_guard lock(gSpawnHookLock);
  gSpawnHook = std::move(hook);
}

TThreadCounter::TThreadCounter() : FState(std::make_shared<TState>()) {}

void TThreadCounter::Spawn(std::function<void()> body) {
  // The count rises before the thread exists, so WaitIdle never sees zero mid-spawn; done holds
  // state, so the count outlives the counter.
  std::shared_ptr<TState> state = FState;
  {
    std::lock_guard lock(state->lock);
    ++state->running;
  }
  auto done = [state] {
    std::lock_guard lock(state->lock);
    --state->running;
    state->idle.notify_all();
  };
  try {
    RunSpawnHook();
    std::thread([done, body = std::move(body)]() mutable {
      try {
        body();
      } catch (...) {
        // A body reports its own failures; nothing may leave a thread.
      }
      body = nullptr;  // what it captured goes before the thread counts as ended
      done();
    }).detach();
  } catch (...) {
    // A raising hook or thread constructor takes back the count before the exception goes on.
    done();
    throw;
  }
}

int TThreadCounter::Running() const {
  std::lock_guard lock(FState->lock);
  return FState->running;
}

void TThreadCounter::WaitIdle() {
  for (;;) {
    ProcessPendingCalls();
    std::unique_lock lock(FState->lock);
    if (FState->idle.wait_for(lock, std::chrono::milliseconds(kWaitSliceMs),
                              [this] { return FState->running == 0; }))
      return;
  }
}

namespace {

int NiceOf(TThreadPriority priority) {
  switch (priority) {
    case tpLowest: return 19;
    case tpLower: return 10;
    case tpHigher: return -5;
    case tpHighest: return -10;
    case tpTimeCritical: return -15;
    default: return 0;
  }
}

}  // namespace

std::string ApplyThreadPriority(TThreadPriority priority) {
  if (priority == tpNormal) return "";
  if (priority == tpIdle) {
    sched_param param{};
    // SCHED_IDLE needs priority 0, and this call returns its error number rather than setting
    // errno.
    const int ret = pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
    return ret == 0 ? "" : std::strerror(ret);
  }
  // Linux gives every thread its own nice value.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), NiceOf(priority)) != 0)
    return std::strerror(errno);
  return "";
}

}  // namespace kino
