// A long queue costs little: waiting tasks hold no file open (their inputs are opened again when
// they start, their outputs made then), and what the job list asks of a task still answers.
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "media/decoder/custom_decoder.h"
#include "tests/media/encoder/encoder_test_env.h"

namespace kino::test {
namespace {

using QueueTest = EncoderTest;

// A PCM WAV file of a rising ramp: small, written without the libraries.
void WriteWav(const std::string& path, int rate, int channels, double seconds) {
  const auto frames = static_cast<std::uint32_t>(rate * seconds);
  const std::uint32_t bytes = frames * static_cast<std::uint32_t>(channels) * 2;
  std::ofstream out(path, std::ios::binary);
  auto put = [&out](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  out << "RIFF";
  put(36 + bytes, 4);
  out << "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // PCM
  put(static_cast<std::uint32_t>(channels), 2);
  put(static_cast<std::uint32_t>(rate), 4);
  put(static_cast<std::uint32_t>(rate * channels * 2), 4);
  put(static_cast<std::uint32_t>(channels * 2), 2);
  put(16, 2);
  out << "data";
  put(bytes, 4);
  for (std::uint32_t i = 0; i < frames * static_cast<std::uint32_t>(channels); ++i)
    put((i * 64) & 0xffff, 2);
}

int OpenFileCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// The soft limit of open files lowered for the scope.
class TLowFileLimit {
 public:
  explicit TLowFileLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &FSaved);
    rlimit lowered = FSaved;
    lowered.rlim_cur = soft;
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~TLowFileLimit() { setrlimit(RLIMIT_NOFILE, &FSaved); }

 private:
  rlimit FSaved{};
};

TEST_F(QueueTest, WaitingTasksHoldNoFileAndNothingIsWrittenBeforeTheyRun) {
  const std::string input = Out("in.wav");
  WriteWav(input, 8000, 1, 0.1);
  const int before = OpenFileCount();
  for (int i = 0; i < 40; ++i) {
    const int task = encoder->AddTask(input, "", "");
    ASSERT_EQ(task, i) << encoder->LastErrMsg();
    ASSERT_EQ(encoder->SetOutput(task, Out(std::to_string(i) + ".wav"), "", ""), 0)
        << encoder->LastErrMsg();
  }
  EXPECT_LE(OpenFileCount() - before, 2);
  EXPECT_FALSE(std::filesystem::exists(Out("0.wav")));
  EXPECT_EQ(encoder->FFmpegs(0)->OptionDef(), nullptr);  // no option table while waiting
}

TEST_F(QueueTest, ALongQueueConvertsUnderALowLimitOfOpenFiles) {
  const std::string input = Out("in.wav");
  WriteWav(input, 8000, 1, 0.05);
  constexpr int kTasks = 200;
  {
    TLowFileLimit limit(64);
    for (int i = 0; i < kTasks; ++i) {
      const int task = encoder->AddTask(input, "", "");
      ASSERT_EQ(task, i) << encoder->LastErrMsg();
      ASSERT_EQ(encoder->SetOutput(task, Out(std::to_string(i) + ".wav"), "", ""), 0)
          << encoder->LastErrMsg();
    }
    encoder->Start(2);
    ASSERT_TRUE(WaitForFinal(120000));
  }
  int finished = 0;
  for (const TTerminateInfo& info : Terminates())
    if (info.TaskIndex >= 0 && info.Finished && !info.Exception) ++finished;
  EXPECT_EQ(finished, kTasks);
  for (int i = 0; i < kTasks; ++i)
    EXPECT_GT(std::filesystem::file_size(Out(std::to_string(i) + ".wav")), 44u) << i;
}

// An input that changed or went between queueing and running fails its task only.
class ChangedInputTest : public QueueTest, public ::testing::WithParamInterface<int> {};

// Kept: the stand-in is compared with the file opened again; released: the shapes kept.
TEST_P(ChangedInputTest, AnInputChangedSinceQueueingFailsItsTaskAndTheOthersRun) {
  encoder->SetBuiltTasksKept(GetParam());
  for (const char* name : {"same.wav", "other.wav", "gone.wav"})
    WriteWav(Out(name), 8000, 1, 0.1);
  for (const char* name : {"same.wav", "other.wav", "gone.wav"}) {
    const int task = encoder->AddTask(Out(name), "", "");
    ASSERT_GE(task, 0) << encoder->LastErrMsg();
    ASSERT_EQ(encoder->SetOutput(task, Out(std::string("out_") + name), "", ""), 0);
  }
  WriteWav(Out("other.wav"), 44100, 2, 0.1);
  std::filesystem::remove(Out("gone.wav"));
  encoder->SetAutoReleaseTask(false);
  encoder->Start(1);
  ASSERT_TRUE(WaitForFinal());
  std::vector<TTerminateInfo> ends = Terminates();
  ASSERT_EQ(ends.size(), 4u);
  std::sort(ends.begin(), ends.end(),
            [](const TTerminateInfo& a, const TTerminateInfo& b) { return a.TaskIndex < b.TaskIndex; });
  EXPECT_TRUE(ends[1].Finished) << ends[1].ExceptionMsg;
  EXPECT_TRUE(ends[2].Exception);
  EXPECT_EQ(ends[2].ExceptionMsg,
            "The input \"" + Out("other.wav") + "\" has changed since its task was queued.");
  EXPECT_TRUE(ends[3].Exception);
  EXPECT_NE(ends[3].ExceptionMsg.find("No such file or directory"), std::string::npos)
      << ends[3].ExceptionMsg;
  EXPECT_TRUE(std::filesystem::exists(Out("out_same.wav")));
  EXPECT_FALSE(std::filesystem::exists(Out("out_other.wav")));
  EXPECT_FALSE(std::filesystem::exists(Out("out_gone.wav")));
}
INSTANTIATE_TEST_SUITE_P(BuiltStateKeptOrReleased, ChangedInputTest, ::testing::Values(8, 0));

// The inspection getters of a waiting task read what was recorded of its input.
TEST_F(QueueTest, AWaitingTaskStillShowsItsInput) {
  const std::string input = MediaFile("multi.mkv");
  ASSERT_EQ(encoder->AddTask(input, "", ""), 0) << encoder->LastErrMsg();
  TCustomDecoder fresh;
  ASSERT_TRUE(fresh.LoadAVLib("")) << fresh.LastErrMsg();
  ASSERT_TRUE(fresh.LoadFile(input)) << fresh.LastErrMsg();
  TFFDecoder* shown = encoder->Decoders(0, 0);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->FileHandle(), encoder->InputFiles(0, 0));
  EXPECT_EQ(shown->VideoStreamCount(), fresh.VideoStreamCount());
  EXPECT_EQ(shown->AudioStreamCount(), fresh.AudioStreamCount());
  EXPECT_EQ(shown->SubtitleStreamCount(), fresh.SubtitleStreamCount());
  // The codec time base ("tbc") lives in the demuxer's own state, which a waiting task drops.
  const std::string expected =
      std::regex_replace(fresh.FileInfoText(), std::regex(", [0-9.k]+ tbc"), "");
  EXPECT_EQ(shown->FileInfoText(), expected);
  fresh.CloseFile();
  fresh.UnloadAVLib();
}

// Options that the opening applied still hold when the input is opened again at the start.
TEST_F(QueueTest, ReopenedInputsKeepWhatTheirOptionsChose) {
  const struct {
    const char* input;
    const char* in;
    const char* out;
    double seconds;
    int height, channels;  // of the first video and audio stream (-1: none)
  } cases[] = {
      {"h264_aac.mp4", "-ss 0.5", "-c:v mpeg4 -c:a mp2", 1.5, 240, 2},
      {"multi.mkv", "", "-map 0:v:1 -map 0:a:1 -c:v mpeg4 -c:a ac3 -t 1", 1.0, 720, 6},
      {"audio.wav", "-t 0.5", "-c:a mp2", 0.5, -1, 2},
  };
  encoder->SetAutoReleaseTask(false);
  int index = 0;
  for (const auto& c : cases) {
    const int task = encoder->AddTask(MediaFile(c.input), c.in, "");
    ASSERT_EQ(task, index) << encoder->LastErrMsg();
    ASSERT_EQ(encoder->SetOutput(task, Out(std::to_string(index++) + ".mkv"), c.out, ""), 0)
        << encoder->LastErrMsg();
  }
  encoder->Start(2);
  ASSERT_TRUE(WaitForFinal());
  TCustomDecoder check;
  ASSERT_TRUE(check.LoadAVLib("")) << check.LastErrMsg();
  index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    // What the job list shows of a finished task is still there.
    EXPECT_EQ(encoder->InputOptions(index, 0).FileName, MediaFile(c.input));
    EXPECT_EQ(encoder->OutputOptions(index, 0).Options, c.out);
    EXPECT_TRUE(encoder->FFmpegs(index)->Finished()) << encoder->FFmpegs(index)->FatalMessage();
    EXPECT_EQ(encoder->FFmpegs(index)->InputFilesCount(), 0);
    ASSERT_TRUE(check.LoadFile(Out(std::to_string(index++) + ".mkv"))) << check.LastErrMsg();
    EXPECT_EQ(check.VideoStreamCount(), c.height > 0 ? 1 : 0);
    EXPECT_EQ(check.AudioStreamCount(), 1);
    EXPECT_NEAR(static_cast<double>(check.FileStreamInfo().Duration) / 1e6, c.seconds, 0.1);
    EXPECT_EQ(check.FirstVideoStreamInfo().Height, c.height);
    EXPECT_EQ(check.FirstAudioStreamInfo().Channels, c.channels);
    check.CloseFile();
  }
  check.UnloadAVLib();
}

