// Main-thread calls of the media components carried by the Qt event loop.
#pragma once

#include <atomic>

#include "media/support/main_thread.h"

namespace kino::app {

class TQtDispatcher : public IMainThreadDispatcher {
 public:
  // Posted calls are queued to the application object, so they run in its (main) thread.
  void Post(std::function<void()> fn) override;
  // Runs pending events, posted calls included; how many posted calls ran.
  int Pump() override;

 private:
  std::atomic<int> FCallsRun{0};
};

// Installs a TQtDispatcher; the calling thread becomes the main thread.
void InstallQtDispatcher();

}  // namespace kino::app
