/*
 * Tests that a finished conversion's outputs are judged against what their options promise.
 * CompareResult weighs facts read from one output against a TResultExpectation; the rows show the
 * order of judgement: an output marked not to be read back, or one that cannot be opened, decides
 * first, then the stream counts, then the length within a tolerance. The fixture builds tasks on a
 * TRIVazazir encoder from the bundled 2 s clip to show what ExpectResults derives from input and
 * output options. CheckResult and CheckResults then read real files back through a TCustomDecoder.
 */
#include "model/result_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/common/test_env.h"

namespace kino::app {
namespace {

// Durations are in microseconds, so a reason of "12.3 s" comes from 12300000.
constexpr std::int64_t kSecond = 1000000;

TEST(ResultCheckTest, ComparesWhatWasReadWithWhatWasPromised) {
  using enum TResultState;
  // Fields in order: file name, expected length, video, audio and subtitle stream counts; optional
  // trailing strings say why the output is not read back and why its length is not judged.
  const TResultExpectation movie{"out.mp4", 60 * kSecond, 1, 1, 0};
  const TResultFacts whole{true, "", 60 * kSecond, 1, 1, 0};
  // A length of -1 plus a reason leaves the length unjudged; that reason becomes the check's
  // reason when nothing else fails.
  const TResultExpectation shortest{"a.mp4", -1, 1, 1, 0, "", "The length depends on -shortest"};
  // Only a shortfall in length fails: the "longer is fine" row reads 90 s against 60 s and passes.
  const struct {
    const char* name;
    TResultExpectation expected;
    TResultFacts facts;
    TResultState state;
    const char* reason;
  } cases[] = {
      {"whole", movie, whole, Ok, ""},
      {"within 2 %", movie, {true, "", 59 * kSecond - kSecond / 10, 1, 1, 0}, Ok, ""},
      {"short", movie, {true, "", 12300000, 1, 1, 0}, Failed,
       "Output is 12.3 s long, expected 60.0 s"},
      {"1 s rule for short clips", {"a.mp4", 2 * kSecond, 1, 1, 0}, {true, "", 1100000, 1, 1, 0},
       Ok, ""},
      {"longer is fine", movie, {true, "", 90 * kSecond, 1, 1, 0}, Ok, ""},
      {"length unreadable", movie, {true, "", -1, 1, 1, 0}, Unchecked,
       "The output's length cannot be read"},
      {"length not judged", shortest, {true, "", kSecond, 1, 1, 0}, Unchecked,
       "The length depends on -shortest"},
      {"streams judged before the length", shortest, {true, "", kSecond, 1, 0, 0}, Failed,
       "Output has no audio stream"},
      {"no video", movie, {true, "", 60 * kSecond, 0, 1, 0}, Failed, "Output has no video stream"},
      {"one audio of two", {"a.mkv", -1, 1, 2, 0, "", "x"}, {true, "", -1, 1, 1, 0}, Failed,
       "Output has 1 audio stream, expected 2"},
      {"no subtitles", {"a.mkv", -1, 0, 0, 1, "", "x"}, {true, "", -1, 0, 0, 0}, Failed,
       "Output has no subtitle stream"},
      {"unreadable", movie, {false, "Invalid data found when processing input"}, Failed,
       "Output cannot be opened: Invalid data found when processing input"},
      {"not a file", {"pipe:1", 60 * kSecond, 1, 1, 0, "Only local files are read back"}, {},
       Unchecked, "Only local files are read back"},
  };
  for (const auto& c : cases) {
    const TResultCheck check = CompareResult(c.expected, c.facts);
    EXPECT_EQ(check.State, c.state) << c.name;
    EXPECT_EQ(check.Reason, c.reason) << c.name;
  }
  // The tolerance is 1 s for a 10 s clip, where 2 % would be only 0.2 s, and 2 s (2 %) for 100 s.
  // The "within 2 %" row reads 58.9 s against 60 s, 1.1 s short of the 1.2 s allowed; the 2 s clip
  // read as 1.1 s is 0.9 s short, inside the 1 s floor.
  EXPECT_EQ(LengthTolerance(10 * kSecond), kSecond);
  EXPECT_EQ(LengthTolerance(100 * kSecond), 2 * kSecond);
  EXPECT_STREQ(ResultWord(Unchecked), "unchecked");
}

class ResultExpectationTest : public ::testing::Test {
 protected:
  // The decoder's library must load, or every read-back below fails, so ASSERT ends the test
  // there.
  void SetUp() override {
    test::LoadMediaLibraries();
    ASSERT_TRUE(decoder.LoadAVLib(""));
  }
  // Builds a task from the 2 s clip and returns what its outputs promise.
  std::vector<TResultExpectation> Expect(const std::string& inOptions,
                                         const std::string& outOptions,
                                         const std::string& name = "out.mkv") {
    // A negative task index means AddTask failed; LastErrMsg then says why.
    const int task = encoder.AddTask(test::MediaFile("h264_aac.mp4"), inOptions, "");
    EXPECT_GE(task, 0) << encoder.LastErrMsg();
    EXPECT_GE(encoder.SetOutput(task, (dir / name).string(), outOptions, ""), 0)
        << encoder.LastErrMsg();
    // The expectation is taken before ClearTasks, while the task and its options still exist.
    auto expected = ExpectResults(encoder, task);
    encoder.ClearTasks();
    // Clears the output name from the temp dir so each case starts without a file left by the last
    // one; removing a missing path just returns false.
    std::filesystem::remove(dir / name);
    return expected;
  }