// A waiting output holds no private record of its muxer or encoder; those made at the start have
// the defaults and take the job's options. The encoder writes the settings it ran with into the
// stream.
TEST_F(QueueTest, QueuedOutputsKeepTheirDefaultsAndOptions) {
  const struct {
    bool wav;  // else the H.264 sample
    const char* name;
    const char* options;
    const char* text;
    bool head;  // text starts the file, else it is somewhere in it
  } cases[] = {
      {true, "plain.wav", "", "RIFF", true},
      {true, "rf64.wav", "-rf64 always", "RF64", true},
      {true, "plain.mp3", "", "ID3", true},
      {true, "tagless.mp3", "-id3v2_version 0 -write_xing 0", "\xff", true},
      {false, "medium.h264", "-an -t 0.2 -c:v libx264", "subme=7", false},
      {false, "ultrafast.h264", "-an -t 0.2 -c:v libx264 -preset ultrafast", "subme=0", false},
  };
  const std::string wav = Out("in.wav");
  WriteWav(wav, 8000, 1, 0.1);
  for (const auto& c : cases) {
    const int task = encoder->AddTask(c.wav ? wav : MediaFile("h264_aac.mp4"), "", "");
    ASSERT_GE(task, 0) << encoder->LastErrMsg();
    ASSERT_EQ(encoder->SetOutput(task, Out(c.name), c.options, ""), 0) << encoder->LastErrMsg();
  }
  encoder->Start(2);
  ASSERT_TRUE(WaitForFinal());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ifstream file(Out(c.name), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    const size_t at = bytes.find(c.text);
    EXPECT_TRUE(c.head ? at == 0 : at != std::string::npos);
  }
}

