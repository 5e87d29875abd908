/*
 * Shows conversion events in one of four modes: JSON lines, a live block redrawn in place,
 * throttled plain lines, or nothing. Progress stores each task's latest info and remaining-time
 * estimate in FRows, marks the task running, and then draws for the mode. In live mode FDrawn
 * counts the lines of the block at the bottom. Every other writer first calls ClearLive to erase
 * that block, writes its line, and then calls DrawLive to redraw one line per running task, so
 * messages scroll above the block. Terminate drops the task's row, and Final prints the totals.
 */
#include "cli/progress_view.h"

#include "cli/json_line.h"
#include "model/disk_space.h"

#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cstdio>

namespace kino::cli {
namespace {

// Every argument is a double, so the format may hold only double conversions. Text longer than 63
// characters is cut off by snprintf.
std::string Printf(const char* format, double a, double b = 0, double c = 0, double d = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b, c, d);
  return buffer;
}

// The result is -1 when the total is unknown or the position is negative. It is capped at 100
// because the position can pass the total; for example, 30 s of 120 s gives 25.
double Percent(const TProgressInfo& info) {
  if (info.TotalDuration <= 0 || info.CurrentDuration < 0) return -1;
  const double p = 100.0 * static_cast<double>(info.CurrentDuration) /
                   static_cast<double>(info.TotalDuration);
  return p > 100 ? 100 : p;
}

// Info, verbose and debug lines get no prefix.
const char* LevelWord(TLogLevel level) {
  switch (level) {
    case llPanic:
    case llFatal: return "fatal: ";
    case llError: return "error: ";
    case llWarning: return "warning: ";
    default: return "";
  }
}

// A negative percent or remaining time is written as JSON null rather than as a number.
nlohmann::json ProgressJson(const TProgressInfo& info, double remaining) {
  const double percent = Percent(info);
  return {{"event", "progress"},
          {"task", info.TaskIndex},
          {"file", info.FileIndex},
          {"frame", info.FrameNumber},
          {"fps", info.FPS},
          {"quality", info.Quality},
          {"bitrate_kbps", info.BitRate},
          {"size", info.CurrentSize},
          {"time_us", info.CurrentDuration},
          {"duration_us", info.TotalDuration},
          {"percent", percent < 0 ? nlohmann::json() : nlohmann::json(percent)},
          {"remaining_s", remaining < 0 ? nlohmann::json() : nlohmann::json(remaining)}};
}

// How a task ended, with what reading its outputs back found when that was done.
std::string EndText(const TTerminateInfo& info, const std::optional<app::TResultCheck>& result) {
  // The exception is checked first, so a failure is reported as failed even when Finished is also
  // set.
  if (info.Exception) return "failed: " + info.ExceptionMsg;
  if (!info.Finished) return "stopped";
  if (!result) return "done";
  switch (result->State) {
    case app::TResultState::Failed: return "result failed: " + result->Reason;
    case app::TResultState::Unchecked: return "done, result not checked: " + result->Reason;
    case app::TResultState::Ok: break;
  }
  return "done, result ok";
}

}  // namespace

// For example, 3,723,450,000 µs gives 372,345 centiseconds, shown as 01:02:03.45. A negative value
// shows the placeholder, and hours over 99 widen the field.
std::string FormatDuration(std::int64_t us) {
  if (us < 0) return "--:--:--.--";
  const std::int64_t cs = us / 10000;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%02" PRId64,
                cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100);
  return buffer;
}

std::string FormatSize(std::int64_t bytes) { return app::SizeText(bytes); }

