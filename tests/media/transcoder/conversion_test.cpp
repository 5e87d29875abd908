// End-to-end conversions of generated clips (2 s, 320x240, 25 fps, 44.1 kHz stereo unless
// named), each read back with ffprobe.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <unistd.h>

#include "tests/media/transcoder/transcoder_test_env.h"

namespace kino::test {
namespace {

class ConversionTest : public TranscoderTest {};

struct TFormatCase {
  const char* name;
  const char* input;
  const char* options;
  const char* output;
  const char* video;  // expected codec, "" for none
  const char* audio;
};

class FormatTest : public TranscoderTest, public ::testing::WithParamInterface<TFormatCase> {};

TEST_P(FormatTest, ConvertsToTheFormatsDefaultsOrTheNamedCodecs) {
  const TFormatCase& c = GetParam();
  const TProbe probe = Convert({{"", MediaFile(c.input)}}, c.options, dir.file(c.output));
  ASSERT_TRUE(probe.ok);
  EXPECT_TRUE(task->Finished());
  const bool video = *c.video != '\0';
  EXPECT_EQ(probe.streams.size(), video ? 2u : 1u);
  if (video) {
    const TProbedStream* v = probe.Stream("video");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->codec, c.video);
    EXPECT_EQ(v->width, 320);
    EXPECT_EQ(v->height, 240);
    EXPECT_EQ(v->frames, 50);
  }
  const TProbedStream* a = probe.Stream("audio");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->codec, c.audio);
  EXPECT_EQ(a->channels, 2);
  EXPECT_NEAR(probe.duration, 2.0, 0.1);
  EXPECT_FALSE(Logged(llError, ""));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTest,
    ::testing::Values(
        TFormatCase{"mp4", "h264_aac.mp4", "-preset ultrafast", "out.mp4", "h264", "aac"},
        TFormatCase{"avi", "h264_aac.mp4", "", "out.avi", "mpeg4", "mp3"},
        TFormatCase{"webm", "h264_aac.mp4", "-c:v libvpx -c:a libvorbis -deadline realtime",
                    "out.webm", "vp8", "vorbis"},
        TFormatCase{"copy", "h264_aac.mp4", "-c copy", "out.mkv", "h264", "aac"},
        TFormatCase{"mp3", "audio.wav", "", "out.mp3", "", "mp3"},
        TFormatCase{"wav", "audio.mp3", "", "out.wav", "", "pcm_s16le"}),
    [](const ::testing::TestParamInfo<TFormatCase>& p) { return std::string(p.param.name); });

// The ffmpeg program on the same libraries as an oracle: the same options give the same bytes.
TEST_F(ConversionTest, SameBytesAsTheFfmpegProgram) {
  struct TCase {
    const char* options;
    const char* ext;
  };
  int n = 0;
  for (const TCase& c : {TCase{"-preset ultrafast", "mp4"}, TCase{"-b:v 500k", "avi"},
                         TCase{"-c copy", "mp4"}}) {
    SCOPED_TRACE(c.options);
    task = std::make_unique<TestTranscoder>();
    const std::string ours = dir.file("ours" + std::to_string(n) + "." + c.ext);
    const std::string theirs = dir.file("theirs" + std::to_string(n++) + "." + c.ext);
    ASSERT_TRUE(Convert({{"", MediaFile("h264_aac.mp4")}}, c.options, ours).ok);
    ASSERT_TRUE(RunFfmpeg("-i " + MediaFile("h264_aac.mp4") + " " + c.options + " " + theirs));
    EXPECT_TRUE(SameBytes(ours, theirs));
  }
}

TEST_F(ConversionTest, MkvCopiesTheSelectedStreamsWithTheSubtitles) {
  const TProbe probe = Convert({{"", MediaFile("multi.mkv")}}, "-c copy", dir.file("out.mkv"));
  ASSERT_EQ(probe.streams.size(), 3u);
  const TProbedStream* v = probe.Stream("video");
  const TProbedStream* a = probe.Stream("audio");
  const TProbedStream* s = probe.Stream("subtitle");
  ASSERT_TRUE(v && a && s);
  EXPECT_EQ(v->width, 1280);  // the largest picture
  EXPECT_EQ(a->channels, 6);  // the most channels
  EXPECT_EQ(s->codec, "subrip");
  EXPECT_EQ(s->frames, 2);
  EXPECT_EQ(v->frames, 50);
}