std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// A waiting task beyond the ones that keep their built state lets go of it and is built again,
// silently, when it starts; it converts exactly as a task that kept it.
TEST_F(QueueTest, TasksBuiltAgainConvertAsTheyWereBuilt) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> inputs;  // file and options
    const char* out;
    int outputs;  // the same options to that many files
  } cases[] = {
      {"audio.mp3", {{"audio.wav", ""}}, "-c:a libmp3lame -b:a 64k", 1},
      {"seek_filters.mkv", {{"h264_aac.mp4", "-ss 0.5"}},
       "-vf scale=160:120,hflip -c:v mpeg4 -c:a mp2 -t 1", 1},
      {"mapped.mkv", {{"multi.mkv", ""}},
       "-map 0:v:1 -map 0:a:1 -c:v mpeg4 -c:a ac3 -t 1 -metadata title=again", 1},
      {"two_inputs.mkv", {{"h264_aac.mp4", ""}, {"audio.wav", "-t 0.7"}},
       "-map 0:v -map 1:a -c:v mpeg4 -c:a aac -shortest", 1},
      // A global option of a later file: the earlier one is built again without it.
      {"late_global.mkv", {{"h264_aac.mp4", "-ss 0.5"}, {"audio.wav", "-copyts"}},
       "-map 0:v -map 1:a -c:v mpeg4 -c:a aac -t 1", 1},
      {"graph.mkv", {{"h264_aac.mp4", ""}},
       "-filter_complex [0:v]split[a][b];[a][b]hstack[v] -map [v] -map 0:a -c:v mpeg4 -t 0.5", 1},
      {"copy.mp4", {{"h264_aac.mp4", ""}}, "-c copy -vsync cfr", 2},
      {"joined.mkv", {{"h264_aac.mp4", ""}, {"mpeg4_mp3.avi", ""}}, "-Join -c:v mpeg4 -c:a mp2", 1},
  };
  logger()->SetLogLevel(llInfo);
  std::vector<TFFmpeg*> tasks;  // taken while built: reading through them builds nothing
  auto build = [&](const std::string& folder) {
    tasks.clear();
    std::filesystem::create_directories(Out(folder));
    for (const auto& c : cases) {
      const int task = encoder->AddTask(MediaFile(c.inputs[0].first), c.inputs[0].second, "");
      ASSERT_GE(task, 0) << encoder->LastErrMsg();
      for (size_t i = 1; i < c.inputs.size(); ++i)
        ASSERT_GE(encoder->AddInput(task, MediaFile(c.inputs[i].first), c.inputs[i].second, ""), 0)
            << encoder->LastErrMsg();
      tasks.push_back(encoder->FFmpegs(task));
      for (int o = 0; o < c.outputs; ++o)
        ASSERT_GE(encoder->SetOutput(task, Out(folder + "/" + std::to_string(o) + c.name),
                                     std::string(c.out) + " -fflags +bitexact", ""),
                  0)
            << encoder->LastErrMsg();
    }
  };
  auto run = [&] {
    encoder->Start(2);
    ASSERT_TRUE(WaitForFinal());
    for (const TTerminateInfo& info : Terminates())
      EXPECT_TRUE(info.TaskIndex < 0 || (info.Finished && !info.Exception)) << info.ExceptionMsg;
  };
  encoder->SetBuiltTasksKept(100);
  build("kept");
  run();
  encoder->ClearTasks();
  terminates.clear();
  ClearLines();
  encoder->SetBuiltTasksKept(0);  // all but the newest let go
  build("again");
  for (int task = 0; task + 1 < encoder->TasksCount(); ++task)
    EXPECT_TRUE(tasks[task]->BuiltReleased()) << task;
  const size_t linesBuilt = Lines().size();
  const std::vector<Line> built = Lines();
  run();
  for (const auto& c : cases)
    for (int o = 0; o < c.outputs; ++o) {
      const std::string name = std::to_string(o) + c.name;
      const std::string kept = FileBytes(Out("kept/" + name));
      EXPECT_GT(kept.size(), 1000u) << name;
      EXPECT_TRUE(kept == FileBytes(Out("again/" + name))) << name << " differs";
    }
  // What building said is not said again when the tasks start.
  int parsed = 0;
  for (const Line& line : Lines())
    if (line.text.find("ParseOptions for") != std::string::npos) ++parsed;
  int parsedWhenBuilt = 0;
  for (size_t i = 0; i < linesBuilt; ++i)
    if (built[i].text.find("ParseOptions for") != std::string::npos) ++parsedWhenBuilt;
  EXPECT_GT(parsedWhenBuilt, 0);
  EXPECT_EQ(parsed, parsedWhenBuilt);
}

