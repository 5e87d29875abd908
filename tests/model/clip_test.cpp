// Times, slider arithmetic and the clip range of the source preview.
#include "model/clip.h"

#include <gtest/gtest.h>

namespace kino::app {
namespace {

// Input is in microseconds: 3723456789 is 1 h 2 min 3.456789 s, shown as 01:02:03.456. The
// sub-millisecond part is cut rather than rounded, as 999999 giving .999 also shows.
TEST(FormatPTS, HoursMinutesSecondsMilliseconds) {
  EXPECT_EQ(FormatPTS(0), "00:00:00.000");
  EXPECT_EQ(FormatPTS(3723456789LL), "01:02:03.456");
  EXPECT_EQ(FormatPTS(5000000), "00:00:05.000");
  EXPECT_EQ(FormatPTS(999999), "00:00:00.999");
  EXPECT_EQ(FormatPTS(360000000000LL), "100:00:00.000");  // hours are not wrapped
}

// ClipStart adds back a negative first PTS: a start of 2.0 s after a first frame at -0.5 s lies
// 2.5 s into the stream.
TEST(Clip, StartIsMeasuredFromANegativeFirstFrame) {
  TClipState clip;
  clip.FFirstPTS = -500000;
  clip.FStartTime = 2000000;
  clip.FEndTime = 3000000;
  EXPECT_EQ(clip.ClipStart(), 2500000);
  EXPECT_EQ(clip.ClipDuration(), 1000000);
  clip.FFirstPTS = 400000;  // a positive first time is not subtracted
  EXPECT_EQ(clip.ClipStart(), 2000000);
  clip.FFirstPTS = kUnsetTime;
  EXPECT_EQ(clip.ClipStart(), 2000000);
}

// A clip applies only when the end lies strictly after the start. Equal times (4 s to 4 s) count
// as unset, while 4 s to 4.04 s gives a 40000 µs range.
TEST(Clip, NothingIsAppliedUnlessAClipIsSet) {
  TClipState clip;
  EXPECT_FALSE(clip.ClipSet());  // reset values
  EXPECT_FALSE(ClipRange(clip, true).Applied);
  clip.FStartTime = 4000000;
  clip.FEndTime = 2000000;  // end set before start
  EXPECT_FALSE(clip.ClipSet());
  EXPECT_FALSE(ClipRange(clip, true).Applied);
  clip.FEndTime = 4000000;
  EXPECT_FALSE(ClipRange(clip, true).Applied);
  clip.FEndTime = 4040000;
  const TClipRange range = ClipRange(clip, true);
  EXPECT_TRUE(range.Applied);
  EXPECT_EQ(range.Start, 4000000);
  EXPECT_EQ(range.Duration, 40000);
}

// Each row passes 7 as the previous value, which comes back when no duration is known. Steps are
// duration times rate, rounded half to even: 0.5 s at 25 fps is 12.5, giving 12, and 0.54 s is
// 13.5, giving 14. Sound, or a rate with a zero denominator, uses the file's duration at ten steps
// per second, so 4 s gives 40.
TEST(SliderSteps, FromTheVideoRateOrTenPerSecond) {
  const struct {
    bool video;
    int num, den;
    std::int64_t videoDuration, fileDuration;
    int expected;
  } cases[] = {
      {false, 0, 0, -1, 12500000, 125},      // 12.5 s of sound
      {true, 25, 1, 2000000, 3000000, 50},   // the stream's own duration first
      {true, 30000, 1001, -1, 1000000, 30},  // 29.97 rounded
      {true, 25, 1, 0, 500000, 12},          // 12.5 to even
      {true, 25, 1, 0, 540000, 14},          // 13.5 to even
      {true, 25, 0, 2000000, 4000000, 40},   // no usable rate: ten per second
      {true, 25, 1, -1, -1, 7},              // nothing known: unchanged
      {false, 0, 0, -1, -1, 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SliderSteps(c.video, c.num, c.den, c.videoDuration, c.fileDuration, 7), c.expected)
        << c.num << "/" << c.den << " " << c.videoDuration << " " << c.fileDuration;
}

// At ten steps per second, step 50 of 125 maps to 5 s of a 12.5 s file, and 5 s maps back to step
// 50.
TEST(SliderSteps, AudioFileStepFiftyIsFiveSeconds) {
  const int frames = SliderSteps(false, 0, 0, -1, 12500000, 0);
  const TTrackBar bar = UpdateTrackBar(TTrackBar{}, frames);
  EXPECT_EQ(bar.Max, 125);
  EXPECT_EQ(FormatPTS(SliderTime(50, bar.Max, 12500000)), "00:00:05.000");
  EXPECT_EQ(SliderPosition(5000000, bar.Max, 12500000), 50);
}

// Position is rescaled in proportion to the new maximum: 5 of 10 becomes 62.5 of 125, rounded to
// 62. A zero frame count keeps the old maximum and position.
TEST(UpdateTrackBar, TicksPagesAndProportionalPosition) {
  TTrackBar bar;  // max 10, position 0
  bar.Position = 5;
  TTrackBar next = UpdateTrackBar(bar, 125);
  EXPECT_EQ(next.Max, 125);
  EXPECT_EQ(next.Position, 62);  // 62.5 to even
  EXPECT_EQ(next.TickFrequency, 12);
  EXPECT_EQ(next.PageSize, 6);
  next = UpdateTrackBar(next, 0);  // no frames: the maximum stays
  EXPECT_EQ(next.Max, 125);
  EXPECT_EQ(next.Position, 62);
  next = UpdateTrackBar(next, 50);
  EXPECT_EQ(next.TickFrequency, 5);
  EXPECT_EQ(next.PageSize, 5);
  EXPECT_EQ(next.Position, 25);  // 24.8
  next = UpdateTrackBar(next, 8);
  EXPECT_EQ(next.TickFrequency, 1);
  EXPECT_EQ(next.PageSize, 2);
  TTrackBar empty{0, 3, 1, 2};
  // Starting from a zero maximum there is no proportion to keep, so the position comes out 0.
  EXPECT_EQ(UpdateTrackBar(empty, 20).Position, 0);
}

// A zero maximum gives time 0 instead of a division by zero, and 1 of 3 over 1000 truncates to
// 333. Positions past the duration clamp to the maximum, and a zero duration gives position 0.
TEST(SliderTime, ProportionalAndClamped) {
  EXPECT_EQ(SliderTime(1, 0, 1000), 0);
  EXPECT_EQ(SliderTime(1, 3, 1000), 333);
  EXPECT_EQ(SliderPosition(20000000, 125, 12500000), 125);  // past the end
  EXPECT_EQ(SliderPosition(100, 125, 0), 0);
}

// Same compares the path and both numbers. Any difference, or the default unset state, counts as
// another file, so the clip is not kept.
TEST(ShownFile, ClipSurvivesOnlyForTheSameFile) {
  TShownFile shown;
  EXPECT_FALSE(shown.Same("/a.mp4", 10, 0));
  shown = {true, "/a.mp4", 10, 0};
  EXPECT_TRUE(shown.Same("/a.mp4", 10, 0));
  EXPECT_FALSE(shown.Same("/b.mp4", 10, 0));
  EXPECT_FALSE(shown.Same("/a.mp4", 11, 0));
  EXPECT_FALSE(shown.Same("/a.mp4", 10, 1));
}

}  // namespace
}  // namespace kino::app