TEST_F(ConversionTest, SubtitlesAreEncoded) {
  const TProbe probe = Convert({{"", MediaFile("multi.mkv")}}, "-map 0:s -c:s ass", dir.file("out.mkv"));
  ASSERT_EQ(probe.streams.size(), 1u);
  EXPECT_EQ(probe.Stream("subtitle")->codec, "ass");
  EXPECT_EQ(probe.Stream("subtitle")->frames, 2);
}

TEST_F(ConversionTest, VideoStatisticsFileHasALinePerPicture) {
  const std::string stats = dir.file("vstats.log");
  ASSERT_TRUE(Convert({{"", MediaFile("h264_aac.mp4")}}, "-an -c:v mpeg4 -vstats_file " + stats,
                      dir.file("out.avi"))
                  .ok);
  std::ifstream in(stats);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    EXPECT_EQ(line.rfind("frame= ", 0), 0u) << line;
    EXPECT_NE(line.find(" type= "), std::string::npos) << line;
  }
  EXPECT_EQ(lines, 50);
}

TEST_F(ConversionTest, MapTakesTheNamedStreams) {
  const TProbe probe = Convert({{"", MediaFile("multi.mkv")}},
                               "-map 0:v:0 -map 0:a:1 -preset ultrafast", dir.file("out.mp4"));
  // (the input's chapters come along as a chapter track of the mp4)
  ASSERT_EQ(probe.Count("video"), 1);
  ASSERT_EQ(probe.Count("audio"), 1);
  EXPECT_EQ(probe.Stream("video")->width, 640);
  EXPECT_EQ(probe.Stream("audio")->channels, 6);
}

TEST_F(ConversionTest, VideoAndAudioFiltersChangeSizeAndLevel) {
  const std::string out = dir.file("out.mp4");
  const TProbe probe = Convert({{"", MediaFile("h264_aac.mp4")}},
                               "-vf scale=160:120 -af volume=0.5 -preset ultrafast", out);
  ASSERT_TRUE(probe.ok);
  EXPECT_EQ(probe.Stream("video")->width, 160);
  EXPECT_EQ(probe.Stream("video")->height, 120);
  EXPECT_NEAR(MeanVolume(out) - MeanVolume(MediaFile("h264_aac.mp4")), -6.0, 0.5);
}

TEST_F(ConversionTest, ComplexFilterOfTwoInputs) {
  const TProbe probe =
      Convert({{"", MediaFile("h264_aac.mp4")}, {"", MediaFile("mpeg4_mp3.avi")}},
              "-filter_complex [0:v][1:v]hstack[v] -map [v] -map 1:a -preset ultrafast",
              dir.file("out.mp4"));
  ASSERT_EQ(probe.streams.size(), 2u);
  EXPECT_EQ(probe.Stream("video")->width, 640);
  EXPECT_NEAR(static_cast<double>(probe.Stream("video")->frames), 50.0, 1.0);
  EXPECT_TRUE(Logged(llInfo, "  Stream #1:0 (mpeg4) -> hstack:input1"));
  EXPECT_TRUE(Logged(llInfo, "-> Stream #0:0 (libx264)"));
}

// Limits on the input cut before decoding; on the output after.
TEST_F(ConversionTest, StartAndLengthOnInputAndOutput) {
  for (const bool onInput : {true, false}) {
    SCOPED_TRACE(onInput ? "input" : "output");
    task = std::make_unique<TestTranscoder>();
    const std::string out = dir.file(onInput ? "in.mp4" : "out.mp4");
    const std::string limits = "-ss 0.5 -t 1";
    const TProbe probe = Convert({{onInput ? limits : "", MediaFile("h264_aac.mp4")}},
                                 (onInput ? "" : limits + " ") + "-preset ultrafast", out);
    ASSERT_TRUE(probe.ok);
    EXPECT_NEAR(static_cast<double>(probe.Stream("video")->frames), 25.5, 0.5);
    EXPECT_NEAR(probe.duration, 1.0, 0.1);
  }
}

