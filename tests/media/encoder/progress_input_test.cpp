// The input side of the progress records: how far the encoders were fed and what they hold.
#include "tests/media/encoder/encoder_test_env.h"

namespace kino::test {
namespace {

using ProgressInputTest = EncoderTest;

constexpr std::int64_t kSoundFrame = 50000;  // microseconds, more than one AAC frame at 44.1 kHz

// Pictures and sound from one input, read in real time so that there are reports on the way:
// libx264 holds pictures back for its look-ahead and B-frames, the sound is written as it comes.
TEST_F(ProgressInputTest, TheEncoderHoldsPicturesBehindTheInput) {
  encoder->SetProgressInterval(100);
  const int task = encoder->AddTask(
      "testsrc2=size=64x48:rate=25:duration=2[out0];sine=duration=2[out1]", ClipOptions(true), "");
  ASSERT_GE(task, 0) << encoder->LastErrMsg();
  ASSERT_GE(encoder->SetOutput(task, Out("a.mp4"),
                               "-c:v libx264 -preset veryfast -threads 1 -c:a aac -y", ""),
            0)
      << encoder->LastErrMsg();
  encoder->Start(1);
  ASSERT_TRUE(WaitForFinal());
  const std::vector<TProgressInfo> records = Progress();
  ASSERT_GE(records.size(), 3u);
  std::int64_t mostHeld = -1;
  for (const TProgressInfo& p : records) {
    if (p.FileIndex < 0) continue;
    EXPECT_GE(p.InputDuration + kSoundFrame, p.CurrentDuration);
    EXPECT_GE(p.HeldDuration, -1);
    mostHeld = std::max(mostHeld, p.HeldDuration);
  }
  EXPECT_GE(mostHeld, 200000);  // five pictures or more
  const TProgressInfo& last = records.back();
  ASSERT_EQ(last.FileIndex, -1);
  EXPECT_EQ(last.HeldDuration, 0);  // drained
  EXPECT_NEAR(static_cast<double>(last.InputDuration), 2e6, kSoundFrame);
}

}  // namespace
}  // namespace kino::test
