// Filter commands: sent to a task that runs (from the main thread, from one of its progress
// events, while it is paused), queued before the start, and the refusals.
#include <algorithm>
#include <cstdlib>

#include "media/support/errors.h"
#include "tests/media/encoder/encoder_test_env.h"
#include "tests/media/transcoder/transcoder_test_env.h"

namespace kino::test {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
const char* const kHueOutput = "-vf hue=s=1 -c:v ffv1 -pix_fmt yuv420p -an -y";

// Whether a 4:2:0 picture has no colour (both colour planes at the middle, give or take 1).
bool Grey(const std::string& picture) {
  const size_t luma = kWidth * kHeight;
  return std::all_of(picture.begin() + static_cast<std::ptrdiff_t>(luma), picture.end(),
                     [](char c) { return std::abs(static_cast<unsigned char>(c) - 128) <= 1; });
}

// The index of the first colourless picture; every later one must be colourless too.
size_t FirstGrey(const std::vector<std::string>& pictures) {
  size_t first = pictures.size();
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (Grey(pictures[i]) && first == pictures.size()) first = i;
    if (first < i) {
      EXPECT_TRUE(Grey(pictures[i])) << "picture " << i << " has colour again";
    }
  }
  return first;
}

class FilterCommandTest : public EncoderTest {
 protected:
  // A task of that many seconds read in real time through the hue filter (full colour).
  void AddHueTask(double seconds, bool realtime = true) {
    ASSERT_EQ(encoder->AddTask(ClipSource(seconds), ClipOptions(realtime), ""), 0)
        << encoder->LastErrMsg();
    ASSERT_EQ(encoder->SetOutput(0, Out("hue.mkv"), kHueOutput, ""), 0) << encoder->LastErrMsg();
  }
  int LastFrame() {
    const std::vector<TProgressInfo> reports = Progress();
    return reports.empty() ? 0 : reports.back().FrameNumber;
  }
};

enum class TSender { MainThread, ProgressEvent, WhilePaused };

class SendWhileRunningTest : public FilterCommandTest,
                             public ::testing::WithParamInterface<TSender> {};

TEST_P(SendWhileRunningTest, LaterPicturesLoseTheirColour) {
  encoder->SetProgressInterval(100);
  AddHueTask(3);
  bool sent = false;
  bool ok = false;
  auto send = [&] {
    sent = true;
    ok = encoder->SendFilterCommand(0, "hue", "s", "0", 0);
  };
  if (GetParam() == TSender::ProgressEvent)
    onProgress = [&](const TProgressInfo& p) {
      if (!sent && p.FrameNumber >= 20) send();
    };
  encoder->Start(1);
  if (GetParam() != TSender::ProgressEvent) {
    ASSERT_TRUE(PumpUntil([&] { return LastFrame() >= 20; }));
    if (GetParam() == TSender::WhilePaused) {
      encoder->Pause();
      ASSERT_TRUE(PumpUntil([&] { return encoder->FFmpegs(0)->Suspended(); }));
    }
    send();
    if (GetParam() == TSender::WhilePaused) encoder->Resume();
  }
  ASSERT_TRUE(WaitForFinal());
  ASSERT_TRUE(sent);
  EXPECT_TRUE(ok) << encoder->LastErrMsg();
  ASSERT_TRUE(Terminates()[0].Finished) << Terminates()[0].ExceptionMsg;

  const std::vector<std::string> pictures = DecodedPictures(Out("hue.mkv"), kWidth, kHeight);
  ASSERT_EQ(pictures.size(), 75u);
  const size_t first = FirstGrey(pictures);
  EXPECT_GE(first, 20u);  // not before it was sent
  EXPECT_LT(first, 60u);  // and soon after
}

std::string SenderName(const ::testing::TestParamInfo<TSender>& p) {
  switch (p.param) {
    case TSender::MainThread: return "MainThread";
    case TSender::ProgressEvent: return "ProgressEvent";
    case TSender::WhilePaused: return "WhilePaused";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(Senders, SendWhileRunningTest,
                         ::testing::Values(TSender::MainThread, TSender::ProgressEvent,
                                           TSender::WhilePaused),
                         SenderName);

TEST_F(FilterCommandTest, QueuedBeforeTheStartActsAtItsTime) {
  logger()->SetLogLevel(llVerbose);
  AddHueTask(2, false);
  // The task is initialised now; the command waits in the filter for the picture at 1 s.
  EXPECT_TRUE(encoder->QueueFilterCommand(0, "hue", "s", "0", 0, 1.0)) << encoder->LastErrMsg();
  EXPECT_TRUE(Logged(llVerbose, "Queueing filter command target:hue cmd:s arg:0 time:1.000000"));
  encoder->Start(0);
  ASSERT_TRUE(Terminates()[0].Finished) << Terminates()[0].ExceptionMsg;
  const std::vector<std::string> pictures = DecodedPictures(Out("hue.mkv"), kWidth, kHeight);
  ASSERT_EQ(pictures.size(), 50u);
  EXPECT_EQ(FirstGrey(pictures), 25u);
}

TEST_F(FilterCommandTest, RefusalsWhileRunningAndAfterTheEnd) {
  logger()->SetLogLevel(llInfo);
  encoder->SetAutoReleaseTask(false);
  AddHueTask(2);
  encoder->Start(1);
  ASSERT_TRUE(PumpUntil([&] { return LastFrame() >= 5; }));
  struct TCase {
    const char* target;
    const char* cmd;
    const char* arg;
    const char* reason;
  };
  for (const TCase& c : {TCase{"nosuch", "s", "0", "Function not implemented"},
                         TCase{"hue", "nosuch", "1", "Function not implemented"},
                         TCase{"hue", "s", "(", "Invalid argument"},
                         TCase{"", "", "", "Function not implemented"}}) {
    SCOPED_TRACE(std::string(c.target) + " " + c.cmd + " " + c.arg);
    EXPECT_FALSE(encoder->SendFilterCommand(0, c.target, c.cmd, c.arg, 0));
    EXPECT_EQ(encoder->LastErrMsg().rfind(
                  std::string("avfilter_graph_send_command() failed for stream 0: ") + c.reason, 0),
              0u)
        << encoder->LastErrMsg();
  }
  EXPECT_TRUE(Logged(llInfo, "Command reply for stream 0: ret:-38 response:"));
  EXPECT_THROW(encoder->SendFilterCommand(1, "hue", "s", "0", 0), EComponentError);
  EXPECT_THROW(encoder->QueueFilterCommand(-1, "hue", "s", "0", 0, 0), EComponentError);
  ASSERT_TRUE(WaitForFinal());
  EXPECT_TRUE(Terminates()[0].Finished) << Terminates()[0].ExceptionMsg;

  EXPECT_FALSE(encoder->SendFilterCommand(0, "hue", "s", "0", 0));
  EXPECT_EQ(encoder->LastErrMsg(), "The task #0 is running or has ended.");
  // A command that reaches the task after its graphs went is answered at once.
  const auto late = encoder->FFmpegs(0)->PostFilterCommand({false, "hue", "s", "0", 0, 0});
  ASSERT_TRUE(late->WaitFor(0));
  EXPECT_FALSE(late->Result());
  EXPECT_EQ(late->Message(), "The filter command was not applied: the task has ended.");
}

TEST_F(FilterCommandTest, ReleasedTaskGivesFalse) {
  AddHueTask(0.2, false);
  encoder->Start(0);
  ASSERT_TRUE(FinalSeen());
  EXPECT_FALSE(encoder->SendFilterCommand(0, "hue", "s", "0", 0));
}

}  // namespace
}  // namespace kino::test
