// What kinorama-cli shows: numbers, JSON lines, plain and live lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "cli/progress_view.h"

namespace kino::cli {
namespace {

TEST(ProgressView, Numbers) {
  EXPECT_EQ(FormatDuration(0), "00:00:00.00");
  EXPECT_EQ(FormatDuration(3723450000), "01:02:03.45");
  EXPECT_EQ(FormatDuration(-1), "--:--:--.--");
  EXPECT_EQ(FormatSize(512), "512 B");
  EXPECT_EQ(FormatSize(1536), "1.50 KiB");
  EXPECT_EQ(FormatSize(123 * 1024 * 1024), "123 MiB");
  for (const auto& [count, text] : std::vector<std::pair<size_t, std::string>>{
           {0, "0"}, {999, "999"}, {1000, "1,000"}, {40000, "40,000"}, {1234567, "1,234,567"}})
    EXPECT_EQ(FormatCount(count), text);
}

// Building the queue is shown on a terminal only, and its line goes once the queue is built.
TEST(ProgressView, QueuedJobsOnATerminalOnly) {
  for (TViewMode mode : {TViewMode::Plain, TViewMode::Json, TViewMode::Quiet}) {
    std::ostringstream out, err;
    TProgressView view(mode, out, err);
    view.Queued(0, 100000);
    view.Queued(100000, 100000);
    EXPECT_EQ(out.str() + err.str(), "");
  }
  std::ostringstream out, err;
  TProgressView view(TViewMode::Live, out, err);
  view.Queued(0, 100000);  // the first second shows nothing: a short queue never flashes
  EXPECT_EQ(out.str(), "");
  view.Queued(100000, 100000);
  EXPECT_EQ(out.str(), "");
}

std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

TEST(ProgressView, JsonEventsOnePerLine) {
  std::ostringstream out, err;
  TProgressView view(TViewMode::Json, out, err);
  view.Progress(TProgressInfo{0, 0, 25, 50, 2.5f, 800, 4096, 1000000, 4000000});
  view.Progress(TProgressInfo{1, 0, -1, 0, -1, -1, 0, 0, -1});
  view.Terminate(TTerminateInfo{0, false, true, "bad \xff byte"});
  view.JobError(2, "cannot open");
  view.Final(2, 1, 2, 0, 1);
  const auto lines = JsonLines(out.str());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0]["event"], "progress");
  EXPECT_EQ(lines[0]["percent"], 25.0);
  EXPECT_EQ(lines[0]["frame"], 25);
  EXPECT_TRUE(lines[1]["percent"].is_null());
  EXPECT_EQ(lines[2]["event"], "terminate");
  EXPECT_EQ(lines[2]["error"], true);
  EXPECT_EQ(lines[3]["event"], "error");
  EXPECT_EQ(lines[4]["event"], "final");
  EXPECT_EQ(lines[4]["task"], -1);
  EXPECT_EQ(lines[4]["exit_code"], 1);
}

TEST(ProgressView, LiveLinesAreRedrawnInPlace) {
  std::ostringstream out, err;
  TProgressView view(TViewMode::Live, out, err);
  view.SetTaskName(0, "a.mp4");
  view.SetTaskName(1, "b.mp4");
  view.Progress(TProgressInfo{0, 0, 10, 25, 3, 500, 2048, 500000, 1000000});
  view.Progress(TProgressInfo{1, 0, 10, 25, 3, 500, 2048, 250000, 1000000});
  view.Progress(TProgressInfo{0, 0, 20, 25, 3, 500, 4096, 600000, 1000000});
  const std::string text = out.str();
  EXPECT_NE(text.find("[1] a.mp4   50.0%"), std::string::npos) << text;
  EXPECT_NE(text.find("\x1b[2A"), std::string::npos);  // two live lines go up for the redraw
  EXPECT_NE(text.find("[1] a.mp4   60.0%  fps 25  time 00:00:00.60  size 4.00 KiB"),
            std::string::npos);
  view.Log(llWarning, "careful\n");
  EXPECT_EQ(err.str(), "warning: careful\n");
  view.Terminate(TTerminateInfo{0, true, false, ""});
  EXPECT_NE(out.str().find("[1] a.mp4: done\n"), std::string::npos);
}

// A stop of a long queue ends thousands of waiting tasks: on a terminal they are counted in the
// final line instead of a line each; JSON still has an event for each.
TEST(ProgressView, WaitingTasksEndedByAStopAreOnlyCounted) {
  for (TViewMode mode : {TViewMode::Plain, TViewMode::Live, TViewMode::Json}) {
    std::ostringstream out, err;
    TProgressView view(mode, out, err);
    view.SetTaskName(0, "running.mp4");
    view.SetTaskName(1, "waiting.mp4");
    view.Progress(TProgressInfo{0, 0, 10, 25, 3, 500, 2048, 500000, 1000000});
    view.Terminate(TTerminateInfo{0, false, false, ""});
    view.Terminate(TTerminateInfo{1, false, false, ""});
    view.Terminate(TTerminateInfo{2, false, true, "cannot start"});
    const std::string text = out.str();
    if (mode == TViewMode::Json) {
      EXPECT_EQ(JsonLines(text).size(), 4u);
      continue;
    }
    EXPECT_NE(text.find("[1] running.mp4: stopped"), std::string::npos) << text;
    EXPECT_EQ(text.find("waiting.mp4"), std::string::npos) << text;
    EXPECT_NE(text.find("[3] : failed: cannot start"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace kino::cli