// A task that let go of its built state answers the getters as before, and takes more files.
TEST_F(QueueTest, AReleasedTaskIsBuiltAgainWhenACallNeedsIt) {
  encoder->SetBuiltTasksKept(0);
  ASSERT_EQ(encoder->AddTask(MediaFile("h264_aac.mp4"), "", ""), 0) << encoder->LastErrMsg();
  TFFmpeg* first = encoder->FFmpegs(0);
  ASSERT_EQ(encoder->AddTask(MediaFile("audio.wav"), "", ""), 1) << encoder->LastErrMsg();
  TFFmpeg* second = encoder->FFmpegs(1);
  ASSERT_EQ(encoder->SetOutput(1, Out("1.mp3"), "", ""), 0) << encoder->LastErrMsg();
  EXPECT_FALSE(first->BuiltReleased());  // no output yet: nothing to build again
  ASSERT_EQ(encoder->SetOutput(0, Out("0.mkv"), "-c:v mpeg4 -t 0.5", ""), 0);
  EXPECT_TRUE(second->BuiltReleased());
  ASSERT_EQ(encoder->SetOutput(1, Out("1b.mp3"), "", ""), 1) << encoder->LastErrMsg();
  EXPECT_TRUE(first->BuiltReleased());
  EXPECT_EQ(encoder->InputCount(0), 1);
  EXPECT_EQ(encoder->OutputOptions(0, 0).Options, "-c:v mpeg4 -t 0.5");
  EXPECT_TRUE(first->BuiltReleased());  // the records answer without building
  ASSERT_NE(encoder->InputFiles(0, 0), nullptr);
  EXPECT_EQ(encoder->InputFiles(0, 0)->nb_streams, 2u);
  ASSERT_NE(encoder->OutputFiles(0, 0), nullptr);
  EXPECT_EQ(encoder->OutputFiles(0, 0)->nb_streams, 2u);
  EXPECT_TRUE(second->BuiltReleased());
  EXPECT_EQ(encoder->InputCount(1), 1);
  EXPECT_EQ(encoder->OutputOptions(1, 1).FileName, Out("1b.mp3"));
  ASSERT_EQ(encoder->AddInput(1, MediaFile("audio.mp3"), "", ""), 1) << encoder->LastErrMsg();
  ASSERT_EQ(encoder->SetOutput(1, Out("1c.mkv"), "-map 1:a -c:a mp2", ""), 2)
      << encoder->LastErrMsg();
  // A refused file may have set options for the whole task: that task keeps its state.
  ASSERT_EQ(encoder->AddTask(MediaFile("audio.wav"), "", ""), 2) << encoder->LastErrMsg();
  TFFmpeg* third = encoder->FFmpegs(2);
  ASSERT_EQ(encoder->SetOutput(2, Out("2.mp3"), "", ""), 0) << encoder->LastErrMsg();
  EXPECT_LT(encoder->SetOutput(2, Out("2.mkv"), "-copyts -c:a no_such_codec", ""), 0);
  ASSERT_EQ(encoder->SetOutput(0, Out("0b.mkv"), "-c:v mpeg4 -t 0.5", ""), 1);
  EXPECT_FALSE(third->BuiltReleased());
  encoder->Start(1);
  ASSERT_TRUE(WaitForFinal());
  for (const TTerminateInfo& info : Terminates())
    EXPECT_TRUE(info.TaskIndex < 0 || (info.Finished && !info.Exception)) << info.ExceptionMsg;
  for (const char* name : {"0.mkv", "1.mp3", "1b.mp3", "1c.mkv", "0b.mkv", "2.mp3"})
    EXPECT_GT(std::filesystem::file_size(Out(name)), 1000u) << name;
}

