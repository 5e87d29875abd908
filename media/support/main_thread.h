// Running code in the main thread. The main thread is the one that installed the dispatcher or,
// by default, the thread that loaded this library (the process's first thread).
//
// CallInMainThread runs fn at once on the main thread; on any other thread it hands fn to the
// dispatcher and blocks until the main thread has run it. The default dispatcher queues calls
// until the main thread pumps them with ProcessPendingCalls; the Qt application installs one that
// posts to its event loop. A caller must never hold a lock that the main thread may take while
// it waits here.
#pragma once

#include <functional>
#include <memory>

namespace kino {

class IMainThreadDispatcher {
 public:
  virtual ~IMainThreadDispatcher() = default;
  // Called on any thread; fn must later run on the main thread exactly once.
  virtual void Post(std::function<void()> fn) = 0;
  // Called on the main thread: runs what is pending (posted calls, window messages) without
  // waiting; returns how many calls ran.
  virtual int Pump() = 0;
};

// Installs a dispatcher (nullptr restores the default queue) and makes the calling thread the
// main thread.
void SetMainThreadDispatcher(std::shared_ptr<IMainThreadDispatcher> dispatcher);

bool IsMainThread();
// Exceptions thrown by fn reach the caller of CallInMainThread.
void CallInMainThread(const std::function<void()>& fn);
// Hands fn to the main thread without waiting for it (runs it at once on the main thread).
void PostToMainThread(std::function<void()> fn);
// The message pump: on the main thread, pumps the dispatcher; elsewhere does nothing.
int ProcessPendingCalls();

}  // namespace kino
