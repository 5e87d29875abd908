// What kinorama-cli shows while it converts: on a terminal a live line per running task
// (percent, frames per second, time, size, time left) redrawn in place; otherwise plain lines;
// with --json one JSON object per line for every progress, terminate and final event. Log lines
// go to the error stream. Used from the main thread only.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "model/remaining_time.h"
#include "model/result_check.h"
#include "media/encoder/encoder_types.h"
#include "media/support/logger.h"

namespace kino::cli {

enum class TViewMode { Live, Plain, Json, Quiet };

// "HH:MM:SS.cc" of microseconds ("--:--:--.--" when negative).
std::string FormatDuration(std::int64_t us);
// "512 B", "1.5 KiB", "12.3 MiB", "1.02 GiB".
std::string FormatSize(std::int64_t bytes);
// "100,000".
std::string FormatCount(size_t count);

class TProgressView {
 public:
  TProgressView(TViewMode mode, std::ostream& out, std::ostream& err)
      : FMode(mode), FOut(out), FErr(err) {}
  void SetTaskName(int task, const std::string& name) { FRows[task].name = name; }
  void Progress(const TProgressInfo& info);
  // result: the read-back check of a finished task, when it was made.
  void Terminate(const TTerminateInfo& info,
                 const std::optional<app::TResultCheck>& result = std::nullopt);
  void Final(int tasks, int finished, int failed, int stopped, int exitCode);
  // A job that could not be built (it does not run).
  void JobError(int job, const std::string& message);
  void Log(TLogLevel level, const std::string& text);
  void Notice(const std::string& text);
  // Building the queue: "Queued 40,000 of 100,000 jobs" on a terminal, at most once a second;
  // the line goes when done reaches total.
  void Queued(size_t done, size_t total);
  // The run paused for (low) or resumed after a lack of disk space; shown in every mode.
  void DiskSpace(bool low, const std::string& text);

 private:
  using TClock = std::chrono::steady_clock;
  struct TRow {
    std::string name;
    TProgressInfo info;
    bool started = false;  // it reported progress
    TClock::time_point lastLine;
    app::TRemainingTime remaining;
  };
  std::string Line(const TRow& row) const;
  void ClearLive();
  void DrawLive();
  void Json(const std::string& text);

  TViewMode FMode;
  std::ostream& FOut;
  std::ostream& FErr;
  std::map<int, TRow> FRows;  // tasks that have not ended
  std::set<int> FRunning;     // the rows the live display shows
  int FDrawn = 0;  // live lines on the screen
  TClock::time_point FLastQueued{};
};

}  // namespace kino::cli
