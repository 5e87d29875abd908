// kinorama-cli --min-free SIZE: the run pauses while an output's file system has less than the
// reserve free, says so, and resumes by itself when space returns. Main thread only.
#pragma once

#include <chrono>
#include <functional>

#include "model/disk_space.h"
#include "cli/progress_view.h"
#include "media/encoder/custom_encoder.h"

namespace kino::cli {

class TDiskPause {
 public:
  TDiskPause(std::int64_t reserve, TProgressView& view) : FGuard(reserve), FView(view) {}
  // Local outputs of a built task.
  void Watch(const std::string& output);
  // At most once a second: pauses or resumes the encoder's worker threads.
  void Check(TCustomEncoder& encoder);
  // Main-thread mode (the task runs inside this call's caller): waits here while space is low,
  // until it returns or stopping() turns true.
  void HoldWhileLow(const std::function<bool()>& stopping);

 private:
  bool Due();
  void Report(app::TDiskSpaceGuard::TChange change);

  app::TDiskSpaceGuard FGuard;
  TProgressView& FView;
  std::chrono::steady_clock::time_point FLastPoll{};
};

}  // namespace kino::cli
