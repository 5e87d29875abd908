// Bad input and bad outputs: the task ends cleanly, says why where it must, never crashes or
// hangs, and leaves no empty output file.
#include <filesystem>
#include <fstream>

#include "tests/media/transcoder/transcoder_test_env.h"

namespace kino::test {
namespace {

class RobustnessTest : public TranscoderTest {
 protected:
  bool NoEmptyFile(const std::string& name) {
    return !std::filesystem::exists(name) || std::filesystem::file_size(name) > 0;
  }
};

// What was decoded is written, with the trailer; the read error is reported.
TEST_F(RobustnessTest, TruncatedInputsGiveWhatWasDecoded) {
  for (const char* name : {"truncated.mp4", "truncated.ts"}) {
    SCOPED_TRACE(name);
    task = std::make_unique<TestTranscoder>();
    const std::string out = dir.file(std::string(name) + ".mkv");
    const TProbe probe = Convert({{"", MediaFile(name)}}, "-preset ultrafast", out);
    ASSERT_TRUE(probe.ok);
    EXPECT_TRUE(task->Finished());
    const TProbedStream* v = probe.Stream("video");
    ASSERT_TRUE(v);
    EXPECT_GT(v->frames, 10);
    EXPECT_LT(v->frames, 40);
  }
  EXPECT_TRUE(Logged(llError, "Error while decoding stream #0:1: Invalid data found when processing input") ||
              Logged(llError, "partial file"));
}

TEST_F(RobustnessTest, DamagedMiddleIsBridged) {
  const TProbe probe =
      Convert({{"", MediaFile("corrupt.ts")}}, "-preset ultrafast", dir.file("out.mp4"));
  ASSERT_TRUE(probe.ok);
  EXPECT_TRUE(task->Finished());
  EXPECT_NEAR(probe.duration, 2.0, 0.2);
}

// Time stamps that jump 30 s ahead or back in a format that allows it: the offset follows and
// the output runs on without a gap.
TEST_F(RobustnessTest, TimeStampJumpsAreSmoothedOver) {
  logger()->SetLogLevel(llDebug);
  for (const char* name : {"ts_jump.ts", "ts_back.ts"}) {
    SCOPED_TRACE(name);
    task = std::make_unique<TestTranscoder>();
    const std::string out = dir.file(std::string(name) + ".mp4");
    const TProbe probe = Convert({{"", MediaFile(name)}}, "-preset ultrafast", out);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.Stream("video")->frames, 50);
    EXPECT_NEAR(probe.duration, 2.0, 0.1);
  }
  EXPECT_TRUE(Logged(llDebug, "timestamp discontinuity"));
  EXPECT_EQ(task->FramesDuplicated(), 0);
}

TEST_F(RobustnessTest, StreamAppearingLaterIsReportedOnceAndLeftOut) {
  const TProbe probe = Convert({{"-skip_estimate_duration_from_pts 1", MediaFile("late_stream.ts")}},
                               "-preset ultrafast", dir.file("out.mp4"));
  ASSERT_EQ(probe.streams.size(), 1u);
  EXPECT_EQ(probe.Stream("video")->frames, 80);
  EXPECT_EQ(CountLines("New audio stream 0:1 at pos:"), 1);
}

TEST_F(RobustnessTest, EmptyInputIsRefusedAtOpening) {
  EXPECT_LT(task->AddInput(MediaFile("empty.mp4")), 0);
  EXPECT_NE(task->LastErrMsg().find("empty.mp4"), std::string::npos) << task->LastErrMsg();
  task->FreeTranscoder();
  task->FreeTranscoder();
}

TEST_F(RobustnessTest, UnusableOutputFolders) {
  std::ofstream(dir.file("plain")) << "x";
  for (const std::string& out : {dir.file("missing/out.mp4"), dir.file("plain/out.mp4")}) {
    SCOPED_TRACE(out);
    task = std::make_unique<TestTranscoder>();
    ASSERT_EQ(task->AddInput(MediaFile("h264_aac.mp4")), 0);
    EXPECT_LT(task->SetOutput(out), 0);
    EXPECT_FALSE(task->LastErrMsg().empty());
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// A device that takes nothing: the header cannot be written, the task ends with the reason.
TEST_F(RobustnessTest, OutputThatCannotBeWrittenEndsTheTask) {
  ASSERT_EQ(task->AddInput(MediaFile("h264_aac.mp4")), 0);
  ASSERT_EQ(task->SetOutput("/dev/full", "-f mp4 -preset ultrafast"), 0) << task->LastErrMsg();
  EXPECT_FALSE(task->Run());
  EXPECT_EQ(task->FatalMessage(),
            "Could not write header for output file #0 (incorrect codec parameters ?): No space "
            "left on device");
  EXPECT_EQ(task->terminated, 1);
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

// Scaler flags the scaler does not know crash the 5.1 scale filters: the task fails instead,
// whether the flags are in a simple or a complex graph.
TEST_F(RobustnessTest, UnknownScalerFlagsFailTheTask) {
  for (const std::string options :
       {"-vf scale=-1:-1:flags=bogus -c:v mpeg4 -an", "-vf scale=160:-1:bogus -c:v mpeg4 -an",
        "-filter_complex [0:v]scale=160:-2:flags=bogus[v] -map [v] "
        "-c:v mpeg4"}) {
    SCOPED_TRACE(options);
    task = std::make_unique<TestTranscoder>();
    ASSERT_EQ(task->AddInput(MediaFile("h264_aac.mp4")), 0);
    const std::string out = dir.file("scaled.mkv");
    if (task->SetOutput(out, options) >= 0) {
      EXPECT_FALSE(task->Run());
      EXPECT_EQ(task->FatalMessage(), "Unknown scaler flags \"bogus\" for the filter \"scale\".");
    } else {
      EXPECT_EQ(task->LastErrMsg(), "Unknown scaler flags \"bogus\" for the filter \"scale\".");
    }
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// A stop request ends the loop at its next step; the output is complete up to there.
TEST_F(RobustnessTest, StopEndsTheTaskEarlyWithATrailer) {
  task->SetReportInterval(0);
  task->SetOnProgress([this](TObject*, int, int frames, int, float, float, std::int64_t,
                             std::int64_t, std::int64_t) {
    if (frames >= 10) task->SetBroken(true);
  });
  const std::string out = dir.file("out.mkv");
  const TProbe probe = Convert({{"", MediaFile("h264_aac.mp4")}}, "-preset ultrafast", out);
  ASSERT_TRUE(probe.ok);
  EXPECT_FALSE(task->Finished());
  EXPECT_FALSE(task->FatalException());
  EXPECT_LT(probe.Stream("video")->frames, 50);
}

// A task whose pictures are counted as they go to the encoder; it asks to stop at the third.
class StoppingTranscoder : public TestTranscoder {
 public:
  int pictures = 0;

 protected:
  void OutputVideoHooks(TOutputStream*, AVFrame*, int frameNumber, std::int64_t) override {
    ++pictures;
    EXPECT_EQ(frameNumber, pictures);
    if (pictures == 3) SetBroken(true);
  }
};

// One picture a second at 100 a second and a constant rate: the first picture fills its whole
// second at once, and a stop in the middle of its copies ends them after the eleventh.
TEST_F(RobustnessTest, StopBreaksAFrameDuplication) {
  auto stopping = std::make_unique<StoppingTranscoder>();
  StoppingTranscoder* t = stopping.get();
  task = std::move(stopping);
  const TProbe probe = Convert({{"-framerate 1", MediaFile("png_seq/img%03d.png")}},
                               "-r 100 -fps_mode cfr -c:v mpeg4", dir.file("out.avi"));
  EXPECT_EQ(t->pictures, 11);
  EXPECT_TRUE(Logged(llInfo, "break in do_video_out()"));
  EXPECT_TRUE(Logged(llVerbose, "*** 99 dup!"));
  EXPECT_FALSE(task->Finished());
  EXPECT_TRUE(probe.ok);
}

// Real-world samples (read in place): each converts without an error ending the task.
TEST_F(RobustnessTest, RealWorldSamples) {
  const std::filesystem::path folder = SharedMediaDir();
  KINO_REQUIRE_SHARED_MEDIA(folder);
  int converted = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".mp4" && ext != ".webm" && ext != ".flv" && ext != ".mpg" && ext != ".gif" &&
        ext != ".wav" && ext != ".ogg" && ext != ".oga" && ext != ".mp3" && ext != ".flac")
      continue;
    SCOPED_TRACE(entry.path().string());
    task = std::make_unique<TestTranscoder>();
    const std::string out = dir.file("sample" + std::to_string(converted++) + ".mkv");
    const TProbe probe = Convert({{"", entry.path().string()}}, "-t 1 -preset ultrafast", out);
    EXPECT_TRUE(probe.ok);
    EXPECT_FALSE(probe.streams.empty());
    EXPECT_TRUE(NoEmptyFile(out));
  }
  EXPECT_GT(converted, 5);
}

}  // namespace
}  // namespace kino::test
