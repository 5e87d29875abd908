// Frame-hook modules (-vhook): loading, configuring with the words, processing the decoded
// pictures on their way to the encoder, release with the task, and the refusals.
#include <fstream>
#include <sstream>

#include "tests/media/transcoder/transcoder_test_env.h"

namespace kino::test {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A 4:2:0 clip of ten pictures, decoded as such, so the modules see that format.
const char* const kClip = "testsrc2=size=64x48:rate=25:duration=0.4,format=yuv420p";

std::vector<std::string> ReadLines(const std::string& fileName) {
  std::ifstream in(fileName);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class FrameHookTest : public TranscoderTest {
 protected:
  // Opens the clip and an output with the options; the output's index or a negative value.
  int Open(const std::string& outputOptions, const std::string& output) {
    EXPECT_EQ(task->AddInput(kClip, "-f lavfi"), 0) << task->LastErrMsg();
    return task->SetOutput(output, outputOptions);
  }
};

TEST_F(FrameHookTest, ModuleGetsItsWordsAndItsPicturesReachTheOutput) {
  const std::string record = dir.file("words.txt");
  const std::string output = dir.file("out.mkv");
  const std::string vhook = std::string(RECORDING_HOOK) + "|" + record + "|luma=200";
  ASSERT_EQ(Open("-vhook " + vhook + " -c:v ffv1 -pix_fmt yuv420p", output), 0)
      << task->LastErrMsg();
  // Configured while the option was read: the module name first, then its two arguments.
  EXPECT_EQ(ReadLines(record), (std::vector<std::string>{RECORDING_HOOK, record, "luma=200"}));
  ASSERT_TRUE(task->Run()) << task->FatalMessage();

  const std::vector<std::string> pictures = DecodedPictures(output, kWidth, kHeight);
  ASSERT_EQ(pictures.size(), 10u);
  for (const std::string& picture : pictures) {
    const std::string luma = picture.substr(0, kWidth * kHeight);
    EXPECT_EQ(luma, std::string(luma.size(), static_cast<char>(200)));
    // The colour planes are the source's own: the module wrote only the luma plane.
    const std::string chroma = picture.substr(luma.size());
    EXPECT_NE(chroma, std::string(chroma.size(), static_cast<char>(128)));
  }
  // Released with the task, after processing every decoded picture once.
  EXPECT_EQ(ReadLines(record).back(), "processed 10 released");
}

TEST_F(FrameHookTest, PicturesTheDecoderStillRefersToStayIntact) {
  // An inter-coded input: a module writing into a picture the decoder still predicts from would
  // carry its change into the following pictures. Inverting the luma shows it: each output
  // picture must be exactly the inverse of the decoded source picture.
  const std::string source = MediaFile("h264_aac.mp4");
  const std::string output = dir.file("out.mkv");
  ASSERT_EQ(task->AddInput(source), 0) << task->LastErrMsg();
  const std::string vhook = std::string(RECORDING_HOOK) + "|" + dir.file("w.txt") + "|invert";
  ASSERT_EQ(task->SetOutput(output, "-vhook " + vhook + " -an -c:v ffv1 -pix_fmt yuv420p -t 1"),
            0)
      << task->LastErrMsg();
  ASSERT_TRUE(task->Run()) << task->FatalMessage();
  const std::vector<std::string> ours = DecodedPictures(output, 320, 240);
  const std::vector<std::string> theirs = DecodedPictures(source, 320, 240);
  ASSERT_EQ(ours.size(), 25u);
  ASSERT_GE(theirs.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    std::string inverted = theirs[i].substr(0, 320 * 240);
    for (char& c : inverted) c = static_cast<char>(255 - static_cast<unsigned char>(c));
    EXPECT_EQ(ours[i].substr(0, inverted.size()), inverted) << "picture " << i;
  }
}

struct TRefusalCase {
  const char* name;
  std::string vhook;   // the argument; {dir} is the test's folder
  const char* logged;  // what the libraries' log says why ("" when nothing was tried)
};
void PrintTo(const TRefusalCase& c, std::ostream* os) { *os << c.name; }

class FrameHookRefusalTest : public FrameHookTest,
                             public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(FrameHookRefusalTest, OptionFailsWithTheArgument) {
  std::ofstream(dir.file("text.so")) << "not a library\n";
  std::string vhook = GetParam().vhook;
  const size_t at = vhook.find("{dir}");
  if (at != std::string::npos) vhook.replace(at, 5, dir.path().string());
  EXPECT_LT(Open("-vhook " + vhook + " -c:v ffv1", dir.file("out.mkv")), 0);
  EXPECT_EQ(task->LastErrMsg(), "Failed to add video hook function: " + vhook);
  if (*GetParam().logged) {
    EXPECT_TRUE(Logged(llError, GetParam().logged));
  }
  EXPECT_FALSE(std::ifstream(dir.file("out.mkv")).good());
}

INSTANTIATE_TEST_SUITE_P(
    Modules, FrameHookRefusalTest,
    ::testing::Values(
        TRefusalCase{"NoProcess", std::string(NO_PROCESS_HOOK) + "|{dir}/w.txt|x",
                     "Failed to find Process entrypoint in " NO_PROCESS_HOOK},
        TRefusalCase{"NoConfigureWithArguments", std::string(PROCESS_ONLY_HOOK) + "|x",
                     "Failed to find Configure entrypoint in " PROCESS_ONLY_HOOK},
        TRefusalCase{"ConfigureRefuses", std::string(RECORDING_HOOK) + "|{dir}/w.txt|refuse",
                     "Failed to Configure " RECORDING_HOOK},
        TRefusalCase{"NotALibrary", "{dir}/text.so", "text.so"},
        TRefusalCase{"Missing", "{dir}/none.so", "none.so"},
        TRefusalCase{"EmptyWords", "|", ""}),
    [](const ::testing::TestParamInfo<TRefusalCase>& p) { return std::string(p.param.name); });

TEST_F(FrameHookTest, ModuleWithoutConfigureTakesNoArguments) {
  ASSERT_EQ(Open(std::string("-vhook ") + PROCESS_ONLY_HOOK + " -c:v ffv1", dir.file("o.mkv")), 0)
      << task->LastErrMsg();
  EXPECT_TRUE(task->Run()) << task->FatalMessage();
}

TEST_F(FrameHookTest, StreamCopyIsRefused) {
  ASSERT_EQ(task->AddInput(MediaFile("h264_aac.mp4")), 0) << task->LastErrMsg();
  ASSERT_EQ(task->SetOutput(dir.file("copy.mkv"),
                            std::string("-vhook ") + PROCESS_ONLY_HOOK + " -c copy"),
            0)
      << task->LastErrMsg();
  EXPECT_FALSE(task->InitTranscode());
  EXPECT_EQ(task->LastErrMsg(), "-vcodec copy and -vhook are incompatible (frames are not decoded)");
}

}  // namespace
}  // namespace kino::test