// A released task whose input changed refuses more files, and fails whole when it starts.
TEST_F(QueueTest, AReleasedTaskThatCannotBeBuiltAgainFailsWhole) {
  encoder->SetBuiltTasksKept(0);
  WriteWav(Out("a.wav"), 8000, 1, 0.1);
  WriteWav(Out("b.wav"), 8000, 1, 0.1);
  ASSERT_EQ(encoder->AddTask(Out("a.wav"), "", ""), 0) << encoder->LastErrMsg();
  ASSERT_EQ(encoder->SetOutput(0, Out("a_out.wav"), "", ""), 0) << encoder->LastErrMsg();
  ASSERT_EQ(encoder->AddTask(Out("b.wav"), "", ""), 1) << encoder->LastErrMsg();
  ASSERT_EQ(encoder->SetOutput(1, Out("b_out.wav"), "", ""), 0) << encoder->LastErrMsg();
  WriteWav(Out("a.wav"), 44100, 2, 0.1);
  const std::string changed =
      "The input \"" + Out("a.wav") + "\" has changed since its task was queued.";
  EXPECT_LT(encoder->SetOutput(0, Out("a_more.wav"), "", ""), 0);
  EXPECT_EQ(encoder->LastErrMsg(), changed);
  EXPECT_EQ(encoder->OutputOptions(0, 0).FileName, Out("a_out.wav"));
  encoder->SetAutoReleaseTask(false);
  encoder->Start(1);
  ASSERT_TRUE(WaitForFinal());
  for (const TTerminateInfo& info : Terminates()) {
    if (info.TaskIndex == 0) {
      EXPECT_EQ(info.ExceptionMsg, changed);
    }
    if (info.TaskIndex == 1) {
      EXPECT_TRUE(info.Finished && !info.Exception) << info.ExceptionMsg;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(Out("a_out.wav")));
  EXPECT_TRUE(std::filesystem::exists(Out("b_out.wav")));
}

}  // namespace
}  // namespace kino::test
