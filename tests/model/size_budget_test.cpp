/*
 * Tests the sizing of an output to a byte target. Target sizes are parsed from text, lengths are
 * cut to a clip, and each container adds an overhead. PlanBudget splits a target between video and
 * audio bit rates or refuses it with a reason, and EstimateSize checks that the plan fits. The
 * correction functions lower a rate after a measured size, and EstimateOutput builds the dialog's
 * expected-size line. The Video and Audio helpers build the TFitSource inputs that most of these
 * share.
 */
#include "model/size_budget.h"

#include "model/fit_estimate.h"

#include <gtest/gtest.h>

namespace kino::app {
namespace {

// Lengths are in microseconds.
constexpr std::int64_t kSecond = 1'000'000;

// An audioRate of 0 gives a source without audio; a negative seconds count gives a negative
// Length, which the rows below use for an unknown length.
TFitSource Video(double seconds, int width, int height, double fps, std::int64_t audioRate,
                 const std::string& container = "mp4", int channels = 2) {
  TFitSource s;
  s.Length = static_cast<std::int64_t>(seconds * kSecond);
  s.HasVideo = true;
  s.Width = width;
  s.Height = height;
  s.FrameRate = fps;
  s.HasAudio = audioRate > 0;
  s.AudioBitRate = audioRate;
  s.AudioChannels = channels;
  s.Container = container;
  return s;
}

// Reuses Video with no frame size or rate, then clears HasVideo.
TFitSource Audio(double seconds, std::int64_t audioRate, const std::string& container = "mp3") {
  TFitSource s = Video(seconds, 0, 0, 0, audioRate, container);
  s.HasVideo = false;
  return s;
}

// k, M and G count in powers of 1000, Ki and Mi in powers of 1024, and a trailing B changes
// nothing; zero, negative, blank, spaced, unknown-suffix and nan texts give a false result.
TEST(SizeBudgetTest, TargetSizes) {
  const std::pair<const char*, std::int64_t> good[] = {
      {"25M", 25'000'000}, {"8Mi", 8 << 20},       {"8MiB", 8 << 20},  {"700k", 700'000},
      {"1.5G", 1'500'000'000}, {"1000000", 1'000'000}, {"2.5MB", 2'500'000}, {"64Ki", 65536}};
  for (const auto& [text, bytes] : good) EXPECT_EQ(ParseTargetSize(text), bytes) << text;
  for (const char* text : {"0", "0M", "-5M", "10Q", "", "M", "1 M", "nan", "-0"})
    EXPECT_FALSE(ParseTargetSize(text)) << text;
  // Plain megabytes times 1,000,000; a suffix is refused, as is 1e300.
  EXPECT_EQ(TargetSizeFromMB("8"), 8'000'000);
  EXPECT_EQ(TargetSizeFromMB("2.5"), 2'500'000);
  for (const char* text : {"0", "-3", "8M", "", "x", "1e300"})
    EXPECT_FALSE(TargetSizeFromMB(text)) << text;
}

TEST(SizeBudgetTest, SizeTexts) {
  EXPECT_EQ(MegabyteText(7'600'000), "7.6 MB");
  // One decimal: 7,649,000 bytes still shows as 7.6 MB.
  EXPECT_EQ(MegabyteText(7'649'000), "7.6 MB");
  EXPECT_EQ(MegabyteText(25'000'000), "25.0 MB");
  EXPECT_EQ(SizeAgainstTarget(7'600'000, 8'000'000), "7.6 MB of 8.0 MB");
}

// A clip running past the end is cut there: 590 s plus 30 s on a 600 s source leaves 10 s, and a
// start past the end leaves 0. An unknown source length (-1) stays unknown without a clip, but a
// clip gives its own length.
TEST(SizeBudgetTest, ClipLengths) {
  struct Case {
    std::int64_t source;
    TClipRange clip;
    std::int64_t length;
  } cases[] = {
      {600 * kSecond, {}, 600 * kSecond},
      {600 * kSecond, {true, 10 * kSecond, 30 * kSecond}, 30 * kSecond},
      {600 * kSecond, {true, 590 * kSecond, 30 * kSecond}, 10 * kSecond},  // runs past the end
      {600 * kSecond, {true, 700 * kSecond, 30 * kSecond}, 0},
      {-1, {}, -1},
      {-1, {true, 0, 5 * kSecond}, 5 * kSecond},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClipLength(c.source, c.clip), c.length) << c.source << " " << c.clip.Start;
}

TEST(SizeBudgetTest, ContainerOverheads) {
  struct Case {
    const char* container;
    std::int64_t payload;
    std::int64_t overhead;
  } cases[] = {
      // 10 s of 25 frames and 47 audio packets a second: 720 packets.
      {"mp4", 0, 2000 + 720 * 12},
      {"mov", 1'000'000, 2000 + 720 * 12},
      {"matroska", 0, 4000 + 720 * 14},
      {"webm", 0, 4000 + 720 * 14},
      {"avi", 0, 8000 + 720 * 24},
      {"mpegts", 1'000'000, 720 * 100 + 30'000},
      {"mpeg", 1'000'000, 2048 + 720 * 30 + 50'000},
      {"nut", 1'000'000, 2000 + 720 * 16 + 10'000},  // a muxer without a row
  };
  for (const Case& c : cases)
    EXPECT_EQ(ContainerOverhead(Video(10, 640, 360, 25, 128'000, c.container), c.payload),
              c.overhead)
        << c.container;
}

// An audioRate of -1 marks a target the plan must refuse. The audio floors in these rows are
// 32,000 for stereo and 96,000 for six channels, and a rate already below the floor is kept.
TEST(SizeBudgetTest, Budgets) {
  struct Case {
    const char* name;
    TFitSource source;
    std::int64_t target;
    std::int64_t audioRate;  // -1: refused
  } cases[] = {
      {"audio kept", Video(60, 640, 360, 25, 128'000), 25'000'000, 128'000},
      {"audio lowered to the floor", Video(600, 640, 360, 25, 128'000), 8'000'000, 32'000},
      {"5.1 audio lowered to a quarter", Video(30, 1280, 720, 25, 384'000, "matroska", 6),
       4'000'000, 266'666},
      {"5.1 floor", Video(120, 320, 240, 25, 384'000, "matroska", 6), 4'000'000, 96'000},
      {"low audio rate kept", Video(600, 320, 240, 25, 24'000), 5'000'000, 24'000},
      {"long low resolution", Video(1800, 160, 120, 15, 64'000, "avi"), 25'000'000, 32'000},
      {"audio only", Audio(180, 128'000), 1'000'000, 32'000},
      {"mpegts", Video(20, 640, 480, 30, 96'000, "mpegts"), 10'000'000, 96'000},
      {"below the floor", Video(30, 1280, 720, 25, 64'000), 1'000'000, -1},
      {"audio alone too big", Audio(3600, 128'000), 1'000'000, -1},
      {"unknown length", Video(-1, 640, 360, 25, 64'000), 8'000'000, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TBudget budget = PlanBudget(c.source, c.target);
    if (c.audioRate < 0) {
      EXPECT_FALSE(budget.Possible());
      continue;
    }
    ASSERT_TRUE(budget.Possible()) << budget.Refusal;
    EXPECT_EQ(budget.AudioBitRate, c.audioRate);
    // Whatever is planned must need no more than the target.
    EXPECT_LE(budget.MinimumBytes, c.target);
    const std::int64_t estimate =
        EstimateSize(c.source, budget.VideoBitRate, budget.AudioBitRate);
    EXPECT_LE(estimate, c.target);
    // The video takes the rest: the estimate comes near the target.
    if (c.source.HasVideo) {
      // Video takes what the audio leaves, so the estimate falls between 90 % and 100 % of the
      // target.
      EXPECT_GE(estimate, c.target * 9 / 10);
    }
  }
}

TEST(SizeBudgetTest, RefusalsSayWhatTheClipNeeds) {
  const TBudget video = PlanBudget(Video(30, 1280, 720, 25, 64'000), 1'000'000);
  EXPECT_EQ(video.Refusal,
            "A 30 s 1280x720 clip needs at least 1.2 MB at this frame size; choose a smaller "
            "frame size or a larger target");
  // The minimum it names is accepted.
  EXPECT_TRUE(PlanBudget(Video(30, 1280, 720, 25, 64'000), video.MinimumBytes).Possible());
  EXPECT_FALSE(PlanBudget(Video(30, 1280, 720, 25, 64'000), video.MinimumBytes - 1).Possible());
  // A smaller frame fits the same target.
  EXPECT_TRUE(PlanBudget(Video(30, 640, 360, 25, 64'000), 1'000'000).Possible());
  EXPECT_EQ(PlanBudget(Audio(3600, 128'000), 1'000'000).Refusal,
            "A 3600 s audio clip needs at least 15.6 MB; choose a larger target");
  // A source of unknown length is refused with a reason that says so.
  EXPECT_NE(PlanBudget(Video(-1, 640, 360, 25, 0), 8'000'000).Refusal.find("not known"),
            std::string::npos);
}

TEST(SizeBudgetTest, TheCorrectionLowersByTheExcess) {
  const TFitSource source = Video(60, 640, 360, 25, 128'000);
  const TBudget budget = PlanBudget(source, 8'000'000);
  // The file came out 10 % over the 8,000,000 byte target.
  const std::int64_t over = CorrectedVideoRate(budget, source, 8'800'000);
  EXPECT_LT(over, budget.VideoBitRate);
  // 10 % over on the whole: the video's part was a little more over, so a little more off.
  EXPECT_LT(over, budget.VideoBitRate * 91 / 100);
  EXPECT_GT(over, budget.VideoBitRate * 80 / 100);
  // A measured size far under the target still lowers the rate, here to exactly half.
  EXPECT_EQ(CorrectedVideoRate(budget, source, 1'000'000), budget.VideoBitRate / 2);
  EXPECT_LE(EstimateSize(source, over, budget.AudioBitRate), budget.Target);
}

// Without video the audio rate takes the correction, aimed below the target.
TEST(SizeBudgetTest, TheAudioCorrectionLowersByTheExcess) {
  const TFitSource source = Audio(60, 128'000);
  const TBudget budget = PlanBudget(source, 1'000'000);
  ASSERT_TRUE(budget.Possible());
  const std::int64_t over = CorrectedAudioRate(budget, 1'200'000);
  // 1.2 MB measured against 1 MB divides the rate by 1.2 and then scales it by kVideoAim, so it
  // aims below the target.
  EXPECT_NEAR(over, budget.AudioBitRate / 1.2 * kVideoAim, 1);
  EXPECT_LE(EstimateSize(source, 0, over), budget.Target);
}

// The dialog's line never guesses a size from a rate the encoder is left to choose: a source
// of unknown rate fills the dialog's Video Bit Rate with "0".
TEST(SizeBudgetTest, TheDialogsEstimateNeedsEveryRate) {
  const TSourceFacts src{"in.mkv", "", true, 320, 240};
  const TSourceTiming timing{8 * kSecond, 25, true, 2};
  struct Case {
    const char* video;
    const char* audio;
    int format;  // of kFormats
    const char* text;
  };
  // Read as kbit/s, the rates fit the texts: 400 plus 64 over 8 s is about 464,000 bytes, shown as
  // 0.5 MB, and 128 alone is 128,000 bytes, or 0.1 MB. A blank or "0" rate, video or audio, leaves
  // the size unknown, except for the format without video.
  const Case cases[] = {
      {"400", "64", kDefaultFormat, "Expected size: 0.5 MB"},
      {"0", "64", kDefaultFormat, "Expected size: unknown (a bit rate is left to the encoder)"},
      {"", "64", kDefaultFormat, "Expected size: unknown (a bit rate is left to the encoder)"},
      {"400", "0", kDefaultFormat, "Expected size: unknown (a bit rate is left to the encoder)"},
      {"0", "128", 21, "Expected size: 0.1 MB"},  // MP3: no video to need a rate
  };
  for (const Case& c : cases) {
    TOutputSettings s;
    s.VideoBitRate = c.video;
    s.AudioBitRate = c.audio;
    s.Format = c.format;
    EXPECT_EQ(EstimateOutput(s, src, timing, {}).Text, c.text) << c.video << "/" << c.audio;
  }
}

}  // namespace
}  // namespace kino::app
