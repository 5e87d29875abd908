// Everyday conversions as users type them today, each run through the engine and through the
// ffmpeg program on the same libraries; the two outputs must agree in their streams (codecs,
// sizes, colour tags, field order, dispositions, side data) and, where the output is
// deterministic, in every packet (time stamps, sizes, hashes).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/media/transcoder/transcoder_test_env.h"

namespace kino::test {
namespace {

// What ffprobe says of the streams, one line each.
std::string StreamDescription(const std::string& file) {
  return RunCommand(
      "ffprobe -v error -show_entries "
      "stream=index,codec_type,codec_name,width,height,pix_fmt,color_range,color_space,"
      "color_transfer,color_primaries,field_order,sample_rate,channels:stream_disposition:"
      "stream_side_data=side_data_type,rotation -of compact " +
      Quote(file) + " 2>&1");
}

// Every packet: stream, stamps, duration, size and hash.
std::string PacketHashes(const std::string& file) {
  return RunCommand("ffmpeg -nostdin -loglevel error -i " + Quote(file) +
                       " -map 0 -c copy -f framemd5 - 2>&1");
}

struct TParityCase {
  const char* name;
  const char* inputOptions;
  const char* input;    // in the test media folder
  const char* options;  // output options
  const char* output;   // output name; a pattern for the segment muxer
  const char* probed;   // the file read back, when not the output itself
  bool packets;         // the output is deterministic: compare every packet
};

// Both outputs have the same streams and, when deterministic, the same packets.
void ExpectSameOutputs(const std::string& ours, const std::string& theirs, bool packets) {
  const std::string description = StreamDescription(theirs);
  ASSERT_NE(description.find("stream|"), std::string::npos) << description;
  EXPECT_EQ(StreamDescription(ours), description);
  if (packets) {
    EXPECT_EQ(PacketHashes(ours), PacketHashes(theirs));
  }
}

class ParityTest : public TranscoderTest, public ::testing::WithParamInterface<TParityCase> {};

TEST_P(ParityTest, SameStreamsAndPacketsAsTheFfmpegProgram) {
  const TParityCase& c = GetParam();
  std::filesystem::create_directories(dir.file("ours"));
  std::filesystem::create_directories(dir.file("theirs"));
  const std::string ours = dir.file("ours/" + std::string(c.output));
  const std::string theirs = dir.file("theirs/" + std::string(c.output));
  const std::string input = MediaFile(c.input);
  ASSERT_GE(task->AddInput(input, c.inputOptions), 0) << task->LastErrMsg();
  ASSERT_GE(task->SetOutput(ours, c.options), 0) << task->LastErrMsg();
  ASSERT_TRUE(task->Run()) << task->FatalMessage();
  ASSERT_TRUE(RunFfmpeg(std::string(c.inputOptions) + " -i " + input + " " + c.options + " " +
                        theirs));
  const std::string probedOurs = *c.probed ? dir.file("ours/" + std::string(c.probed)) : ours;
  const std::string probedTheirs =
      *c.probed ? dir.file("theirs/" + std::string(c.probed)) : theirs;
  ExpectSameOutputs(probedOurs, probedTheirs, c.packets);
}

INSTANTIATE_TEST_SUITE_P(
    TodaysCommandLine, ParityTest,
    ::testing::Values(
        // Text subtitles: the encoders need their decoder's header.
        TParityCase{"SrtIntoMp4", "", "multi.srt", "-c:s mov_text", "subs.mp4", "", true},
        TParityCase{"MkvSubtitlesIntoMp4", "", "multi.mkv",
                    "-map 0:v:0 -map 0:s -c:v copy -c:s mov_text", "subs.mp4", "", true},
        TParityCase{"ExtractSrt", "", "multi.mkv", "-map 0:s -c:s srt", "subs.srt", "", true},
        // Orientation: upright by default, as stored with -noautorotate, kept by copies.
        TParityCase{"RotatedReencoded", "", "rotated.mp4", "-an -c:v mpeg4 -bitexact",
                    "upright.mp4", "", true},
        TParityCase{"RotatedKeptAsStored", "-noautorotate", "rotated.mp4",
                    "-an -c:v mpeg4 -bitexact", "stored.mp4", "", true},
        TParityCase{"RotatedCopied", "", "rotated.mp4", "-c copy", "copied.mp4", "", true},
        TParityCase{"RotatedUprightThenScaled", "", "rotated.mp4",
                    "-an -vf scale=120:-2 -c:v mpeg4 -bitexact", "scaled.mkv", "", true},
        // Colour tags reach the encoder.
        TParityCase{"Bt709Reencoded", "", "bt709.mp4", "-c:v libx264 -preset ultrafast",
                    "colour.mp4", "", false},
        TParityCase{"InterlacedReencoded", "", "interlaced.mpg",
                    "-c:v mpeg2video -flags +ilme+ildct -an", "fields.mkv", "", false},
        // The segment muxer takes the default codecs of its pieces' names.
        TParityCase{"SegmentsWithoutMap", "", "h264_aac.mp4",
                    "-c copy -f segment -segment_time 1", "seg%03d.mp4", "seg000.mp4", true},
        // Options of today's command line.
        TParityCase{"OptionalMapOfAMissingType", "", "bt709.mp4", "-map 0:v -map 0:a? -c copy",
                    "optional.mkv", "", true},
        TParityCase{"Dispositions", "", "multi.mkv",
                    "-map 0 -c copy -disposition:a:1 default -disposition:a:0 0 "
                    "-disposition:s forced+hearing_impaired",
                    "dispositions.mkv", "", true},
        TParityCase{"InputStop", "-to 1", "h264_aac.mp4", "-c:v mpeg4 -c:a pcm_s16le -bitexact",
                    "to.avi", "", true},
        TParityCase{"StartFromTheEnd", "-sseof -0.6", "h264_aac.mp4",
                    "-c:v mpeg4 -c:a pcm_s16le -bitexact", "sseof.avi", "", true},
        TParityCase{"LoopedInput", "-stream_loop 2", "audio.wav", "-c:a pcm_s16le", "loop.wav",
                    "", true},
        TParityCase{"LoopedCopy", "-stream_loop 1", "audio.wav", "-c:a copy", "loop.nut", "",
                    true},
        TParityCase{"LoopedVideo", "-stream_loop 1", "h264_aac.mp4",
                    "-c:v mpeg4 -c:a pcm_s16le -fps_mode vfr -bitexact", "loop.mkv", "",
                    true},
        // Stream ends: the last picture keeps its whole length.
        TParityCase{"FpsFilter", "", "h264_aac.mp4", "-an -vf fps=30 -c:v mpeg4 -bitexact",
                    "fps30.avi", "", true},
        TParityCase{"FpsFilterStills", "", "h264_aac.mp4", "-an -vf fps=1 -c:v mpeg4 -bitexact",
                    "fps1.avi", "", true},
        TParityCase{"FpsMode", "", "h264_aac.mp4",
                    "-an -r 30 -fps_mode cfr -c:v mpeg4 -bitexact -hide_banner "
                    "-max_muxing_queue_size 1024",
                    "cfr.avi", "", true},
        // Frame-rate changes: the same picture for every output frame (late ones dropped
        // within the tolerance, gaps repeating the picture shown, the end not cut short).
        TParityCase{"RateDown", "", "h264_aac.mp4", "-an -r 15 -c:v mpeg4 -bitexact", "r15.avi",
                    "", true},
        TParityCase{"RateStills", "", "h264_aac.mp4", "-an -r 1 -c:v mpeg4 -bitexact", "r1.avi",
                    "", true},
        TParityCase{"RateUp", "", "h264_aac.mp4", "-an -r 60 -c:v mpeg4 -bitexact", "r60.mp4",
                    "", true},
        TParityCase{"FasterPictures", "", "h264_aac.mp4",
                    "-an -vf setpts=0.5*PTS -c:v mpeg4 -bitexact", "fast.avi", "", true},
        TParityCase{"ConstantRateOverGaps", "", "gaps.mkv",
                    "-an -r 30 -vsync cfr -c:v mpeg4 -bitexact", "gaps.avi", "", true},
        TParityCase{"RawStreamEnd", "", "bframes.h264", "-r 30 -c:v mpeg4 -bitexact",
                    "raw_end.mp4", "", true},
        TParityCase{"LoopedPassthrough", "-stream_loop 1", "h264_aac.mp4",
                    "-an -fps_mode passthrough -c:v mpeg4 -bitexact", "loop.mkv", "", true},
        TParityCase{"SizeLimitWithUnitPrefix", "", "h264_aac.mp4", "-c copy -fs 100k",
                    "limited.mkv", "", true}),
    [](const ::testing::TestParamInfo<TParityCase>& p) { return std::string(p.param.name); });

// Six seconds of pictures and sound, longer than the clips of the media folder; made in the
// test's folder.
constexpr const char* kLongClip = "long.mp4";

struct TInputsCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> inputs;  // options, file in the media folder
  const char* options;
  const char* output;
};

class InputsParityTest : public TranscoderTest,
                         public ::testing::WithParamInterface<TInputsCase> {};

TEST_P(InputsParityTest, SameStreamsAndPacketsAsTheFfmpegProgram) {
  const TInputsCase& c = GetParam();
  const std::string longClip = dir.file(kLongClip);
  ASSERT_TRUE(RunFfmpeg(
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=6 -f lavfi -i sine=duration=6 -ac 2 "
      "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac " + longClip));
  std::string arguments;
  for (const auto& [options, file] : c.inputs) {
    const std::string path = file == kLongClip ? longClip : MediaFile(file);
    ASSERT_GE(task->AddInput(path, options), 0) << task->LastErrMsg();
    arguments += options + " -i " + Quote(path) + " ";
  }
  const std::string ours = dir.file(std::string("ours_") + c.output);
  const std::string theirs = dir.file(std::string("theirs_") + c.output);
  ASSERT_GE(task->SetOutput(ours, c.options), 0) << task->LastErrMsg();
  ASSERT_TRUE(task->Run()) << task->FatalMessage();
  ASSERT_TRUE(RunFfmpeg(arguments + c.options + " " + theirs));
  ExpectSameOutputs(ours, theirs, true);
}

INSTANTIATE_TEST_SUITE_P(
    TodaysCommandLine, InputsParityTest,
    ::testing::Values(
        // Each pass of a looped sound starts where the last one's final frame ends.
        TInputsCase{"LoopedSoundUnderCopiedPictures",
                    {{"", kLongClip}, {"-stream_loop -1", "audio.wav"}},
                    "-map 0:v -map 1:a -c:v copy -c:a aac -t 6", "loop.mp4"},
        // -shortest ends where the shortest stream's length ends, a copied one's included
        // (what its packets cover, not when its input happened to end).
        TInputsCase{"ShortestCopiedSoundBesideStackedPictures",
                    {{"", kLongClip}, {"", "h264_aac.mp4"}},
                    "-filter_complex \"[0:v]scale=160:120[a];[1:v]scale=160:120[b];[a][b]vstack[v]\" "
                    "-map [v] -map 1:a -c:v mpeg4 -c:a copy -shortest -bitexact",
                    "stacked.mp4"},
        TInputsCase{"ShortestCopiedSubtitles", {{"", kLongClip}, {"", "multi.srt"}},
                    "-map 0:v -map 1:s -c:v mpeg4 -c:s copy -shortest -bitexact", "subs.mkv"},
        TInputsCase{"ShortestCopiedPicturesWithoutDurations",
                    {{"", "whole.ts"}, {"", kLongClip}},
                    "-map 0:v -map 1:a -c:v copy -c:a pcm_s16le -shortest", "pictures.mkv"}),
    [](const ::testing::TestParamInfo<TInputsCase>& p) { return std::string(p.param.name); });

class CommandLineTest : public TranscoderTest {};

// The whole file, container included, is what the ffmpeg program writes.
TEST_F(CommandLineTest, BitexactGivesTheSameBytes) {
  const std::string ours = dir.file("ours.avi");
  const std::string theirs = dir.file("theirs.avi");
  const std::string options = "-c:v mpeg4 -c:a pcm_s16le -bitexact";
  ASSERT_TRUE(Convert({{"", MediaFile("h264_aac.mp4")}}, options, ours).ok);
  ASSERT_TRUE(RunFfmpeg("-i " + MediaFile("h264_aac.mp4") + " " + options + " " + theirs));
  EXPECT_TRUE(SameBytes(ours, theirs));
}

TEST_F(CommandLineTest, LateCopytsIsWarnedAbout) {
  ASSERT_TRUE(Convert({{"", MediaFile("h264_aac.mp4")}}, "-c copy -copyts", dir.file("o.mkv")).ok);
  EXPECT_TRUE(Logged(llWarning, "Option -copyts comes after the inputs were opened"));
}

// Bad input: a clear message or a sound fallback, never a hang.
TEST_F(CommandLineTest, BadValuesAreRefusedOrFallBack) {
  EXPECT_LT(task->AddInput(MediaFile("h264_aac.mp4"), "-sseof 1"), 0);
  EXPECT_EQ(task->LastErrMsg(), "-sseof value must be negative; aborting");
  ASSERT_EQ(task->AddInput(MediaFile("h264_aac.mp4")), 0);
  EXPECT_LT(task->SetOutput(dir.file("a.mkv"), "-disposition:v sideways"), 0);
  EXPECT_EQ(task->LastErrMsg(), "Invalid disposition: sideways.");
  EXPECT_LT(task->SetOutput(dir.file("b.mkv"), "-fps_mode sometimes"), 0);
  EXPECT_EQ(task->LastErrMsg(), "Invalid value for -fps_mode: sometimes.");
  EXPECT_LT(task->SetOutput(dir.file("c.mkv"), "-map 0:d"), 0);
  EXPECT_EQ(task->LastErrMsg(), "Stream map \"0:d\" matches no streams.");
}

// A pipe cannot go back to its start: the loop ends with the input.
TEST_F(CommandLineTest, EndlessLoopOfAnUnseekableInputEnds) {
  const std::string fifo = dir.file("pipe.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string feeder = "cat " + MediaFile("audio.wav") + " > " + fifo + " &";
  ASSERT_EQ(std::system(feeder.c_str()), 0);
  const TProbe probe = Convert({{"-stream_loop -1", fifo}}, "-c:a pcm_s16le", dir.file("o.wav"));
  ASSERT_TRUE(probe.ok);
  EXPECT_NEAR(probe.duration, 2.0, 0.1);
  EXPECT_TRUE(Logged(llWarning, "seek to start failed; -stream_loop ends here"));
}

TEST_F(CommandLineTest, SizeLimitBelowTheHeaderStopsAtOnce) {
  const TProbe probe = Convert({{"", MediaFile("h264_aac.mp4")}}, "-c copy -fs 1", dir.file("o.mkv"));
  EXPECT_TRUE(task->Finished());
  EXPECT_LE(probe.Count("video"), 1);
}

}  // namespace
}  // namespace kino::test
