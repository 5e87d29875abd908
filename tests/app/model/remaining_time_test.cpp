#include "app/model/remaining_time.h"

#include <gtest/gtest.h>

namespace kino::app {
namespace {

constexpr std::int64_t kSecond = 1000000;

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
  EXPECT_EQ(RemainingText(time.Seconds()), "00:00:28");
  time.Update(60 * kSecond, 60 * kSecond, 130.0);
  EXPECT_DOUBLE_EQ(time.Seconds(), 0.0);

  TRemainingTime unknown;
  unknown.Update(0, -1, 0.0);
  unknown.Update(5 * kSecond, -1, 5.0);
  EXPECT_LT(unknown.Seconds(), 0);
  EXPECT_DOUBLE_EQ(unknown.Speed(), 1.0);
  EXPECT_EQ(RemainingText(3725.4), "01:02:05");
}

}  // namespace
}  // namespace kino::app
