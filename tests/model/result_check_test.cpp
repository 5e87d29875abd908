#include "model/result_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/common/test_env.h"

namespace kino::app {
namespace {

constexpr std::int64_t kSecond = 1000000;

TEST(ResultCheckTest, ComparesWhatWasReadWithWhatWasPromised) {
  TResultExpectation movie{"out.mp4", true, 60 * kSecond, 1, 1, 0};
  TResultFacts whole{true, "", 60 * kSecond, 1, 1, 0};
  const struct {
    const char* name;
    TResultExpectation expected;
    TResultFacts facts;
    const char* reason;  // empty: a good result
  } cases[] = {
      {"whole", movie, whole, ""},
      {"within 2 %", movie, {true, "", 59 * kSecond - kSecond / 10, 1, 1, 0}, ""},
      {"short", movie, {true, "", 12300000, 1, 1, 0}, "Output is 12.3 s long, expected 60.0 s"},
      {"1 s rule for short clips", {"a.mp4", true, 2 * kSecond, 1, 1, 0},
       {true, "", 1100000, 1, 1, 0}, ""},
      {"longer is fine", movie, {true, "", 90 * kSecond, 1, 1, 0}, ""},
      {"length unknown", movie, {true, "", -1, 1, 1, 0}, ""},
      {"length not judged", {"a.mp4", true, -1, 1, 1, 0}, {true, "", kSecond, 1, 1, 0}, ""},
      {"no video", movie, {true, "", 60 * kSecond, 0, 1, 0}, "Output has no video stream"},
      {"one audio of two", {"a.mkv", true, -1, 1, 2, 0}, {true, "", -1, 1, 1, 0},
       "Output has 1 audio stream, expected 2"},
      {"no subtitles", {"a.mkv", true, -1, 0, 0, 1}, {true, "", -1, 0, 0, 0},
       "Output has no subtitle stream"},
      {"unreadable", movie, {false, "Invalid data found when processing input"},
       "Output cannot be opened: Invalid data found when processing input"},
      {"not a file", {"pipe:1", false, 60 * kSecond, 1, 1, 0}, {}, ""},
  };
  for (const auto& c : cases) {
    const TResultCheck check = CompareResult(c.expected, c.facts);
    EXPECT_EQ(check.Ok, std::string(c.reason).empty()) << c.name;
    EXPECT_EQ(check.Reason, c.reason) << c.name;
  }
  EXPECT_EQ(LengthTolerance(10 * kSecond), kSecond);
  EXPECT_EQ(LengthTolerance(100 * kSecond), 2 * kSecond);
}

class ResultExpectationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadMediaLibraries();
    ASSERT_TRUE(decoder.LoadAVLib(""));
  }
  // Builds a task from the 2 s clip and returns what its outputs promise.
  std::vector<TResultExpectation> Expect(const std::string& inOptions,
                                         const std::string& outOptions,
                                         const std::string& name = "out.mkv") {
    const int task = encoder.AddTask(test::MediaFile("h264_aac.mp4"), inOptions, "");
    EXPECT_GE(task, 0) << encoder.LastErrMsg();
    EXPECT_GE(encoder.SetOutput(task, (dir / name).string(), outOptions, ""), 0)
        << encoder.LastErrMsg();
    auto expected = ExpectResults(encoder, task);
    encoder.ClearTasks();
    std::filesystem::remove(dir / name);
    return expected;
  }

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
  } cases[] = {
      {"", "-c:v mpeg4 -c:a mp2", 2 * kSecond, 1, 1},
      {"", "-c:v mpeg4 -an", 2 * kSecond, 1, 0},
      {"", "-vn -c:a mp2", 2 * kSecond, 0, 1},
      {"", "-c:v mpeg4 -c:a mp2 -t 1.5", 1500000, 1, 1},
      {"", "-c:v mpeg4 -c:a mp2 -t 60", 2 * kSecond, 1, 1},  // no more than the input holds
      {"-ss 0.5", "-c:v mpeg4 -c:a mp2", 1500000, 1, 1},
      {"-t 1", "-c:v mpeg4 -c:a mp2", -1, 1, 1},
      {"", "-c:v mpeg4 -an -frames:v 10", -1, 1, 0},
      {"", "-c:v mpeg4 -an -vf setpts=2*PTS", -1, 1, 0},
      {"", "-c:v mpeg4 -c:a mp2 -shortest", -1, 1, 1},
  };
  for (const auto& c : cases) {
    const auto expected = Expect(c.in, c.out);
    ASSERT_EQ(expected.size(), 1u) << c.out;
    EXPECT_TRUE(expected[0].Checkable) << c.out;
    EXPECT_NEAR(static_cast<double>(expected[0].Duration), static_cast<double>(c.duration),
                50000)
        << c.in << " | " << c.out;
    EXPECT_EQ(expected[0].VideoStreams, c.video) << c.out;
    EXPECT_EQ(expected[0].AudioStreams, c.audio) << c.out;
  }
  const auto nothing = Expect("", "-f null", "-");
  ASSERT_EQ(nothing.size(), 1u);
  EXPECT_FALSE(nothing[0].Checkable);
}

TEST_F(ResultExpectationTest, ReadsTheOutputBack) {
  TResultExpectation clip{test::MediaFile("h264_aac.mp4"), true, 2 * kSecond, 1, 1, 0};
  EXPECT_TRUE(CheckResult(clip, decoder).Ok) << CheckResult(clip, decoder).Reason;
  clip.Duration = 10 * kSecond;
  EXPECT_EQ(CheckResult(clip, decoder).Reason, "Output is 2.0 s long, expected 10.0 s");
  const auto text = dir / "not_media.mp4";
  std::ofstream(text) << "not a media file\n";
  const TResultCheck unreadable = CheckResult({text.string(), true, -1, 1, 0, 0}, decoder);
  EXPECT_FALSE(unreadable.Ok);
  EXPECT_EQ(unreadable.Reason.rfind("Output cannot be opened: ", 0), 0u) << unreadable.Reason;
  EXPECT_TRUE(CheckResults({{text.string(), false}, clip}, decoder).Reason.find("2.0 s") !=
              std::string::npos);
}

}  // namespace
}  // namespace kino::app
