// The task's state and its release: what a task that never ran, a joined task and a task that
// was released twice leave behind.
#include <filesystem>

#include "tests/media/transcoder/transcoder_test_env.h"

namespace kino::test {
namespace {

class StateTest : public TranscoderTest {};

TEST_F(StateTest, CreationDefaults) {
  EXPECT_EQ(task->ReportInterval(), 500000);
  EXPECT_EQ(task->PreviewInterval(), 100000);
  EXPECT_EQ(task->InputDuration(), -1);
  EXPECT_EQ(task->OutputDuration(), -1);
  EXPECT_FALSE(task->TranscodeInitialized());
  EXPECT_EQ(task->FramesDuplicated(), 0);
}

// A task released before it ran closes its inputs and never made its output file.
TEST_F(StateTest, ReleasingATaskThatNeverRan) {
  const std::string out = dir.file("out.mp4");
  ASSERT_EQ(task->AddInput(MediaFile("h264_aac.mp4")), 0);
  ASSERT_EQ(task->SetOutput(out), 0);
  ASSERT_FALSE(std::filesystem::exists(out));  // made when the task starts
  task->FreeTranscoder();
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(task->InputFilesCount(), 0);
  EXPECT_EQ(task->OutputFilesCount(), 0);
  EXPECT_TRUE(task->Foutput_streams.empty());
  EXPECT_TRUE(task->Finput_streams.empty());
  EXPECT_TRUE(task->Ffiltergraphs.empty());
  task->FreeTranscoder();  // nothing left: nothing happens
}

// Joined inputs share one container: it is closed once, with the first output file record.
TEST_F(StateTest, ReleasingAJoinedTaskClosesTheSharedOutputOnce) {
  const std::string out = dir.file("out.mp4");
  ASSERT_EQ(task->AddInput(MediaFile("h264_aac.mp4")), 0);
  ASSERT_EQ(task->AddInput(MediaFile("mpeg4_mp3.avi")), 1);
  ASSERT_EQ(task->SetOutput(out, "", true), 0) << task->LastErrMsg();
  ASSERT_TRUE(task->FJoinMode);
  ASSERT_EQ(task->OutputFilesCount(), 2);
  EXPECT_EQ(task->OutputFileContext(0), task->OutputFileContext(1));
  ASSERT_TRUE(task->InitTranscode()) << task->LastErrMsg();
  EXPECT_EQ(task->FEncoderList.Count(), 2);  // one encoder per joined stream
  task->FreeTranscoder();
  EXPECT_EQ(task->FEncoderList.Count(), 0);
  EXPECT_EQ(task->OutputFilesCount(), 0);
  EXPECT_TRUE(std::filesystem::exists(out));  // the header was written
}

// A run releases everything at its end; the object can still be destroyed.
TEST_F(StateTest, RunReleasesTheEngineState) {
  ASSERT_EQ(task->AddInput(MediaFile("audio.wav")), 0);
  ASSERT_EQ(task->SetOutput(dir.file("out.mp3")), 0);
  ASSERT_TRUE(task->Run());
  EXPECT_TRUE(task->Finished());
  EXPECT_EQ(task->InputFilesCount(), 0);
  EXPECT_EQ(task->FEncoderList.Count(), 0);
  EXPECT_EQ(task->FDecoderList.Count(), 0);
  EXPECT_GT(std::filesystem::file_size(dir.file("out.mp3")), 0u);
}

// A task that fails half-way: the loop raises at its 100th step (after a stop by the user when
// asked).
class FailingTranscoder : public TestTranscoder {
 public:
  explicit FailingTranscoder(bool stopFirst = false) : stopFirst_(stopFirst) {}

 protected:
  void PausePoint() override {
    if (++steps_ < 100) return;
    if (stopFirst_) SetBroken(true);
    throw FFmpegException("Injected write failure");
  }

 private:
  bool stopFirst_;
  int steps_ = 0;
};

// A failed task's output that does not read back as media is removed; one that does is kept
// and the failure message says so. A stopped task keeps its output.
TEST_F(StateTest, FailedTaskSettlesItsPartialOutput) {
  struct TCase {
    std::string output;
    bool kept;
  };
  for (const TCase& c : {TCase{"out.mp4", false}, TCase{"out.mkv", true}}) {
    SCOPED_TRACE(c.output);
    const std::string out = dir.file(c.output);
    task = std::make_unique<FailingTranscoder>();
    ASSERT_EQ(task->AddInput(MediaFile("h264_aac.mp4")), 0);
    ASSERT_EQ(task->SetOutput(out, "-c:v mpeg4 -c:a mp2"), 0) << task->LastErrMsg();
    EXPECT_FALSE(task->Run());
    EXPECT_EQ(std::filesystem::exists(out), c.kept);
    EXPECT_EQ(task->FatalMessage(),
              c.kept ? "Injected write failure The partial output \"" + out + "\" was kept."
                     : "Injected write failure");
  }
  const std::string stopped = dir.file("stopped.mp4");
  task = std::make_unique<FailingTranscoder>(true);
  ASSERT_EQ(task->AddInput(MediaFile("h264_aac.mp4")), 0);
  ASSERT_EQ(task->SetOutput(stopped, "-c:v mpeg4 -c:a mp2"), 0) << task->LastErrMsg();
  task->Run();
  EXPECT_TRUE(std::filesystem::exists(stopped));
}

}  // namespace
}  // namespace kino::test
