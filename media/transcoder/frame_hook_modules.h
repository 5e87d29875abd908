// Frame-hook modules: shared libraries named by -vhook that process every decoded picture of a
// task (frame_hook_api.h is their interface). Libraries are loaded once per process and stay
// loaded; each -vhook gets its own entry and context in the task's chain.
//
// A library is opened exactly as named: a name with a folder is that file, a bare name goes
// through the system's library search (never the current directory). Its own dependencies are
// found the system's way (a module that ships some beside itself records $ORIGIN in its run
// path); the process's current directory and search variables are left alone, since other
// tasks may be running.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/support/picture.h"
#include "media/transcoder/frame_hook_api.h"

namespace kino {

struct TFrameHookEntry {
  KrHookConfigureFn Configure = nullptr;
  KrHookProcessFn Process = nullptr;
  KrHookReleaseFn Release = nullptr;
  void* ctx = nullptr;
};

// The chain of one task. Used by one thread at a time (the task's).
class TFrameHookChain {
 public:
  TFrameHookChain() = default;
  ~TFrameHookChain() { Release(); }
  TFrameHookChain(const TFrameHookChain&) = delete;
  TFrameHookChain& operator=(const TFrameHookChain&) = delete;

  // Loads words[0] (if not yet loaded), configures it with all the words and appends it.
  // 0; -1 the library cannot be loaded; -2 an entry point is missing; -22 Configure refused.
  // The reason goes to the libraries' log at error level.
  int Add(const std::vector<std::string>& words);
  bool Empty() const { return FEntries.empty(); }
  // Every module's Process in chain order.
  void Process(TAVPicture& picture, int pixFmt, int width, int height, std::int64_t pts) const;
  // Every module's Release (when it has one); the chain is empty afterwards.
  void Release() noexcept;

 private:
  std::vector<TFrameHookEntry> FEntries;
};

}  // namespace kino
