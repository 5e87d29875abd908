#include "model/remaining_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kino::app {
namespace {

constexpr std::int64_t kSecond = 1000000;

std::int64_t Us(double seconds) { return std::llround(seconds * 1e6); }

TEST(RemainingTimeTest, FromTheSpeedSinceTheFirstReport) {
  TRemainingTime time;
  time.Update(0, 60 * kSecond, 100.0);  // opening the files took long before this: not counted
  EXPECT_LT(time.Seconds(), 0);
  EXPECT_EQ(RemainingText(time.Seconds()), "N/A");
  time.Update(1 * kSecond, 60 * kSecond, 100.5);  // under a second measured
  EXPECT_LT(time.Seconds(), 0);
  time.Update(4 * kSecond, 60 * kSecond, 102.0);  // 2x real time
  EXPECT_DOUBLE_EQ(time.Speed(), 2.0);
  EXPECT_DOUBLE_EQ(time.Seconds(), 28.0);
  EXPECT_EQ(RemainingText(time.Seconds()), "0:00:28");
  time.Update(60 * kSecond, 60 * kSecond, 130.0);
  EXPECT_DOUBLE_EQ(time.Seconds(), 0.0);

  TRemainingTime unknown;
  unknown.Update(0, -1, 0.0);
  unknown.Update(5 * kSecond, -1, 5.0);
  EXPECT_LT(unknown.Seconds(), 0);
  EXPECT_DOUBLE_EQ(unknown.Speed(), 1.0);
  EXPECT_EQ(RemainingText(3725.4), "1:02:05");
}

TEST(RemainingTimeTest, APauseIsNotConvertingTime) {
  TRemainingTime time;
  time.Update(0, 60 * kSecond, 100.0);
  time.Update(4 * kSecond, 60 * kSecond, 102.0);  // 2x real time
  time.Paused(102.0);
  time.Resumed(132.0);  // half a minute paused
  time.Update(6 * kSecond, 60 * kSecond, 133.0);
  EXPECT_DOUBLE_EQ(time.Speed(), 2.0);
  EXPECT_DOUBLE_EQ(time.Seconds(), 27.0);
  time.Resumed(140.0);  // without a pause: nothing moves
  time.Update(8 * kSecond, 60 * kSecond, 134.0);
  EXPECT_DOUBLE_EQ(time.Speed(), 2.0);
}

TEST(RemainingTimeTest, DurationText) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0, "0:00:00"}, {2.4, "0:00:02"}, {59.5, "0:01:00"}, {3599, "0:59:59"},
               {36000 + 61, "10:01:01"}, {-1, "N/A"}, {INFINITY, "N/A"}};
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
}

// A conversion as the engine reports it: the encoder first fills its look-ahead (nothing written
// yet), then takes in media at a steady speed while writing `lookahead` behind; the sound
// stream keeps the output time at the input's. When the input ends, draining the held pictures
// takes 0.7 of the time the same media time takes while converting, as measured with libx264.
struct TPipeline {
  const char* name;
  double speed;      // media seconds per wall second
  double lookahead;  // media seconds the encoder holds
  double fill;       // wall seconds the look-ahead takes to fill
  double total;      // media seconds
  bool inputSide;    // the records carry the input side
};

struct TReport {
  TProgressInfo info;
  double wall;
  double realLeft;
};

std::vector<TReport> Reports(const TPipeline& p) {
  const double inputEnd = p.fill + (p.total - p.lookahead) / p.speed;
  const double end = inputEnd + 0.7 * p.lookahead / p.speed;
  std::vector<TReport> reports;
  for (double wall = 0; wall < inputEnd; wall += 0.5) {
    const bool filling = wall < p.fill;
    const double fed = filling ? p.lookahead * wall / p.fill
                               : p.lookahead + p.speed * (wall - p.fill);
    TProgressInfo info;
    info.CurrentDuration = Us(fed);
    info.TotalDuration = Us(p.total);
    if (p.inputSide) {
      info.InputDuration = Us(fed);
      info.HeldDuration = filling ? -1 : Us(p.lookahead);
    }
    reports.push_back({info, wall, end - wall});
  }
  TProgressInfo last;
  last.FileIndex = -1;
  last.CurrentDuration = last.TotalDuration = Us(p.total);
  if (p.inputSide) {
    last.InputDuration = Us(p.total);
    last.HeldDuration = 0;
  }
  reports.push_back({last, end, 0});
  return reports;
}

// The output time stands at the input's while the encoder still holds its look-ahead: an
// estimate from it alone ends before the conversion does, which shows most in the last seconds.
TEST(RemainingTimeTest, HoldsToTheEndOfAConversionWithALookAhead) {
  const TPipeline cases[] = {
      {"720p libx264 at 2x", 2.0, 1.84, 0.5, 20, true},
      {"slow encoder, long look-ahead", 0.5, 4.0, 3.0, 60, true},
      {"no look-ahead", 1.0, 0, 0, 10, true},
  };
  for (const TPipeline& p : cases) {
    SCOPED_TRACE(p.name);
    TRemainingTime estimate, outputOnly;
    double worstOutputOnly = 0;
    for (const TReport& r : Reports(p)) {
      estimate.Update(r.info, r.wall);
      outputOnly.Update(r.info.CurrentDuration, r.info.TotalDuration, r.wall);
      if (r.info.HeldDuration < 0) {
        EXPECT_EQ(RemainingText(estimate.Seconds()), "N/A") << r.wall;
        continue;
      }
      if (r.info.CurrentDuration * 4 < r.info.TotalDuration || estimate.Seconds() < 0) continue;
      EXPECT_NEAR(estimate.Seconds(), r.realLeft, 0.01 + 0.01 * r.realLeft) << r.wall;
      if (r.realLeft > 0)
        worstOutputOnly =
            std::max(worstOutputOnly, std::abs(outputOnly.Seconds() - r.realLeft) / r.realLeft);
    }
    EXPECT_DOUBLE_EQ(estimate.Seconds(), 0.0);
    if (p.lookahead > 0) {
      EXPECT_GT(worstOutputOnly, 0.2);  // where the output time alone fails
    }
  }
}

// Records without the input side (other producers) are measured by their output time.
TEST(RemainingTimeTest, RecordsWithoutTheInputSideUseTheOutputTime) {
  TRemainingTime fromInfo, fromTimes;
  for (const TReport& r : Reports({"output time only", 1.5, 1.0, 1.0, 30, false})) {
    fromInfo.Update(r.info, r.wall);
    fromTimes.Update(r.info.CurrentDuration, r.info.TotalDuration, r.wall);
    EXPECT_DOUBLE_EQ(fromInfo.Seconds(), fromTimes.Seconds()) << r.wall;
  }
}

}  // namespace
}  // namespace kino::app
