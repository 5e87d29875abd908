/*
 * A queue of calls posted from any thread and run on the main thread by Pump. WaitAndPump sleeps
 * until a call is posted or the time runs out.
 */
#include "cli/cli_dispatcher.h"

#include <chrono>

namespace kino::cli {

void TCliDispatcher::Post(std::function<void()> fn) {
  std::lock_guard lock(FLock);
  FQueue.push_back(std::move(fn));
  FPosted.notify_one();
}

int TCliDispatcher::Pump() {
  if (FOnPump) FOnPump();
  int count = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(FLock);
      // Each call runs outside the lock, so a call may post more without deadlock; those run in
      // the same pump.
      if (FQueue.empty()) return count;
      fn = std::move(FQueue.front());
      FQueue.pop_front();
    }
    fn();
    ++count;
  }
}

int TCliDispatcher::WaitAndPump(int ms) {
  {
    std::unique_lock lock(FLock);
    // The predicate catches calls posted before the wait and spurious wakeups.
    FPosted.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !FQueue.empty(); });
  }
  return Pump();
}

}  // namespace kino::cli
