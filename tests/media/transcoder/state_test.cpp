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

// A task released before it ran closes its inputs, and its output file, still empty, goes.
TEST_F(StateTest, ReleasingATaskThatNeverRan) {
  const std::string out = dir.file("out.mp4");
  ASSERT_EQ(task->AddInput(MediaFile("h264_aac.mp4")), 0);
  ASSERT_EQ(task->SetOutput(out), 0);
  ASSERT_TRUE(std::filesystem::exists(out));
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

}  // namespace
}  // namespace kino::test