std::string FormatCount(size_t count) {
  std::string digits = std::to_string(count);
  // Commas are inserted from the right so earlier positions stay valid. For example, 1234567
  // becomes "1234,567" and then "1,234,567".
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

void TProgressView::Json(const std::string& text) { FOut << text << '\n' << std::flush; }

std::string TProgressView::Line(const TRow& row) const {
  const TProgressInfo& info = row.info;
  const double percent = Percent(info);
  const std::string eta = app::RemainingText(row.remaining.Seconds());
  return "[" + std::to_string(info.TaskIndex + 1) + "] " + row.name + "  " +
         (percent < 0 ? std::string("  --.-%") : Printf("%5.1f%%", percent)) + "  fps " +
         std::to_string(info.FPS) + "  time " + FormatDuration(info.CurrentDuration) + "  size " +
         FormatSize(info.CurrentSize) + "  ETA " + eta;
}

void TProgressView::ClearLive() {
  if (FDrawn == 0) return;
  // ESC[nA moves the cursor up over the block. Each line is then erased with \r and ESC[2K, and
  // the cursor goes up again so the next output starts where the block began.
  FOut << "\x1b[" << FDrawn << "A";
  for (int i = 0; i < FDrawn; ++i) FOut << "\r\x1b[2K\n";
  FOut << "\x1b[" << FDrawn << "A" << std::flush;
  FDrawn = 0;
}

void TProgressView::DrawLive() {
  for (const int task : FRunning) {
    FOut << "\r\x1b[2K" << Line(FRows[task]) << '\n';
    // FDrawn counts exactly the lines written, so the next ClearLive erases no more and no fewer.
    ++FDrawn;
  }
  FOut << std::flush;
}

void TProgressView::Progress(const TProgressInfo& info) {
  TRow& row = FRows[info.TaskIndex];
  const auto now = TClock::now();
  FRunning.insert(info.TaskIndex);
  row.started = true;
  row.info = info;
  // The estimator gets the current time as seconds since the clock's epoch.
  row.remaining.Update(info, std::chrono::duration<double>(now.time_since_epoch()).count());
  switch (FMode) {
    case TViewMode::Json: return Json(JsonLine(ProgressJson(info, row.remaining.Seconds())));
    case TViewMode::Live:
      ClearLive();
      DrawLive();
      return;
    case TViewMode::Plain:
      // Plain mode writes at most one line per task every two seconds. A report with a negative
      // FileIndex is always written.
      if (now - row.lastLine < std::chrono::seconds(2) && info.FileIndex >= 0) return;
      row.lastLine = now;
      FOut << Line(row) << '\n' << std::flush;
      return;
    case TViewMode::Quiet: return;
  }
}

void TProgressView::Terminate(const TTerminateInfo& info,
                              const std::optional<app::TResultCheck>& result) {
  // An ended task's row goes: a long batch would keep one per task and walk them all at every
  // report.
  auto ended = FRows.extract(info.TaskIndex);
  // A task that never reported gets an empty row, so its line shows no name.
  const TRow row = ended.empty() ? TRow{} : std::move(ended.mapped());
  FRunning.erase(info.TaskIndex);
  if (FMode == TViewMode::Json) {
    nlohmann::json event{{"event", "terminate"},
                         {"task", info.TaskIndex},
                         {"finished", info.Finished},
                         {"error", info.Exception},
                         {"message", info.ExceptionMsg},
                         {"result", nullptr}};
    if (result) {
      event["result"] = app::ResultWord(result->State);
      event["result_message"] = result->Reason;
    }
    Json(JsonLine(event));
    return;
  }
  if (FMode == TViewMode::Quiet) return;
  // Waiting tasks that a stop ended are only counted in the final line: a line each for a long
  // queue scrolled the terminal for minutes.
  if (!row.started && !info.Finished && !info.Exception) return;
  ClearLive();
  FOut << "[" << info.TaskIndex + 1 << "] " << row.name << ": " << EndText(info, result) << '\n';
  // JSON mode returned earlier, so only plain and live modes reach here, and only live mode
  // redraws.
  if (FMode == TViewMode::Live) DrawLive();
  FOut << std::flush;
}

void TProgressView::Final(int tasks, int finished, int failed, int stopped, int exitCode) {
  if (FMode == TViewMode::Json) {
    Json(JsonLine(nlohmann::json{{"event", "final"},
                                 {"task", -1},
                                 {"tasks", tasks},
                                 {"finished", finished},
                                 {"failed", failed},
                                 {"stopped", stopped},
                                 {"exit_code", exitCode}}));
    return;
  }
  if (FMode == TViewMode::Quiet) return;
  ClearLive();
  // For example, 1 task gives "1 of 1 task finished" and 3 tasks give "2 of 3 tasks finished, 1
  // failed".
  FOut << finished << " of " << tasks << " task" << (tasks == 1 ? "" : "s") << " finished";
  if (failed) FOut << ", " << failed << " failed";
  if (stopped) FOut << ", " << stopped << " stopped";
  FOut << '\n' << std::flush;
}

void TProgressView::JobError(int job, const std::string& message) {
  // There is no return after the JSON event, so the message is also written to FErr in JSON mode.
  if (FMode == TViewMode::Json)
    Json(JsonLine(nlohmann::json{{"event", "error"}, {"job", job}, {"message", message}}));
  ClearLive();
  FErr << "job " << job + 1 << ": " << message << '\n' << std::flush;
  if (FMode == TViewMode::Live) DrawLive();
}

void TProgressView::Log(TLogLevel level, const std::string& text) {
  ClearLive();
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  FErr << LevelWord(level) << line << '\n' << std::flush;
  if (FMode == TViewMode::Live) DrawLive();
}

void TProgressView::Notice(const std::string& text) {
  if (FMode == TViewMode::Quiet || FMode == TViewMode::Json) return;
  ClearLive();
  FErr << text << '\n' << std::flush;
  if (FMode == TViewMode::Live) DrawLive();
}

void TProgressView::Queued(size_t done, size_t total) {
  if (FMode != TViewMode::Live) return;
  const auto now = TClock::now();
  // The first call only starts the clock, so the count appears after one second and a queue built
  // faster shows nothing.
  if (FLastQueued == TClock::time_point{}) FLastQueued = now;  // a short queue shows nothing
  if (done < total && now - FLastQueued < std::chrono::seconds(1)) return;
  FLastQueued = now;
  ClearLive();
  // Once done reaches total, the Queued line is erased and nothing replaces it.
  if (done >= total) return;
  FOut << "\r\x1b[2KQueued " << FormatCount(done) << " of " << FormatCount(total) << " jobs\n"
       << std::flush;
  // Setting FDrawn to 1 makes the next ClearLive erase the Queued line.
  FDrawn = 1;
}

void TProgressView::DiskSpace(bool low, const std::string& text) {
  // In JSON mode the paused or resumed event is written, and the text still goes to FErr in every
  // mode.
  if (FMode == TViewMode::Json)
    Json(JsonLine(
        nlohmann::json{{"event", low ? "paused" : "resumed"}, {"task", -1}, {"message", text}}));
  ClearLive();
  FErr << text << '\n' << std::flush;
  if (FMode == TViewMode::Live) DrawLive();
}

}  // namespace kino::cli