TEST_F(ConversionTest, StreamCopyWithStartAndLength) {
  const TProbe probe = Convert({{"-ss 1 -t 0.5", MediaFile("h264_aac.mp4")}}, "-c copy",
                               dir.file("out.mkv"));
  ASSERT_TRUE(probe.ok);
  EXPECT_NEAR(probe.duration, 1.0, 0.55);  // from the key frame before 1 s
  EXPECT_LT(probe.duration, 1.6);
}

// 25 to 30 frames per second at a constant rate: one picture in five is sent twice.
TEST_F(ConversionTest, ConstantRateDuplicatesAndCountsIt) {
  const TProbe probe =
      Convert({{"", MediaFile("h264_aac.mp4")}}, "-r 30 -preset ultrafast", dir.file("out.mp4"));
  ASSERT_TRUE(probe.ok);
  EXPECT_NEAR(static_cast<double>(probe.Stream("video")->frames), 60.0, 1.0);
  EXPECT_NEAR(task->FramesDuplicated(), 10, 1);
  EXPECT_EQ(task->FramesDropped(), 0);
  int logged = 0;
  const std::regex dup(R"(\*\*\* (\d+) dup!)");
  for (const auto& line : Lines()) {
    std::smatch m;
    if (std::regex_search(line.text, m, dup)) {
      EXPECT_EQ(line.level, llVerbose);
      logged += std::stoi(m[1]);
    }
  }
  EXPECT_EQ(logged, task->FramesDuplicated());
}

TEST_F(ConversionTest, TargetPalDvd) {
  const TProbe probe =
      Convert({{"", MediaFile("h264_aac.mp4")}}, "-target pal-dvd", dir.file("out.mpg"));
  ASSERT_TRUE(probe.ok);
  const TProbedStream* v = probe.Stream("video");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->codec, "mpeg2video");
  EXPECT_EQ(v->width, 720);
  EXPECT_EQ(v->height, 576);
  EXPECT_EQ(v->frames, 50);
  EXPECT_EQ(probe.Stream("audio")->codec, "ac3");
  EXPECT_EQ(probe.Stream("audio")->sampleRate, 48000);
  EXPECT_FALSE(Logged(llWarning, "VBV buffer size not set"));
}

// The second file's stamps follow the first's; progress names the file being converted.
TEST_F(ConversionTest, JoinContinuesTheSecondFileAfterTheFirst) {
  task->SetReportInterval(0);
  const std::string out = dir.file("out.mp4");
  const TProbe probe = Convert({{"", MediaFile("h264_aac.mp4")}, {"", MediaFile("mpeg4_mp3.avi")}},
                               "-preset ultrafast", out, true);
  ASSERT_EQ(probe.streams.size(), 2u);
  // The second file starts after the longest stream of the first (here its audio).
  EXPECT_NEAR(static_cast<double>(probe.Stream("video")->frames), 101.0, 1.0);
  EXPECT_NEAR(probe.duration, 4.0, 0.1);
  const std::vector<double> times = PacketTimes(out, "video");
  ASSERT_EQ(static_cast<long long>(times.size()), probe.Stream("video")->frames);
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); ++i) EXPECT_NEAR(sorted[i] - sorted[i - 1], 0.04, 0.002);
  std::vector<int> files;
  for (const TReport& r : reports)
    if (files.empty() || files.back() != r.fileIndex) files.push_back(r.fileIndex);
  EXPECT_EQ(files, (std::vector<int>{0, 1, -1}));
  EXPECT_FALSE(Logged(llWarning, "Non-monotonous DTS"));
}

// Pass 1 writes the log "<prefix>-<stream index>.log" (default prefix in the current folder);
// pass 2 reads it.
TEST_F(ConversionTest, TwoPassLibx264) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::string options = "-c:v libx264 -preset ultrafast -b:v 300k -an -pass ";
  Convert({{"", MediaFile("h264_aac.mp4")}}, options + "1", dir.file("pass1.mp4"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("rivazazir2pass-0.log")));
  task = std::make_unique<TestTranscoder>();
  const TProbe probe = Convert({{"", MediaFile("h264_aac.mp4")}}, options + "2", dir.file("pass2.mp4"));
  std::filesystem::current_path(previous);
  ASSERT_TRUE(probe.ok);
  EXPECT_EQ(probe.Stream("video")->frames, 50);
}

