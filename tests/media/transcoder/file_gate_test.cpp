// Every file a task's muxers open passes one gate: inputs are never written, an existing file is
// replaced only with -y, a new file is created exclusively when the task starts, and the clean-up
// removes only what the task created.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/media/transcoder/transcoder_test_env.h"

namespace kino::test {
namespace {

namespace fs = std::filesystem;

std::string Content(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class FileGateTest : public TranscoderTest {
 protected:
  void SetUp() override {
    TranscoderTest::SetUp();
    fs::copy_file(MediaFile("h264_aac.mp4"), dir.file("in.mp4"));
    original = Content(dir.file("in.mp4"));
  }
  // Builds and runs the task in the test folder; true when it finished.
  bool BuildAndRun(const std::string& input, const std::string& output,
                   const std::string& options) {
    const fs::path before = fs::current_path();
    fs::current_path(dir.file(""));
    bool ok = task->AddInput(input) >= 0 && task->SetOutput(output, options) >= 0 && task->Run();
    fs::current_path(before);
    return ok;
  }
  std::string original;
};

struct TRefusedCase {
  const char* what;
  const char* input;
  const char* output;
  const char* options;
  std::vector<const char*> existing;  // files there before the task, each holding "keep"
};

// None of these may change a file that was there: the task fails, every file stays as it was.
TEST_F(FileGateTest, FilesThatMustNotBeWritten) {
  const std::vector<TRefusedCase> cases = {
      {"tee onto a file and the input", "in.mp4", "a.mkv|in.mp4", "-f tee -map 0 -c copy",
       {"a.mkv"}},
      {"cached input as output", "cache:in.mp4", "in.mp4", "-y -c copy", {}},
      {"part of the input as output", "subfile,,start,0,end,0,,:in.mp4", "in.mp4", "-y -c copy",
       {}},
      {"joined input as output", "concat:in.mp4|in.mp4", "in.mp4", "-y -c copy", {}},
      {"numbered pictures", "in.mp4", "img%03d.png", "-frames:v 3", {"img002.png"}},
      {"segments", "in.mp4", "seg%03d.ts", "-f segment -segment_time 0.5 -c:v mpeg4 -g 5 -an",
       {"seg001.ts"}},
      {"existing output", "in.mp4", "out.mkv", "-c copy", {"out.mkv"}},
  };
  for (const TRefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    task = std::make_unique<TestTranscoder>();
    for (const char* name : c.existing) std::ofstream(dir.file(name)) << "keep";
    EXPECT_FALSE(BuildAndRun(c.input, c.output, c.options));
    EXPECT_EQ(Content(dir.file("in.mp4")), original);
    for (const char* name : c.existing) EXPECT_EQ(Content(dir.file(name)), "keep") << name;
    task.reset();
    for (const char* name : c.existing) fs::remove(dir.file(name));
  }
}

// The check is made when the file is opened, not when the task is queued.
TEST_F(FileGateTest, FileAppearingAfterQueueingIsRefusedAtStart) {
  const std::string out = dir.file("out.mkv");
  ASSERT_EQ(task->AddInput(dir.file("in.mp4")), 0);
  ASSERT_EQ(task->SetOutput(out, "-c copy"), 0) << task->LastErrMsg();
  std::ofstream(out) << "keep";
  EXPECT_FALSE(task->Run());
  EXPECT_EQ(task->FatalMessage(),
            "The file \"" + out + "\" already exists and replacing it was not allowed.");
  EXPECT_EQ(Content(out), "keep");
}

TEST_F(FileGateTest, ReplacingIsAllowedWithY) {
  for (const std::string& out : {dir.file("out.mkv"), dir.file("img%03d.png")}) {
    SCOPED_TRACE(out);
    task = std::make_unique<TestTranscoder>();
    const std::string first = out.find('%') == std::string::npos ? out : dir.file("img001.png");
    std::ofstream(first) << "old";
    ASSERT_EQ(task->AddInput(dir.file("in.mp4")), 0);
    ASSERT_EQ(task->SetOutput(out, "-y -frames:v 2"), 0) << task->LastErrMsg();
    EXPECT_TRUE(task->Run()) << task->FatalMessage();
    EXPECT_NE(Content(first), "old");
  }
}

// mp4 takes no big-endian PCM: the header fails after the file was opened, leaving it empty.
constexpr const char* kHeaderFails = "-y -c:v copy -c:a pcm_s16be";

TEST_F(FileGateTest, CleanUpRemovesOnlyWhatTheTaskCreated) {
  const std::string target = dir.file("target.mp4");
  const std::string link = dir.file("link.mp4");
  std::ofstream{target};
  fs::create_symlink(target, link);
  // Through a link (as /dev/stdout is one) and onto an empty file it found: both stay.
  for (const std::string& out : {link, target}) {
    SCOPED_TRACE(out);
    task = std::make_unique<TestTranscoder>();
    ASSERT_EQ(task->AddInput(dir.file("in.mp4")), 0);
    ASSERT_EQ(task->SetOutput(out, kHeaderFails), 0) << task->LastErrMsg();
    EXPECT_FALSE(task->Run());
    task.reset();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(target));
  }
  // A file the task made itself and left empty goes.
  const std::string made = dir.file("made.mp4");
  task = std::make_unique<TestTranscoder>();
  ASSERT_EQ(task->AddInput(dir.file("in.mp4")), 0);
  ASSERT_EQ(task->SetOutput(made, kHeaderFails), 0) << task->LastErrMsg();
  EXPECT_FALSE(task->Run());
  task.reset();
  EXPECT_FALSE(fs::exists(made));
}

TEST_F(FileGateTest, EmptyOutputNameIsRefused) {
  ASSERT_EQ(task->AddInput(dir.file("in.mp4")), 0);
  EXPECT_LT(task->SetOutput("", "-f mp4"), 0);
  EXPECT_EQ(task->LastErrMsg(), "The output file name is empty.");
}

}  // namespace
}  // namespace kino::test
