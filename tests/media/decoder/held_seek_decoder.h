// A decoder whose seeks can be held at their start, so that a test knows a worker thread is
// inside an operation while it queues the next one.
#pragma once

#include <condition_variable>
#include <mutex>

#include "media/decoder/ff_decoder.h"

namespace kino::test {

class HeldSeekDecoder : public TFFDecoder {
 public:
  bool Seek(std::int64_t APTS, TSeekFlags ASeekFlags) override {
    {
      std::unique_lock lock(mutex_);
      if (hold_) {
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !hold_; });
      }
    }
    return TFFDecoder::Seek(APTS, ASeekFlags);
  }
  // The next seeks wait until Release.
  void Hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
    held_ = false;
  }
  // Waits until a seek waits.
  void WaitHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  bool Held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      hold_ = false;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_ = false;
  bool held_ = false;
};

}  // namespace kino::test
