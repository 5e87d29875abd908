/*
 * Holds conversion back while an output's file system is below the disk-space reserve. Expect
 * records each task's outputs, and TaskRunning starts watching them at the task's first report.
 * Check (with workers) pauses or resumes the encoder, and HoldWhileLow (main-thread tasks) blocks
 * in the progress callback; both poll at most once a second. When space stays low longer than the
 * maximum wait, GiveUp stops the affected tasks, and TaskEnded turns their end into a failure with
 * the reason.
 */
#include "cli/disk_pause.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>

#include "media/support/local_file.h"

namespace kino::cli {

std::optional<std::chrono::seconds> ParseWait(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || value < 0 || !std::isfinite(value)) return std::nullopt;
  const std::string unit(rest, end);
  // "1.5m" gives 90 s. A missing unit means seconds, and an unknown unit gives a factor of -1,
  // which is rejected.
  const double factor = unit.empty() || unit == "s" ? 1 : unit == "m" || unit == "min" ? 60
                        : unit == "h"                ? 3600
                                                     : -1;
  // The 1e9-second cap keeps the rounding and the duration in range.
  if (factor < 0 || value * factor > 1e9) return std::nullopt;
  return std::chrono::seconds(static_cast<std::int64_t>(std::llround(value * factor)));
}

// Files: those there already, and those the task will make.
void TDiskPause::Expect(int task, const std::vector<std::string>& outputs) {
  // The entry is made even when no output is kept, so TaskEnded still finds the task.
  TTask& entry = FTasks[task];
  for (const std::string& output : outputs)
    if (RegularOrNewLocalFile(output)) entry.outputs.push_back(output);
}

void TDiskPause::TaskRunning(int task) {
  const auto found = FTasks.find(task);
  // The outputs are watched once, at the first report.
  if (found == FTasks.end() || found->second.watched) return;
  found->second.watched = true;
  for (const std::string& output : found->second.outputs) FGuard.Watch(output);
}

TTerminateInfo TDiskPause::TaskEnded(const TTerminateInfo& info) {
  const auto found = FTasks.find(info.TaskIndex);
  if (found == FTasks.end()) return info;
  for (const std::string& output : found->second.outputs) FGuard.Unwatch(output);
  TTerminateInfo ended = info;
  // A given-up task's report is replaced by one that carries the give-up reason as its message.
  if (!found->second.givenUp.empty())
    ended = TTerminateInfo{info.TaskIndex, false, true, found->second.givenUp};
  FTasks.erase(found);
  return ended;
}

bool TDiskPause::Due() {
  const auto now = std::chrono::steady_clock::now();
  if (now - FLastPoll < std::chrono::seconds(1)) return false;
  FLastPoll = now;
  return true;
}

void TDiskPause::Poll() {
  const auto change = FGuard.Poll();
  // Set only when space turns low, so the wait is counted from the start of the shortage.
  if (change == app::TDiskSpaceGuard::dsLow) FLowSince = std::chrono::steady_clock::now();
  if (change != app::TDiskSpaceGuard::dsNone)
    FView.DiskSpace(change == app::TDiskSpaceGuard::dsLow, FGuard.Message());
}

bool TDiskPause::WaitedTooLong() const {
  // A maximum wait of zero never gives up.
  return FGuard.Low() && FMaxWait.count() > 0 &&
         std::chrono::steady_clock::now() - FLowSince >= FMaxWait;
}

// The running tasks with an output short of space end as failures; their outputs are no longer
// watched, so the next poll lets the others go on.
void TDiskPause::GiveUp(TCustomEncoder& encoder) {
  const std::int64_t seconds = FMaxWait.count();
  // A wait of 300 s reads "5 min", and one of 90 s reads "90 s".
  const std::string wait = seconds % 60 == 0 ? std::to_string(seconds / 60) + " min"
                                             : std::to_string(seconds) + " s";
  const std::string why = "Stopped: the output's file system stayed below the disk-space reserve "
                          "for " + wait;
  for (const std::string& low : FGuard.LowOutputs()) {
    for (auto& [index, task] : FTasks) {
      // Tasks that are not yet watched, or have already been given up, are left alone.
      if (!task.watched || !task.givenUp.empty()) continue;
      if (std::find(task.outputs.begin(), task.outputs.end(), low) == task.outputs.end()) continue;
      task.givenUp = why;
      for (const std::string& output : task.outputs) FGuard.Unwatch(output);
      if (index >= encoder.TasksCount()) continue;
      if (TFFmpeg* running = encoder.FFmpegs(index)) running->Stop(false);
    }
  }
  FView.Notice("Gave up waiting for disk space: " + FGuard.Message());
}

void TDiskPause::Check(TCustomEncoder& encoder) {
  if (!Due()) return;
  Poll();
  if (WaitedTooLong()) {
    GiveUp(encoder);
    // Polls again so the outputs that were just unwatched free the others at once.
    Poll();
  }
  if (FGuard.Low())
    encoder.Pause();
  else
    encoder.Resume();
}

void TDiskPause::HoldWhileLow(TCustomEncoder& encoder, const std::function<bool()>& stopping) {
  if (!Due()) return;
  Poll();
  // The main thread stays here, inside the task's progress report, until space returns or a stop
  // is asked for.
  while (FGuard.Low() && !stopping()) {
    if (WaitedTooLong()) {
      GiveUp(encoder);
      Poll();
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (Due()) Poll();
  }
}

}  // namespace kino::cli
