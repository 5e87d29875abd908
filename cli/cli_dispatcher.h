// The command line's main-thread dispatcher: workers post calls (events, log lines) and the main
// thread wakes up as soon as one is waiting.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "media/support/main_thread.h"

namespace kino::cli {

class TCliDispatcher : public IMainThreadDispatcher {
 public:
  void Post(std::function<void()> fn) override;
  int Pump() override;
  // Waits up to ms milliseconds for a call, then runs what is pending; the number run.
  int WaitAndPump(int ms);
  // Runs at every pump, also from a wait inside a task run by the main thread (no workers),
  // where nothing else would look for a stop request.
  void SetOnPump(std::function<void()> hook) { FOnPump = std::move(hook); }

 private:
  std::function<void()> FOnPump;  // main thread only
  std::mutex FLock;
  std::condition_variable FPosted;
  std::deque<std::function<void()>> FQueue;
};

}  // namespace kino::cli
