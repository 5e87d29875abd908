// kinorama-cli --min-free SIZE: the run pauses while the file system of a running task's output
// has less than the reserve free, says so, and resumes by itself when space returns. A pause
// longer than --min-free-wait fails the tasks whose outputs lack space, and the run goes on.
// Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/disk_space.h"
#include "cli/progress_view.h"
#include "media/encoder/custom_encoder.h"

namespace kino::cli {

inline constexpr std::chrono::seconds kDefaultMinFreeWait = std::chrono::minutes(30);

// "30m", "90s", "1.5h", "45" (seconds); none for anything else.
std::optional<std::chrono::seconds> ParseWait(const std::string& text);

class TDiskPause {
 public:
  // maxWait 0: wait for ever.
  TDiskPause(std::int64_t reserve, std::chrono::seconds maxWait, TProgressView& view,
             app::TFreeSpaceQuery query = app::FreeBytes,
             app::TFreeSpaceQuery sizeQuery = app::TotalBytes)
      : FGuard(reserve, std::move(query), std::move(sizeQuery)), FMaxWait(maxWait), FView(view) {}
  // The outputs of a built task; watched only while it runs.
  void Expect(int task, const std::vector<std::string>& outputs);
  void TaskRunning(int task);
  // The task ended; its end as reported, or as a failure when it was given up for lack of space.
  TTerminateInfo TaskEnded(const TTerminateInfo& info);
  // At most once a second: pauses or resumes the encoder's worker threads; gives up on the
  // tasks that waited too long.
  void Check(TCustomEncoder& encoder);
  // Main-thread mode (the task runs inside this call's caller): waits here while space is low,
  // until it returns, stopping() turns true or the wait is too long (the task is given up).
  void HoldWhileLow(TCustomEncoder& encoder, const std::function<bool()>& stopping);

 private:
  struct TTask {
    std::vector<std::string> outputs;
    bool watched = false;
    std::string givenUp;  // why it was stopped, when it was
  };
  bool Due();
  void Poll();
  bool WaitedTooLong() const;
  void GiveUp(TCustomEncoder& encoder);

  app::TDiskSpaceGuard FGuard;
  std::chrono::seconds FMaxWait;
  TProgressView& FView;
  std::map<int, TTask> FTasks;
  std::chrono::steady_clock::time_point FLastPoll{};
  std::chrono::steady_clock::time_point FLowSince{};
};

}  // namespace kino::cli