TEST_F(ConversionTest, TwoPassOfAnotherEncoderWritesItsStatistics) {
  const std::string prefix = dir.file("stats");
  const std::string options = "-c:v mpeg4 -b:v 300k -an -passlogfile " + prefix + " -pass ";
  Convert({{"", MediaFile("h264_aac.mp4")}}, options + "1", dir.file("pass1.avi"));
  ASSERT_TRUE(std::filesystem::exists(prefix + "-0.log"));
  EXPECT_GT(std::filesystem::file_size(prefix + "-0.log"), 0u);
  task = std::make_unique<TestTranscoder>();
  const TProbe probe = Convert({{"", MediaFile("h264_aac.mp4")}}, options + "2", dir.file("pass2.avi"));
  ASSERT_TRUE(probe.ok);
  EXPECT_EQ(probe.Stream("video")->frames, 50);
}

TEST_F(ConversionTest, ProgressFileGetsKeyValueBlocks) {
  const std::string progress = dir.file("progress.txt");
  task->SetReportInterval(0);
  const TProbe probe = Convert({{"", MediaFile("h264_aac.mp4")}},
                               "-progress " + progress + " -preset ultrafast", dir.file("out.mp4"));
  ASSERT_TRUE(probe.ok);
  std::ifstream in(progress);
  std::stringstream text;
  text << in.rdbuf();
  const std::string block = text.str();
  for (const char* key : {"frame=", "fps=", "stream_0_0_q=", "total_size=", "out_time_ms=",
                          "out_time=", "dup_frames=0", "drop_frames=0", "progress=continue"})
    EXPECT_NE(block.find(key), std::string::npos) << key;
  EXPECT_EQ(block.substr(block.size() - 13), "progress=end\n");
  EXPECT_NE(block.find("frame=50\n"), std::string::npos);
}

TEST_F(ConversionTest, PsnrComesFromTheEncodersStatistics) {
  const std::string progress = dir.file("progress.txt");
  ASSERT_TRUE(Convert({{"", MediaFile("h264_aac.mp4")}},
                      "-psnr -an -c:v mpeg4 -progress " + progress, dir.file("out.avi"))
                  .ok);
  const std::regex line(R"(frame=   50 fps=.* q=\d+\.\d LPSNR=Y:(\d+\.\d\d) U:\d+\.\d\d V:\d+\.\d\d \*:\d+\.\d\d size=.* time=00:00:02\.000 )");
  bool found = false;
  for (const auto& l : Lines()) {
    std::smatch m;
    if (l.level == llInfo && std::regex_search(l.text, m, line)) {
      found = true;
      EXPECT_GT(std::stod(m[1]), 25.0);
    }
  }
  EXPECT_TRUE(found);
  std::ifstream in(progress);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("stream_0_0_psnr_all="), std::string::npos);
}

TEST_F(ConversionTest, ProgressEventsThenTheFinalOne) {
  task->SetReportInterval(0);
  const TProbe probe =
      Convert({{"", MediaFile("h264_aac.mp4")}}, "-preset ultrafast", dir.file("out.mp4"));
  ASSERT_TRUE(probe.ok);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.back().fileIndex, -1);
  EXPECT_EQ(reports.back().frameNumber, 50);
  EXPECT_NEAR(reports.back().pts / 1e6, 2.0, 0.1);
  for (size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_EQ(reports[i].fileIndex, 0);
  EXPECT_TRUE(Logged(llInfo, "frames successfully decoded, 0 decoding errors"));
}

TEST_F(ConversionTest, NothingWrittenIsReported) {
  // (a container without global headers: those would count as written)
  Convert({{"", MediaFile("h264_aac.mp4")}}, "-ss 10 -c:v mpeg2video -c:a mp2", dir.file("out.ts"));
  EXPECT_TRUE(Logged(llWarning, "Output file is empty, nothing was encoded (check -ss / -t / "
                                "-frames parameters if used)"));
}

}  // namespace
}  // namespace kino::test
