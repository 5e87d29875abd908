// Initialisation: refusals and their texts, encoder settings (threads, forced key frames, bit
// rate warning), and what a failed initialisation leaves open.
#include <filesystem>

#include "tests/media/transcoder/transcoder_test_env.h"

namespace kino::test {
namespace {

// A task that reports hooks as assigned, as the hooks layer will.
class HookedTranscoder : public TestTranscoder {
 public:
  // Each flag is returned by the matching override below, so a case chooses which hooks the
  // initialisation sees without assigning any real hook.
  bool audioHook = false;
  bool videoHook = false;
  bool postHooks = false;

 protected:
  bool HasAudioHook() const override { return audioHook; }
  bool HasVideoHook() const override { return videoHook; }
  bool HasPostHooks() const override { return postHooks; }
};

class InitTest : public TranscoderTest {
 protected:
  // Opens h264_aac.mp4 and an output; the initialisation's result.
  bool Init(TestTranscoder& t, const std::string& options, const std::string& output = "out.mp4") {
    // EXPECT rather than ASSERT, so a failed open is reported with the task's message and
    // InitTranscode still runs, its result being what is returned. Tests that initialise two tasks
    // pass different output names so the tasks never share a file in dir.
    EXPECT_EQ(t.AddInput(MediaFile("h264_aac.mp4")), 0) << t.LastErrMsg();
    EXPECT_EQ(t.SetOutput(dir.file(output), options), 0) << t.LastErrMsg();
    return t.InitTranscode();
  }
};

TEST_F(InitTest, StreamCopyRefusesHooksThatNeedFrames) {
  struct TCase {
    const char* options;
    bool audio, video, post;
    const char* text;
  };
  // The first three cases set one hook each, with the matching stream copied and the other kind
  // dropped. The last sets no hook at all and is refused for -vol 512 with -acodec copy alone.
  for (const TCase& c :
       {TCase{"-c:v copy -an", false, true, false,
              "-vcodec copy and VideoHook are incompatible (frames are not decoded)"},
        TCase{"-c:v copy -an", false, false, true,
              "-vcodec copy and PostHooks are incompatible (frames are not decoded)"},
        TCase{"-c:a copy -vn", true, false, false,
              "-acodec copy and AudioHook are incompatible (frames are not decoded)"},
        TCase{"-c:a copy -vn -vol 512", false, false, false,
              "-acodec copy and -vol are incompatible (frames are not decoded)"}}) {
    SCOPED_TRACE(c.text);
    // A fresh task per case, so nothing an earlier case registered is counted.
    HookedTranscoder t;
    t.audioHook = c.audio;
    t.videoHook = c.video;
    t.postHooks = c.post;
    EXPECT_FALSE(Init(t, c.options));
    EXPECT_EQ(t.LastErrMsg(), c.text);
    // The refusal comes before any encoder or decoder is put on the lists.
    EXPECT_EQ(t.FEncoderList.Count(), 0);
    EXPECT_EQ(t.FDecoderList.Count(), 0);
  }
}

// The task ends with the reason and no empty file is left behind.
TEST_F(InitTest, OutputWithoutStreamsFailsAndLeavesNoFile) {
  const std::string out = dir.file("none.mp4");
  ASSERT_EQ(task->AddInput(MediaFile("h264_aac.mp4")), 0);
  ASSERT_EQ(task->SetOutput(out, "-vn -an -sn"), 0) << task->LastErrMsg();
  ASSERT_FALSE(std::filesystem::exists(out));  // made when the task starts
  EXPECT_FALSE(task->Run());
  EXPECT_EQ(task->FatalMessage(), "Output file #0 does not contain any stream");
  EXPECT_TRUE(LoggedAt(llError, "Output file #0 does not contain any stream"));
  // terminated is 1 while Finished stays false: the task ended without completing.
  EXPECT_EQ(task->terminated, 1);
  EXPECT_FALSE(task->Finished());
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Three separate tasks compare thread counts: mjpeg gets 1 though 4 were asked, mpeg4 keeps the 3
// asked, and mpeg4 without -threads gets more than one.
TEST_F(InitTest, MjpegRunsOnOneThreadOthersOnTheLibrarysChoice) {
  TestTranscoder mjpeg;
  ASSERT_TRUE(Init(mjpeg, "-c:v mjpeg -threads 4 -an", "out.avi")) << mjpeg.LastErrMsg();
  EXPECT_EQ(mjpeg.Foutput_streams[0]->enc_ctx->thread_count, 1);
  TestTranscoder given;
  ASSERT_TRUE(Init(given, "-c:v mpeg4 -threads 3 -an", "given.avi")) << given.LastErrMsg();
  EXPECT_EQ(given.Foutput_streams[0]->enc_ctx->thread_count, 3);
  TestTranscoder automatic;
  ASSERT_TRUE(Init(automatic, "-c:v mpeg4 -an", "auto.avi")) << automatic.LastErrMsg();
  EXPECT_GT(automatic.Foutput_streams[0]->enc_ctx->thread_count, 1);
}

TEST_F(InitTest, BitRateInKilobitsIsWarnedAbout) {
  TestTranscoder t;
  // 200 is taken as bits per second. Initialisation still succeeds; only a warning is logged.
  ASSERT_TRUE(Init(t, "-c:v mpeg4 -b:v 200 -an", "out.avi")) << t.LastErrMsg();
  EXPECT_TRUE(LoggedAt(llWarning, "The bitrate parameter is set too low. It takes bits/s as "
                                  "argument, not kbits/s"));
}

TEST_F(InitTest, ChosenPixelFormatOfLibx264IsWarnedAbout) {
  TestTranscoder t;
  ASSERT_TRUE(Init(t, "-vf format=yuv444p -preset ultrafast -an")) << t.LastErrMsg();
  EXPECT_TRUE(LoggedAt(llWarning, "No pixel format specified, yuv444p for H.264 encoding chosen."));
  TestTranscoder requested;
  ASSERT_TRUE(Init(requested, "-pix_fmt yuv444p -preset ultrafast -an", "b.mp4"));
  // Asking for yuv444p with -pix_fmt adds no second warning, so the count is still the single line
  // from the first task.
  EXPECT_EQ(CountLines("No pixel format specified"), 1);
}

TEST_F(InitTest, InitialisesOnce) {
  TestTranscoder t;
  ASSERT_TRUE(Init(t, "-preset ultrafast"));
  const int encoders = t.FEncoderList.Count();
  EXPECT_EQ(encoders, 2);
  EXPECT_EQ(t.FDecoderList.Count(), 2);
  // The second call still reports success but adds no encoder and prints no second stream mapping,
  // so nothing is set up twice.
  EXPECT_TRUE(t.InitTranscode());
  EXPECT_EQ(t.FEncoderList.Count(), encoders);
  EXPECT_EQ(CountLines("Stream mapping:"), 1);
}

// Decoders open before encoders (text subtitle encoders need their decoder's header), so a
// decoder that cannot open ends the start before any encoder was opened.
TEST_F(InitTest, FailingDecoderLeavesNoEncoderOpen) {
  ASSERT_EQ(task->AddInput(MediaFile("audio.wav")), 0);
  ASSERT_EQ(task->SetOutput(dir.file("out.mp3")), 0);
  // An unparseable threads value in input stream 0's decoder options makes opening that decoder
  // fail.
  av::av_dict_set(task->Finput_streams[0]->opts.address(), "threads", "many", 0);
  EXPECT_FALSE(task->InitTranscode());
  // rfind at position 0 checks that the message starts with the prefix; the library's reason after
  // it is not compared.
  EXPECT_EQ(task->LastErrMsg().rfind("Error while opening decoder for input stream #0:0 : ", 0), 0u)
      << task->LastErrMsg();
  EXPECT_EQ(task->FEncoderList.Count(), 0);
  EXPECT_EQ(task->Foutput_streams[0]->is_avcodec_opened, 0);
  EXPECT_FALSE(av::avcodec_is_open(task->Foutput_streams[0]->enc_ctx.get()));
}

// name becomes the test name's suffix, options follow -force_key_frames, and expected lists the
// key frame times in seconds, first to last.
struct TKeyFrameCase {
  const char* name;
  const char* input;
  const char* options;
  std::vector<double> expected;
};

class ForcedKeyFrameTest : public InitTest, public ::testing::WithParamInterface<TKeyFrameCase> {};

TEST_P(ForcedKeyFrameTest, KeyFramesWhereAsked) {
  const TKeyFrameCase& c = GetParam();
  const std::string out = dir.file("out.mp4");
  // -g 1000 keeps the encoder from adding periodic key frames of its own, and -an -sn leave only
  // video. The key frames found are then the forced ones plus the first frame.
  const std::string options = std::string("-an -sn -preset ultrafast -g 1000 -force_key_frames ") +
                              c.options;
  ASSERT_TRUE(Convert({{"", MediaFile(c.input)}}, options, out).ok);
  const std::vector<double> times = KeyFrameTimes(out);
  // Sizes are compared first so the loop never reads past either vector; each time may be off by 1
  // ms.
  ASSERT_EQ(times.size(), c.expected.size());
  for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], c.expected[i], 0.001);
}

// The list 1.5,0.5 needn't be sorted, and each time lands on a frame at or after it, so 0.5 gives
// 0.52. The expression forces a frame once t reaches 0.8 times the count already forced: 0, then
// 0.8, then 1.6. chapters+0.2 shifts each chapter start by 0.2 s.
INSTANTIATE_TEST_SUITE_P(
    Lists, ForcedKeyFrameTest,
    ::testing::Values(TKeyFrameCase{"times", "h264_aac.mp4", "1.5,0.5", {0, 0.52, 1.52}},
                      TKeyFrameCase{"expression", "h264_aac.mp4", "expr:gte(t,n_forced*0.8)",
                                    {0, 0.8, 1.6}},
                      TKeyFrameCase{"chapters", "multi.mkv", "chapters+0.2", {0, 0.2, 1.2}}),
    [](const ::testing::TestParamInfo<TKeyFrameCase>& p) { return std::string(p.param.name); });

TEST_F(InitTest, BadForcedKeyFrameExpressionFails) {
  TestTranscoder t;
  // The expression stops after the comma. The error quotes it without the expr: prefix, and no
  // encoder is left on the list.
  EXPECT_FALSE(Init(t, "-force_key_frames expr:gte(t,", "out.mp4"));
  EXPECT_TRUE(LoggedAt(llError, "Invalid force_key_frames expression \"gte(t,\""));
  EXPECT_EQ(t.FEncoderList.Count(), 0);
}

}  // namespace
}  // namespace kino::test