  // Converts in this thread; whether the task finished.
  bool Convert(const std::string& in, const std::string& inOptions, const std::string& out,
               const std::string& outOptions) {
    const int task = encoder.AddTask(in, inOptions, "");
    if (task < 0 || encoder.SetOutput(task, out, outOptions, "") < 0) return false;
    bool finished = false;
    // Only this task's end counts, and only when it finished without an exception.
    encoder.SetOnTerminate([&](TObject*, const TTerminateInfo& info) {
      if (info.TaskIndex == task) finished = info.Finished && !info.Exception;
    });
    encoder.Start(0);
    // The handler captures the locals `finished` and `task` by reference, so it is cleared before
    // they go out of scope.
    encoder.SetOnTerminate(nullptr);
    encoder.ClearTasks();
    return finished;
  }

  // temp is declared before dir, so it is built first and dir can take its path.
  test::TempDir temp;
  std::filesystem::path dir = temp.path();
  TRIVazazir encoder;
  TCustomDecoder decoder;
};

TEST_F(ResultExpectationTest, LengthAndStreamsFollowTheOptions) {
  const struct {
    const char* in;
    const char* out;
    std::int64_t duration;
    int video, audio;
    const char* unjudged;  // why the length is not judged
  } cases[] = {
      {"", "-c:v mpeg4 -c:a mp2", 2 * kSecond, 1, 1, ""},
      {"", "-c:v mpeg4 -an", 2 * kSecond, 1, 0, ""},
      {"", "-vn -c:a mp2", 2 * kSecond, 0, 1, ""},
      {"", "-c:v mpeg4 -c:a mp2 -t 1.5", 1500000, 1, 1, ""},
      {"", "-c:v mpeg4 -c:a mp2 -t 60", 2 * kSecond, 1, 1, ""},  // no more than the input holds
      {"-ss 0.5", "-c:v mpeg4 -c:a mp2", 1500000, 1, 1, ""},
      {"-t 1", "-c:v mpeg4 -c:a mp2", -1, 1, 1, "The length depends on the input's -t"},
      {"-stream_loop 2", "-c:v mpeg4 -c:a mp2", -1, 1, 1,
       "The length depends on the input's -stream_loop"},
      {"", "-c:v mpeg4 -an -frames:v 10", -1, 1, 0, "The length depends on -frames"},
      {"", "-c:v mpeg4 -an -vf setpts=2*PTS", -1, 1, 0,
       "The length depends on the filter setpts=2*PTS"},
      {"", "-c:v mpeg4 -c:a mp2 -shortest", -1, 1, 1, "The length depends on -shortest"},
      {"", "-filter_complex \"[0:a]volume=0.5[a]\" -map 0:v -map \"[a]\" -c:v mpeg4 -c:a mp2", -1,
       1, 1, "The length depends on the filter graph"},
  };
  for (const auto& c : cases) {
    const auto expected = Expect(c.in, c.out);
    ASSERT_EQ(expected.size(), 1u) << c.out;
    // Every output in this table is a media file to read back.
    EXPECT_EQ(expected[0].NotReadBack, "") << c.out;
    EXPECT_NEAR(static_cast<double>(expected[0].Duration), static_cast<double>(c.duration),
                50000)
        << c.in << " | " << c.out;
    EXPECT_EQ(expected[0].LengthUnjudged, c.unjudged) << c.in << " | " << c.out;
    EXPECT_EQ(expected[0].VideoStreams, c.video) << c.out;
    EXPECT_EQ(expected[0].AudioStreams, c.audio) << c.out;
  }
}

// Outputs that are not media to read back are not checked, and say why.
TEST_F(ResultExpectationTest, OutputsWithoutAReaderAreNotReadBack) {
  const struct {
    const char* out;
    const char* name;
    const char* why;
  } cases[] = {
      {"-f null", "-", "The null format is not read back"},
      {"-f framemd5", "sums.txt", "The framemd5 format is not read back"},
      {"-f md5", "sum.md5", "The md5 format is not read back"},
      {"-f hash", "sum.hash", "The hash format is not read back"},
      {"-f segment -segment_time 1 -c:v mpeg4 -c:a mp2", "part%03d.mkv",
       "Numbered outputs are not read back"},
      {"-f segment -segment_time 1 -segment_list_size 0 -c:v mpeg4 -c:a mp2", "part.mkv",
       "The segment format is not read back"},
      {"-c:v mpeg4 -an", "frame%03d.jpg", "Numbered outputs are not read back"},
      {"-f tee -map 0:v -c:v mpeg4", "a.mkv|b.mkv", "The tee format is not read back"},
  };
  for (const auto& c : cases) {
    const auto expected = Expect("", c.out, c.name);
    ASSERT_EQ(expected.size(), 1u) << c.out;
    EXPECT_EQ(expected[0].NotReadBack, c.why) << c.out;
    // Expect has already removed the output name, so Unchecked comes without reading any file.
    EXPECT_EQ(CheckResult(expected[0], decoder).State, TResultState::Unchecked) << c.out;
  }
}

TEST_F(ResultExpectationTest, ReadsTheOutputBack) {
  // The test clip itself serves as the output, so its real length of 2 s is read.
  TResultExpectation clip{test::MediaFile("h264_aac.mp4"), 2 * kSecond, 1, 1, 0};
  EXPECT_EQ(CheckResult(clip, decoder).State, TResultState::Ok)
      << CheckResult(clip, decoder).Reason;
  clip.Duration = 10 * kSecond;
  EXPECT_EQ(CheckResult(clip, decoder).Reason, "Output is 2.0 s long, expected 10.0 s");
  const auto text = dir / "not_media.mp4";
  std::ofstream(text) << "not a media file\n";
  const TResultCheck unreadable = CheckResult({text.string(), -1, 1, 0, 0}, decoder);
  EXPECT_TRUE(unreadable.Failed());
  // An rfind at position 0 returning 0 means the reason starts with that prefix.
  EXPECT_EQ(unreadable.Reason.rfind("Output cannot be opened: ", 0), 0u) << unreadable.Reason;
  const TResultExpectation unchecked{text.string(), -1, 0, 0, 0,
                                     "The md5 format is not read back"};
  // The failure of the second output shows in the combined reason even though the first is
  // unchecked.
  EXPECT_TRUE(CheckResults({unchecked, clip}, decoder).Reason.find("2.0 s") != std::string::npos);
  clip.Duration = 2 * kSecond;
  // With every output either Ok or unchecked, the combined state is Unchecked rather than Ok.
  EXPECT_EQ(CheckResults({clip, unchecked}, decoder).State, TResultState::Unchecked);
}

// Raw audio streams do not store their length (the libraries guess it from the bit rate): it
// is measured, so one cut short fails.
TEST_F(ResultExpectationTest, RawStreamsCutShortFail) {
  for (const char* codec : {"aac", "ac3", "mp2"}) {
    const auto whole = dir / (std::string("whole.") + codec);
    // Makes an 8 s sine tone through the lavfi input format, one file per raw audio codec.
    ASSERT_TRUE(Convert("sine=duration=8", "-f lavfi", whole.string(),
                        std::string("-c:a ") + codec))
        << codec;
    const auto cut = dir / (std::string("cut.") + codec);
    std::filesystem::copy_file(whole, cut);
    // Keeping a quarter of the bytes leaves about 2 s of the 8 s, so the reason must start with
    // "Output is 2.".
    std::filesystem::resize_file(cut, std::filesystem::file_size(whole) / 4);
    // No video stream is expected, since the tone has only sound.
    const TResultExpectation expected{whole.string(), 8 * kSecond, 0, 1, 0};
    EXPECT_EQ(CheckResult(expected, decoder).State, TResultState::Ok)
        << codec << ": " << CheckResult(expected, decoder).Reason;
    TResultExpectation shorter = expected;
    shorter.FileName = cut.string();
    const TResultCheck check = CheckResult(shorter, decoder);
    EXPECT_TRUE(check.Failed()) << codec;
    EXPECT_EQ(check.Reason.rfind("Output is 2.", 0), 0u) << codec << ": " << check.Reason;
  }
}

}  // namespace
}  // namespace kino::app
