// Opening input files: records, per-stream settings, start offsets, forced decoders, failures,
// attachment dumps and the overwrite check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "media/support/utils.h"
#include "tests/media/options/task_fixture.h"

namespace kino::test {
namespace {

class OpenInputTest : public TaskTest {
 protected:
  // at() makes a wrong index throw std::out_of_range instead of reading past the records.
  TInputStream& Ist(int i) { return *task->Finput_streams.at(static_cast<size_t>(i)); }
  TInputFile& File(int i) { return *task->Finput_files.at(static_cast<size_t>(i)); }
};

TEST_F(OpenInputTest, RecordsEveryStreamWithItsDecoderContext) {
  // AddInput returns the new file's index: 0, then 1.
  ASSERT_EQ(task->AddInput(MediaFile("h264_aac.mp4")), 0);
  ASSERT_EQ(task->AddInput(MediaFile("multi.mkv")), 1);
  ASSERT_EQ(task->Finput_files.size(), 2u);
  // Two streams come from the mp4 and five from the mkv.
  ASSERT_EQ(task->Finput_streams.size(), 7u);
  // ist_index counts the streams recorded before this file, here the mp4's 2.
  EXPECT_EQ(File(1).ist_index, 2);
  EXPECT_EQ(File(1).nb_streams, 5);
  // With no -ss or -t the file has no start and no recording limit, and accurate seeking is on by
  // default.
  EXPECT_EQ(File(1).start_time, AV_NOPTS_VALUE);
  EXPECT_EQ(File(1).recording_time, INT64_MAX);
  EXPECT_EQ(File(1).accurate_seek, 1);
  for (int i = 0; i < 7; ++i) {
    const TInputStream& ist = Ist(i);
    EXPECT_EQ(ist.file_index, i < 2 ? 0 : 1);
    // Every stream starts discarded, both in its record and in the container, until an output
    // selects it.
    EXPECT_EQ(ist.discard, 1);
    EXPECT_EQ(ist.st->discard, AVDISCARD_ALL);
    EXPECT_EQ(ist.ts_scale, 1.0);
    EXPECT_EQ(ist.reinit_filters, -1);
    EXPECT_EQ(ist.filter_in_rescale_delta_last, AV_NOPTS_VALUE);
    ASSERT_TRUE(ist.dec_ctx);
    EXPECT_EQ(ist.dec_ctx->codec_id, ist.st->codecpar->codec_id);
    EXPECT_EQ(av_cmp_q(ist.dec_ctx->pkt_timebase, ist.st->time_base), 0);
    ASSERT_NE(ist.avdec, nullptr);
  }
  EXPECT_EQ(Ist(3).resample_width, 1280);  // the second video stream of multi.mkv
  EXPECT_EQ(Ist(3).resample_height, 720);
  EXPECT_EQ(Ist(3).resample_pix_fmt, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(Ist(3).top_field_first, -1);
  // Ist(5) is the 6-channel audio of multi.mkv: index 3 in that file plus the mp4's 2 streams.
  EXPECT_EQ(Ist(5).resample_channels, 6);
  EXPECT_EQ(Ist(5).resample_sample_rate, 48000);
  EXPECT_EQ(Ist(5).resample_channel_layout.layout.nb_channels, 6);
  // Without -guess_layout_max the limit is INT_MAX.
  EXPECT_EQ(Ist(5).guess_layout_max, INT_MAX);
  // InputContext(i) returns the same context that the file record owns.
  EXPECT_EQ(task->InputContext(1), File(1).ctx.get());
  EXPECT_TRUE(Logged(llInfo, "Input #1"));  // the container dump
}

TEST_F(OpenInputTest, PerStreamInputOptions) {
  // With only multi.mkv open, Ist(0) to Ist(4) are its 640x480 and 1280x720 video, its 2- and
  // 6-channel audio, and its subtitles.
  task->OpenInput(MediaFile("multi.mkv"),
                  "-itsscale:a:1 2 -r:v:0 10 -top:v 1 -guess_layout_max 1 -reinit_filter:v 0 "
                  "-fix_sub_duration -canvas_size 320x200 -re");
  // -itsscale:a:1 reaches only the second audio stream, and the first keeps 1.0.
  EXPECT_EQ(Ist(3).ts_scale, 2.0);
  EXPECT_EQ(Ist(2).ts_scale, 1.0);
  EXPECT_EQ(av_cmp_q(Ist(0).framerate, AVRational{10, 1}), 0);
  // -r:v:0 sets only the first video's framerate, and the other keeps a zero numerator.
  EXPECT_EQ(Ist(1).framerate.num, 0);
  EXPECT_EQ(Ist(0).top_field_first, 1);
  EXPECT_EQ(Ist(2).guess_layout_max, 1);
  // reinit_filter:v sets the video streams only, and audio keeps the default -1.
  EXPECT_EQ(Ist(0).reinit_filters, 0);
  EXPECT_EQ(Ist(2).reinit_filters, -1);
  EXPECT_EQ(Ist(4).fix_sub_duration, 1);
  // -canvas_size goes into the subtitle decoder's width and height.
  EXPECT_EQ(Ist(4).dec_ctx->width, 320);
  EXPECT_EQ(Ist(4).dec_ctx->height, 200);
  // -re turns on rate emulation for the whole file.
  EXPECT_EQ(File(0).rate_emu, 1);
}

TEST_F(OpenInputTest, TagTextThatIsNotANumberIsAFourCharacterCode) {
  // Text read fully as a number uses C base prefixes ("0x" for hex, a leading 0 for octal). Any
  // other text packs its characters, with missing ones as zero.
  EXPECT_EQ(CodecTagFromText("DIVX"), MakeFourCC('D', 'I', 'V', 'X'));
  EXPECT_EQ(CodecTagFromText("0x20"), 0x20u);
  EXPECT_EQ(CodecTagFromText("010"), 8u);
  EXPECT_EQ(CodecTagFromText("ab"), MakeFourCC('a', 'b', 0, 0));
}

TEST_F(OpenInputTest, StartOffsetAddsTheContainerStart) {
  task->OpenInput(MediaFile("start_1_4.mkv"), "-ss 10 -itsoffset 2 -t 1");
  // Times are in microseconds, so -ss 10 is 10000000.
  EXPECT_EQ(File(0).start_time, 10000000);
  EXPECT_EQ(File(0).recording_time, 1000000);
  EXPECT_EQ(File(0).input_ts_offset, 2000000);
  // ts_offset is -itsoffset minus the seek point in container time: 2 s - (10 s + the file's 1.4 s
  // start) = -9.4 s.
  EXPECT_EQ(File(0).ts_offset, 2000000 - 11400000);
  // The remaining input duration is the container duration minus the 10 s skipped.
  EXPECT_EQ(task->FInputDuration, File(0).ctx->duration - 10000000);
  EXPECT_FALSE(Logged("could not seek"));
}

TEST_F(OpenInputTest, StartOffsetWithCopyTsIsTheUserOffsetAlone) {
  task->OpenInput(MediaFile("start_1_4.mkv"), "-copyts -ss 10 -itsoffset 2");
  // With -copyts neither the container start nor -ss is subtracted.
  EXPECT_EQ(File(0).ts_offset, 2000000);
}

TEST_F(OpenInputTest, SeekFailureOnlyWarns) {
  const std::string pattern = (MediaDir() / "png_seq" / "img%03d.png").string();  // 10 pictures
  // Ten pictures have no position at 100 s, so the seek fails, yet AddInput still returns 0.
  ASSERT_EQ(task->AddInput(pattern, "-ss 100"), 0) << task->LastErrMsg();
  EXPECT_TRUE(Logged(llWarning, pattern + ": could not seek to position 100.000"));
  // The requested start is kept even though the seek failed.
  EXPECT_EQ(File(0).start_time, 100000000);
}

TEST_F(OpenInputTest, LongestInputDurationWins) {
  task->OpenInput(MediaFile("h264_aac.mp4"));
  // FInputDuration keeps the largest duration of all opened inputs, so a shorter later input does
  // not lower it.
  const std::int64_t shortOne = task->FInputDuration;
  task->OpenInput(MediaFile("start_1_4.mkv"));
  EXPECT_GT(task->FInputDuration, shortOne);
  const std::int64_t longOne = task->FInputDuration;
  task->OpenInput(MediaFile("h264_aac.mp4"));
  EXPECT_EQ(task->FInputDuration, longOne);
}

TEST_F(OpenInputTest, SpecifiedVideoCodecForcesTheContainersDecoder) {
  task->OpenInput(MediaFile("h264_aac.mp4"), "-c:v h264");
  // -c:v sets the container's video codec id as well as the stream's decoder, and audio keeps the
  // decoder found for its own codec.
  EXPECT_EQ(File(0).ctx->video_codec_id, AV_CODEC_ID_H264);
  EXPECT_STREQ(Ist(0).avdec->name, "h264");
  EXPECT_EQ(Ist(1).avdec->id, AV_CODEC_ID_AAC);
}

TEST_F(OpenInputTest, UnspecifiedCodecForcesEveryStreamButNotTheContainer) {
  task->OpenInput(MediaFile("steps.mp4"), "-c h264");  // video only
  // With no type specifier, the container's video id stays unset while each stream gets the named
  // decoder.
  EXPECT_EQ(File(0).ctx->video_codec_id, AV_CODEC_ID_NONE);
  EXPECT_STREQ(Ist(0).avdec->name, "h264");
  // With audio beside it, the audio stream cannot take a video decoder.
  EXPECT_EQ(task->InputError(MediaFile("h264_aac.mp4"), "-c h264"), "Invalid decoder type \"h264\"");
  // The failed second open leaves the first file's single record and stream untouched.
  EXPECT_EQ(task->Finput_files.size(), 1u);
  EXPECT_EQ(task->Finput_streams.size(), 1u);
}

TEST_F(OpenInputTest, DecoderFoundThroughItsCodecDescriptor) {
  task->OpenInput(MediaFile("h264_aac.mp4"), "-c:a aac -c:v h264");
  // An unknown name is reported as an unknown decoder rather than as a type mismatch.
  EXPECT_EQ(task->InputError(MediaFile("h264_aac.mp4"), "-c:v nosuchcodec"),
            "Unknown decoder \"nosuchcodec\"");
}

TEST_F(OpenInputTest, RawInputParametersGoToTheContainer) {
  TempDir dir;
  const std::string raw = dir.file("tone.raw");
  // 44100 * 4 zero bytes make one second of 16-bit stereo at 44100 Hz.
  std::ofstream(raw, std::ios::binary) << std::string(44100 * 4, '\0');
  task->OpenInput(raw, "-f s16le -ar 22050 -ar:a:1 44100 -ac 2");
  const AVCodecParameters* par = Ist(0).st->codecpar;
  EXPECT_EQ(par->sample_rate, 44100);  // the last pair, whatever its specifier
  EXPECT_EQ(par->ch_layout.nb_channels, 2);
  // A layout is guessed for the 2 channels, which gives native order and a warning.
  EXPECT_EQ(Ist(0).resample_channel_layout.layout.order, AV_CHANNEL_ORDER_NATIVE);
  EXPECT_TRUE(Logged(llWarning, "Guessed Channel Layout for Input Stream #0.0 : stereo"));
}

TEST_F(OpenInputTest, LayoutIsNotGuessedAboveTheLimit) {
  TempDir dir;
  const std::string raw = dir.file("tone.raw");
  std::ofstream(raw, std::ios::binary) << std::string(44100 * 4, '\0');
  task->OpenInput(raw, "-f s16le -ac 2 -guess_layout_max 1");
  // 2 channels exceed -guess_layout_max 1, so the order stays unspecified.
  EXPECT_EQ(Ist(0).dec_ctx->ch_layout.order, AV_CHANNEL_ORDER_UNSPEC);
  EXPECT_FALSE(Logged("Guessed Channel Layout"));
}

TEST_F(OpenInputTest, FailuresReportTheirTextAndLeaveNoRecords) {
  TempDir dir;
  const std::string text = dir.file("notes.txt");
  std::ofstream(text) << "not a media file at all\n";
  const std::string missing = dir.file("missing.mp4");
  struct Case {
    std::string name, options, message;
    int result;
  };
  // Each message is the name, a colon and the error's text, except the unknown -f, which reports
  // its own line without the name.
  const Case cases[] = {
      {missing, "", missing + ": No such file or directory", AVERROR(ENOENT)},
      {"nosuchproto://host/x.mp4", "", "nosuchproto://host/x.mp4: Protocol not found",
       AVERROR_PROTOCOL_NOT_FOUND},
      {text, "", text + ": Invalid data found when processing input", AVERROR_INVALIDDATA},
      {MediaFile("h264_aac.mp4"), "-f nosuchformat", "Unknown input format: \"nosuchformat\"",
       AVERROR(EINVAL)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.options);
    // Cleared so that a message left by the previous case cannot match.
    task->SetLastErrMsg("");
    EXPECT_EQ(task->AddInput(c.name, c.options), c.result);
    EXPECT_EQ(task->LastErrMsg(), c.message);
    // The same text is also logged at fatal level.
    EXPECT_TRUE(Logged(llFatal, c.message));
    // A failed open keeps no file or stream record.
    EXPECT_TRUE(task->Finput_files.empty());
    EXPECT_TRUE(task->Finput_streams.empty());
  }
}

TEST_F(OpenInputTest, UnusedContainerOptionIsReported) {
  // The mp4 demuxer does not take video_size, so the option stays unused and the opening fails.
  EXPECT_EQ(task->InputError(MediaFile("h264_aac.mp4"), "-video_size 320x240"),
            "Option video_size not found.");
  EXPECT_TRUE(task->Finput_files.empty());
}

TEST_F(OpenInputTest, EncodingOptionOnAnInputFailsTheOpening) {
  const std::string name = MediaFile("h264_aac.mp4");
  // An encoder-only option on an input fails with EINVAL. The message gives the option, its help
  // text, the file index and the name.
  EXPECT_EQ(task->AddInput(name, "-g 10"), AVERROR(EINVAL));
  EXPECT_EQ(task->LastErrMsg(), "Codec AVOption g (set the group of picture (GOP) size) "
                                "specified for input file #0 (" + name + ") is not a decoding "
                                "option.");
  EXPECT_TRUE(Logged(llError, "is not a decoding option."));
  EXPECT_TRUE(task->Finput_files.empty());  // the file does not stay half-opened
  EXPECT_TRUE(task->Finput_streams.empty());
  // The same file then opens, so the failure left no state that blocks it.
  EXPECT_EQ(task->AddInput(name), 0);
}

TEST_F(OpenInputTest, DecodingOptionNobodyUsedIsOnlyAWarning) {
  // skip_frame is a decoding option, but the wav has no video stream to take it, so opening still
  // succeeds.
  ASSERT_EQ(task->AddInput(MediaFile("audio.wav"), "-skip_frame:v nokey"), 0);
  EXPECT_TRUE(Logged(llWarning, "Codec AVOption skip_frame (skip decoding for the selected "
                                "frames) specified for input file #0 ("));
  EXPECT_TRUE(Logged("has not been used for any stream."));
}

TEST_F(OpenInputTest, BadFrameRateAndCanvasAreFatal) {
  EXPECT_EQ(task->InputError(MediaFile("h264_aac.mp4"), "-r:v abc"), "Error parsing framerate abc.");
  EXPECT_EQ(task->InputError(MediaFile("multi.mkv"), "-canvas_size big"), "Invalid canvas size: big.");
  // Neither failed open kept its streams.
  EXPECT_TRUE(task->Finput_streams.empty());
}

TEST_F(OpenInputTest, BeforeFindStreamInfoSeesTheOpenContainer) {
  int calls = 0;
  // The callback runs once per open, with the task as sender and a container that already holds
  // both streams of the mp4.
  task->SetOnBeforeFindStreamInfo([&](TObject* sender, AVFormatContext* ctx) {
    ++calls;
    EXPECT_EQ(sender, task.get());
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->nb_streams, 2u);
  });
  task->OpenInput(MediaFile("h264_aac.mp4"));
  EXPECT_EQ(calls, 1);
}

TEST_F(OpenInputTest, StopRequestAbortsTheOpening) {
  // With the task marked broken, the open returns a negative code and logs the interruption at
  // info level.
  task->SetBroken(true);
  EXPECT_LT(task->AddInput(MediaFile("h264_aac.mp4")), 0);
  EXPECT_TRUE(Logged(llInfo, "reading/writing broken"));
  EXPECT_TRUE(task->Finput_files.empty());
}

TEST_F(OpenInputTest, RealWorldFilesOpenOrFailCleanly) {
  KINO_REQUIRE_SHARED_MEDIA(SharedMediaDir());
  // Every file in the shared folder except .md notes is tried in a fresh task. A failure must set
  // a message, and a success must record one input stream per container stream.
  for (const auto& entry : std::filesystem::directory_iterator(SharedMediaDir())) {
    if (entry.path().extension() == ".md") continue;
    SCOPED_TRACE(entry.path().string());
    TestTask fresh;
    const int ret = fresh.AddInput(entry.path().string());
    if (ret < 0)
      EXPECT_FALSE(fresh.LastErrMsg().empty());
    else
      EXPECT_EQ(fresh.Finput_streams.size(), fresh.InputContext(0)->nb_streams);
  }
}

// -dump_attachment writes into the current folder; each test runs in a fresh one.
class DumpAttachmentTest : public OpenInputTest {
 protected:
  void SetUp() override {
    // The base set-up runs first, and then the current folder becomes a new work folder inside
    // dir_.
    OpenInputTest::SetUp();
    previous_ = std::filesystem::current_path();
    std::filesystem::create_directory(dir_.path() / "work");
    std::filesystem::current_path(dir_.path() / "work");
  }
  void TearDown() override {
    // The folder is restored before dir_ is destroyed with the fixture, so the folder being
    // removed is not the current one.
    std::filesystem::current_path(previous_);
    OpenInputTest::TearDown();
  }
  // Reads the whole file as text, and a missing file reads as an empty string.
  static std::string Read(const std::string& name) {
    std::ifstream in(name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempDir dir_;
  std::filesystem::path previous_;
};

TEST_F(DumpAttachmentTest, EmptyNameTakesTheFilenameTag) {
  // An empty quoted name makes the dump use the attachment's filename tag, here notes.txt.
  task->OpenInput(MediaFile("attached.mkv"), "-dump_attachment:t \"\"");
  EXPECT_EQ(Read("notes.txt"), "attached notes\n");
}

TEST_F(DumpAttachmentTest, ExistingFileIsLeftAloneUnlessOverwriting) {
  std::ofstream("notes.txt") << "mine";
  // Without -y the file already there keeps its contents and a warning is logged, and with -y it
  // is replaced.
  task->OpenInput(MediaFile("attached.mkv"), "-dump_attachment:t \"\"");
  EXPECT_EQ(Read("notes.txt"), "mine");
  EXPECT_TRUE(Logged(llWarning, "File \"notes.txt\" already exists. Ignore."));
  task->OpenInput(MediaFile("attached.mkv"), "-y -dump_attachment:t \"\"");
  EXPECT_EQ(Read("notes.txt"), "attached notes\n");
}

TEST_F(DumpAttachmentTest, NamedTargetAndStreamsWithoutData) {
  // A stream index selects the attachment and names the target file.
  task->OpenInput(MediaFile("attached.mkv"), "-dump_attachment:1 copy.txt");
  EXPECT_EQ(Read("copy.txt"), "attached notes\n");
  // The wav is the task's second input, hence #1:0 in the warning, and without extradata no file
  // is written.
  task->OpenInput(MediaFile("audio.wav"), "-dump_attachment:a pcm.bin");
  EXPECT_FALSE(std::filesystem::exists("pcm.bin"));
  EXPECT_TRUE(Logged(llWarning, "No extradata to dump in stream #1:0."));
}

TEST_F(DumpAttachmentTest, TagCannotLeadOutOfTheFolder) {
  // The tag points elsewhere, yet the dump lands as escaped.txt in the work folder, and nothing
  // appears in dir_ itself.
  task->OpenInput(MediaFile("attached_escape.mkv"), "-dump_attachment:t \"\"");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "escaped.txt"));
  EXPECT_EQ(Read("escaped.txt"), "attached notes\n");
}

TEST_F(OpenInputTest, OverwriteCheck) {
  TempDir dir;
  const std::string existing = dir.file("there.txt");
  std::ofstream(existing) << "x";
  struct Case {
    std::string name;
    bool allowed;
  };
  // Names with a protocol other than file are not checked, while a file: prefix is stripped and
  // the rest checked.
  const Case cases[] = {
      {existing, false},
      {"file:" + existing, false},
      {dir.file("absent.txt"), true},
      {"tcp://localhost:1", true},
      {"x:" + existing, true},  // one letter is a drive, not a protocol: checked, not found
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(task->CheckOverwrite(c.name), c.allowed);
  }
  // This is the message of the last refused case, which keeps the name as given, prefix included.
  EXPECT_EQ(task->LastErrMsg(), "File \"file:" + existing + "\" already exists. Ignore.");
  // With -y the existing file is allowed, and with -n also set the check throws instead of
  // returning.
  task->Ffile_overwrite = 1;
  EXPECT_TRUE(task->CheckOverwrite(existing));
  task->Fno_file_overwrite = 1;
  EXPECT_THROW(task->CheckOverwrite(existing), FFmpegException);
  EXPECT_EQ(task->LastErrMsg(), "Error, both -y and -n supplied.");
}

}  // namespace
}  // namespace kino::test
