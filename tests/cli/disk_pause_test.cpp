// The command line's disk-space pause: which outputs hold the run, and giving up a task that
// waited too long.
#include "cli/disk_pause.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <sstream>
#include <thread>

namespace kino::cli {
namespace {

constexpr std::int64_t MiB = 1 << 20;

class DiskPause : public ::testing::Test {
 protected:
  TDiskPause MakePause(std::int64_t reserve, std::chrono::seconds maxWait) {
    return TDiskPause(
        reserve, maxWait, view, [this](const std::string& path) { return free.at(path); },
        [](const std::string&) { return std::int64_t{1} << 40; });
  }
  // The disk events the view wrote since the last call ("paused", "resumed").
  std::vector<std::string> Events() {
    std::vector<std::string> events;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) events.push_back(nlohmann::json::parse(line)["event"]);
    out.str("");
    return events;
  }
  void CheckNow(TDiskPause& pause) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1010));  // polled at most once a second
    pause.Check(encoder);
  }

  std::map<std::string, std::int64_t> free = {{"/full/a.mp4", 1 * MiB}, {"/roomy/b.mp4", 900 * MiB}};
  std::ostringstream out, err;
  TProgressView view{TViewMode::Json, out, err};
  TRIVazazir encoder;
};

// A queued job's output on a full file system holds nothing until the job runs, and nothing
// once it has ended.
TEST_F(DiskPause, OnlyTheOutputsOfRunningTasksAreWatched) {
  TDiskPause pause = MakePause(16 * MiB, std::chrono::seconds(0));
  pause.Expect(0, {"/full/a.mp4"});
  pause.Expect(1, {"/roomy/b.mp4"});
  pause.TaskRunning(1);
  pause.Check(encoder);
  EXPECT_EQ(Events(), std::vector<std::string>{});
  pause.TaskRunning(0);
  CheckNow(pause);
  EXPECT_EQ(Events(), std::vector<std::string>{"paused"});
  const TTerminateInfo ended = pause.TaskEnded(TTerminateInfo{0, true, false, ""});
  EXPECT_TRUE(ended.Finished);
  CheckNow(pause);
  EXPECT_EQ(Events(), std::vector<std::string>{"resumed"});
}

// A pause longer than the wait fails the task that lacks space; the run is resumed.
TEST_F(DiskPause, ATaskWaitingLongerThanTheLimitFails) {
  TDiskPause pause = MakePause(16 * MiB, std::chrono::seconds(1));
  pause.Expect(0, {"/full/a.mp4"});
  pause.Expect(1, {"/roomy/b.mp4"});
  pause.TaskRunning(0);
  pause.TaskRunning(1);
  pause.Check(encoder);
  EXPECT_EQ(Events(), std::vector<std::string>{"paused"});
  CheckNow(pause);
  EXPECT_EQ(Events(), std::vector<std::string>{"resumed"});
  const TTerminateInfo failed = pause.TaskEnded(TTerminateInfo{0, false, false, ""});
  EXPECT_TRUE(failed.Exception);
  EXPECT_EQ(failed.ExceptionMsg,
            "Stopped: the output's file system stayed below the disk-space reserve for 1 s");
  const TTerminateInfo other = pause.TaskEnded(TTerminateInfo{1, true, false, ""});
  EXPECT_FALSE(other.Exception);
}

TEST(DiskPauseWait, Times) {
  const std::pair<const char*, std::int64_t> good[] = {
      {"0", 0}, {"45", 45}, {"90s", 90}, {"10m", 600}, {"10min", 600}, {"1.5h", 5400}};
  for (const auto& [text, seconds] : good) EXPECT_EQ(ParseWait(text), std::chrono::seconds(seconds)) << text;
  for (const char* text : {"", "-1", "m", "5d", "1e300", "nan"}) EXPECT_FALSE(ParseWait(text)) << text;
}

}  // namespace
}  // namespace kino::cli
