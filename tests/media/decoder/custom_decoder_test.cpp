/*
 * Checks the file-level side of TCustomDecoder through TFFDecoder. This covers opening with an
 * optional forced format and options, stream and programme counts, and per-stream information
 * records. It also covers the messages left in LastErrMsg and the log, and the closed state that
 * ExpectClosed describes. Further tests cover the before-find-stream-info event and its thread,
 * contexts attached from outside without ownership, unloading the libraries, and a read timeout on
 * a stalled network input. The fixture loads the media libraries before each test, because
 * LoadFile throws EComponentError without them.
 */
#include "media/decoder/custom_decoder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <fstream>
#include <iterator>
#include <thread>

#include "media/decoder/codec_name.h"
#include "media/decoder/ff_decoder.h"
#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "media/support/loader.h"
#include "media/support/main_thread.h"
#include "tests/common/test_env.h"
#include "tests/media/decoder/decoder_test_env.h"

namespace kino {
namespace {

class CustomDecoder : public ::testing::Test {
 protected:
  void SetUp() override { test::LoadMediaLibraries(); }

  // The closed state: a null handle, and -1 for the size and for every count and first index. This
  // holds both before any open and after a failed one.
  void ExpectClosed(const TCustomDecoder& d) {
    EXPECT_EQ(d.FileHandle(), nullptr);
    EXPECT_EQ(d.FileSize(), -1);
    for (int count : {d.StreamCount(), d.ProgramCount(), d.AudioStreamCount(), d.VideoStreamCount(),
                      d.SubtitleStreamCount(), d.FirstAudioStreamIndex(), d.FirstVideoStreamIndex(),
                      d.FirstSubtitleStreamIndex()})
      EXPECT_EQ(count, -1);
    // An empty forced format means none was forced.
    EXPECT_EQ(d.ForceFormat(), "");
  }
};

// A look at a named pipe would wait for a writer (no stop can end that wait) and take what it
// reads away from the conversion: it is refused at once.
TEST_F(CustomDecoder, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
  test::TempDir dir;
  const std::string pipe = dir.file("pipe.mp4");
  // The fifo has no writer, so an ordinary open of its read end would block.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Opens on another thread so a block shows up as a timeout instead of a hung test.
  auto look = std::async(std::launch::async, [&] {
    TFFDecoder d;
    const bool opened = d.LoadFile(pipe);
    return std::make_pair(opened, d.LastErrMsg());
  });
  if (look.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Let the stuck open go: a writer that comes and leaves at once.
    const int writer = ::open(pipe.c_str(), O_WRONLY);
    if (writer >= 0) ::close(writer);
    look.wait();
    FAIL() << "the look waited for a writer";
  }
  const auto [opened, message] = look.get();
  EXPECT_FALSE(opened);
  EXPECT_NE(message.find("a named pipe"), std::string::npos) << message;
}

TEST_F(CustomDecoder, CountsAfterOpenAndClose) {
  TFFDecoder d;
  ExpectClosed(d);
  ASSERT_TRUE(d.LoadFile(test::MediaFile("multi.mkv"))) << d.LastErrMsg();
  // Stream layout of multi.mkv: 0 and 1 are video, 2 and 3 are audio, and 4 is a subtitle.
  EXPECT_EQ(d.StreamCount(), 5);
  EXPECT_EQ(d.ProgramCount(), 0);
  EXPECT_EQ(d.VideoStreamCount(), 2);
  EXPECT_EQ(d.AudioStreamCount(), 2);
  EXPECT_EQ(d.SubtitleStreamCount(), 1);
  EXPECT_EQ(d.FirstVideoStreamIndex(), 0);
  EXPECT_EQ(d.FirstAudioStreamIndex(), 2);
  EXPECT_EQ(d.FirstSubtitleStreamIndex(), 4);
  // FileSize matches the size on disk.
  EXPECT_EQ(d.FileSize(), static_cast<std::int64_t>(std::filesystem::file_size(test::MediaFile("multi.mkv"))));
  EXPECT_EQ(d.FileName(), test::MediaFile("multi.mkv"));
  EXPECT_EQ(d.FormatName(), "matroska,webm");
  EXPECT_EQ(d.FormatLongName(), "Matroska / WebM");
  d.CloseFile();
  ExpectClosed(d);
}

TEST_F(CustomDecoder, ProgramsAndDataStreamsInCounts) {
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("programs.ts")));
  EXPECT_EQ(d.ProgramCount(), 1);
  EXPECT_EQ(d.VideoStreamCount(), 2);
  // A programme record lists its stream indexes and its metadata pairs.
  const TAVProgram program = d.Programs(0);
  EXPECT_EQ(program.id, 1);
  EXPECT_EQ(program.stream_index, (std::vector<unsigned>{0, 1}));
  EXPECT_EQ(program.nb_stream_indexes, 2u);
  ASSERT_FALSE(program.metadata.empty());
  EXPECT_EQ(program.metadata[0], (std::pair<std::string, std::string>{"service_name", "First"}));
  // A DVD programme stream carries a data stream that no type count includes.
  const std::filesystem::path sample =
      test::SharedMediaDir() / "v08_mpeg-ps-dvd_mpeg2-mp2_720x576-anamorphic-16x9_navpackets.mpg";
  KINO_REQUIRE_SHARED_MEDIA(sample);
  TFFDecoder dvd;
  ASSERT_TRUE(dvd.LoadFile(sample.string()));
  // Of the 3 streams only 2 are typed, and the untyped one at index 0 pushes the first video to
  // index 1.
  EXPECT_EQ(dvd.StreamCount(), 3);
  EXPECT_EQ(dvd.VideoStreamCount() + dvd.AudioStreamCount() + dvd.SubtitleStreamCount(), 2);
  EXPECT_EQ(dvd.FirstVideoStreamIndex(), 1);
}

TEST_F(CustomDecoder, VideoStreamInfo) {
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("tags.mkv")));
  // Any negative index selects the first video stream.
  const TVideoStreamInfo v = d.VideoStreamInfos(-5);  // negative: the first video stream
  EXPECT_EQ(v.Language, "eng");
  EXPECT_EQ(v.CodecName, "mpeg4(MPEG-4 part 2)");
  EXPECT_EQ(v.Width, 160);
  EXPECT_EQ(v.Height, 120);
  EXPECT_EQ(v.StartTime, 0);
  EXPECT_EQ(v.StartTimeScaled, 0);
  // An unknown duration stays AV_NOPTS_VALUE, while its scaled form is -1.
  EXPECT_EQ(v.Duration, AV_NOPTS_VALUE);
  EXPECT_EQ(v.DurationScaled, -1);
  // The container's ratio wins over the codec's.
  EXPECT_EQ(v.SAR.num, 4);
  EXPECT_EQ(v.SAR.den, 3);
  // DAR = SAR × width / height = 4/3 × 160/120 = 640/360 = 16/9.
  EXPECT_EQ(v.DAR.num, 16);
  EXPECT_EQ(v.DAR.den, 9);
  EXPECT_FLOAT_EQ(v.SampleAspectRatio, 4.0f / 3);
  EXPECT_FLOAT_EQ(v.DisplayAspectRatio, 16.0f / 9);
  EXPECT_EQ(v.PixFmt, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(v.FrameRate.num, 25);
  EXPECT_EQ(v.FrameRate.den, 1);

  TFFDecoder ts;
  ASSERT_TRUE(ts.LoadFile(test::MediaFile("programs.ts")));
  const TVideoStreamInfo ntsc = ts.VideoStreamInfos(0);
  EXPECT_EQ(ntsc.FrameRate.num, 30000);
  EXPECT_EQ(ntsc.FrameRate.den, 1001);
  EXPECT_EQ(ntsc.StartTime, 129600);
  // 129600 ticks at 1/90000 s is 1.44 s, or 1440000 µs. The scaled fields are in microseconds.
  EXPECT_EQ(ntsc.StartTimeScaled, 1440000);
  EXPECT_EQ(ntsc.DurationScaled, av::av_rescale_q(ntsc.Duration, {1, 90000}, {1, 1000000}));
  EXPECT_EQ(ts.VideoStreamInfos(2).FrameRate.num, 25);
}

TEST_F(CustomDecoder, VideoStreamWithoutAverageRateOrAspect) {
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("one_frame.ts")));
  const TVideoStreamInfo v = d.VideoStreamInfos(-1);
  // The stream has no average frame rate.
  EXPECT_EQ(v.FrameRate.num, 25) << "the real base rate stands in";
  EXPECT_EQ(v.FrameRate.den, 1);
  EXPECT_EQ(v.StartTime, AV_NOPTS_VALUE);
  EXPECT_EQ(v.StartTimeScaled, -1);
  // A stream with an unknown aspect ratio (0/1) has no display ratio.
  AVStream* st = d.FileHandle()->streams[0];
  // Clears the aspect ratio in both the container and the codec parameters, so neither can supply
  // one.
  st->sample_aspect_ratio = {0, 1};
  st->codecpar->sample_aspect_ratio = {0, 1};
  const TVideoStreamInfo unknown = d.VideoStreamInfos(0);
  EXPECT_EQ(unknown.SampleAspectRatio, 0.0f);
  EXPECT_EQ(unknown.DisplayAspectRatio, -1.0f);
  EXPECT_EQ(unknown.DAR.num, 0);
  EXPECT_EQ(unknown.DAR.den, 1);
}

TEST_F(CustomDecoder, ZeroTimeBaseDenominatorIsRepaired) {
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("tags.mkv")));
  AVStream* st = d.FileHandle()->streams[0];
  // A zero denominator is written back into the stream as the numerator. For {1000, 1000}, 5 ticks
  // are 5 s, or 5000000 µs.
  st->time_base = {1000, 0};
  st->start_time = 5;
  EXPECT_EQ(d.VideoStreamInfos(0).StartTimeScaled, 5000000);  // 1000/1000 = 1 s per tick
  EXPECT_EQ(st->time_base.den, 1000);
  // With a zero numerator as well, the denominator becomes 1.
  st->time_base = {0, 0};
  d.VideoStreamInfos(0);
  EXPECT_EQ(st->time_base.den, 1);
}

TEST_F(CustomDecoder, AudioAndSubtitleStreamInfo) {
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("multi.mkv")));
  const TAudioStreamInfo a = d.AudioStreamInfos(3);
  EXPECT_EQ(a.Channels, 6);
  EXPECT_EQ(a.SampleRate, 48000);
  EXPECT_EQ(a.SampleFormat, AV_SAMPLE_FMT_FLTP);
  EXPECT_EQ(a.CodecName, "aac(AAC (Advanced Audio Coding))");
  // 2 ticks giving 2000 µs means a time base of 1/1000.
  EXPECT_EQ(a.StartTime, 2);
  EXPECT_EQ(a.StartTimeScaled, 2000);
  // The first audio stream is stream 2, which is stereo at 44100 Hz.
  EXPECT_EQ(d.FirstAudioStreamInfo().SampleRate, 44100);
  const TSubtitleStreamInfo s = d.FirstSubtitleStreamInfo();
  EXPECT_EQ(s.CodecName, "srt(SubRip subtitle)");
  EXPECT_EQ(d.AudioStreamInfos(-1).Channels, 2);
}

TEST_F(CustomDecoder, FileStreamInfo) {
  TFFDecoder d;
  test::LogCapture log;
  // Without a file, every field keeps its default, and a warning is logged once.
  const TFileStreamInfo none = d.FileStreamInfo();
  EXPECT_EQ(none.StartTime, AV_NOPTS_VALUE);
  EXPECT_EQ(none.Duration, -1);
  EXPECT_EQ(none.BitRate, -1);
  EXPECT_EQ(none.Year, -1);
  EXPECT_EQ(none.Track, -1);
  EXPECT_EQ(d.LastErrMsg(), "file not loaded.");
  EXPECT_EQ(log.Count(llWarning, "file not loaded."), 1);

  ASSERT_TRUE(d.LoadFile(test::MediaFile("tags.mkv")));
  const TFileStreamInfo tags = d.FileStreamInfo();
  EXPECT_EQ(tags.Title, "Tagged");
  EXPECT_EQ(tags.Comment, "a\r\nb");
  // Tags missing from a loaded file give 0 or an empty string, whereas an unloaded decoder gives
  // -1.
  EXPECT_EQ(tags.Year, 0);
  EXPECT_EQ(tags.Track, 0);
  EXPECT_EQ(tags.Author, "");
  EXPECT_EQ(tags.StartTime, 0);
  EXPECT_EQ(tags.Duration, 1000000);
  EXPECT_EQ(tags.BitRate / 1000, 1113);

  // Loading over an open decoder replaces its file.
  ASSERT_TRUE(d.LoadFile(test::MediaFile("one_frame.ts")));
  EXPECT_EQ(d.FileStreamInfo().Duration, -1);
}

TEST_F(CustomDecoder, YearAndTrackTags) {
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("tags.mkv")));
  AVDictionary*& metadata = d.FileHandle()->metadata;
  // Tags are read from the live metadata on each call, so tags set after the open count.
  av::av_dict_set(&metadata, "year", "1999", 0);
  av::av_dict_set(&metadata, "track", "3/12", 0);
  av::av_dict_set(&metadata, "author", "Someone", 0);
  const TFileStreamInfo info = d.FileStreamInfo();
  EXPECT_EQ(info.Year, 1999);
  // "3/12" is not a plain number, so Track stays 0.
  EXPECT_EQ(info.Track, 0) << "not a number as a whole";
  EXPECT_EQ(info.Author, "Someone");
}

TEST_F(CustomDecoder, InformationRequestsOutOfRange) {
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("audio.wav")));
  test::LogCapture log;
  const struct {
    std::function<void()> call;
    const char* message;
  } table[] = {
      {[&] { EXPECT_EQ(d.VideoStreamInfos(-1).Width, -1); }, "no video stream."},
      {[&] { EXPECT_EQ(d.SubtitleStreamInfos(-1).CodecName, ""); }, "no subtitle stream."},
      {[&] { EXPECT_EQ(d.AudioStreamInfos(7).Channels, -1); }, "stream index #7 is invalid."},
      {[&] { EXPECT_EQ(d.VideoStreamInfos(0).Height, -1); }, "stream #0 is not video stream."},
      {[&] { d.SubtitleStreamInfos(0); }, "stream #0 is not subtitle stream."},
      {[&] { EXPECT_EQ(d.Programs(0).id, -1); }, "no program found."},
      {[&] { EXPECT_FALSE(d.IsAudioStream(-1)); }, "stream index #-1 is invalid."},
      {[&] { EXPECT_FALSE(d.IsVideoStream(1)); }, "stream index #1 is invalid."},
  };
  // Each call must leave its message in LastErrMsg and log it at error level once. All the
  // messages differ, so every count is 1.
  for (const auto& row : table) {
    row.call();
    EXPECT_EQ(d.LastErrMsg(), row.message);
    EXPECT_EQ(log.Count(llError, row.message), 1) << row.message;
  }
  EXPECT_TRUE(d.IsAudioStream(0));
  EXPECT_FALSE(d.IsVideoStream(0));
  EXPECT_FALSE(d.IsSubtitleStream(0));

  TFFDecoder ts;
  ASSERT_TRUE(ts.LoadFile(test::MediaFile("programs.ts")));
  EXPECT_EQ(ts.Programs(1).id, -1);
  EXPECT_EQ(ts.LastErrMsg(), "program index #1 is invalid.");
  // A negative index returns a record with no stream indexes, and flags and discard at their
  // defaults.
  const TAVProgram empty = ts.Programs(-1);
  EXPECT_EQ(empty.flags, -1);
  EXPECT_EQ(empty.discard, -16);
  EXPECT_EQ(empty.nb_stream_indexes, 0u);
  // Stream 0 of programs.ts is video.
  EXPECT_EQ(ts.AudioStreamInfos(0).Channels, -1);
  EXPECT_EQ(ts.LastErrMsg(), "stream #0 is not audio stream.");

  TFFDecoder closed;
  // Without a file, every request fails with the same message.
  EXPECT_FALSE(closed.IsVideoStream(0));
  EXPECT_EQ(closed.LastErrMsg(), "file not loaded.");
  EXPECT_EQ(closed.Programs(0).id, -1);
  EXPECT_EQ(closed.LastErrMsg(), "file not loaded.");
}

TEST_F(CustomDecoder, CodecNameRule) {
  AVCodecParameters* par = av::avcodec_parameters_alloc();
  par->codec_id = AV_CODEC_ID_H264;
  // A known codec is written as "name(long name)".
  EXPECT_EQ(CodecNameText(par), "h264(H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)");
  par->codec_id = AV_CODEC_ID_MPEG2TS;
  EXPECT_EQ(CodecNameText(par), "mpeg2ts");
  par->codec_id = AV_CODEC_ID_NONE;
  par->codec_tag = MKTAG('a', 'b', 'c', 'd');
  // With no codec id, a printable tag is shown as four characters and its hex value. MKTAG puts
  // 'a' in the low byte, which gives 0x64636261.
  EXPECT_EQ(CodecNameText(par), "abcd / 0x64636261");
  par->codec_tag = 0x1b;
  // A tag that is not printable is shown as hex only, with four digits.
  EXPECT_EQ(CodecNameText(par), "0x001b");
  av::avcodec_parameters_free(&par);
}

TEST_F(CustomDecoder, OpenFailuresLeaveTheDecoderClosed) {
  test::TempDir dir;
  const std::string empty = dir.file("empty.mp4");
  std::ofstream(empty).flush();
  const std::string text = dir.file("notes.avi");
  std::ofstream(text) << "These are not pictures, only words about them.\n";
  const std::string missing = dir.file("missing.mkv");
  const struct {
    std::string file;
    std::string message;
  } table[] = {
      {missing, missing + ": No such file or directory"},
      {empty, empty + ": Invalid data found when processing input"},
      {text, text + ": Invalid data found when processing input"},
  };
  test::LogCapture log;
  for (const auto& row : table) {
    TFFDecoder d;
    // Each failed open follows a good one, so the failure must also close the earlier file.
    ASSERT_TRUE(d.LoadFile(test::MediaFile("audio.wav")));
    EXPECT_FALSE(d.LoadFile(row.file));
    // The message is the path, then ": ", then the library's error text.
    EXPECT_EQ(d.LastErrMsg(), row.message);
    ExpectClosed(d);
  }
  // Open failures are returned but not logged, whereas the unknown-format error below is logged.
  EXPECT_EQ(log.CountContaining(dir.path().string()), 0) << "open failures are not logged";

  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("audio.wav"), "wav"));
  EXPECT_EQ(d.ForceFormat(), "wav");
  // An unknown forced format fails and leaves the decoder closed.
  EXPECT_FALSE(d.LoadFile(test::MediaFile("audio.wav"), "nosuchformat"));
  EXPECT_EQ(d.LastErrMsg(), "Unknown input format: nosuchformat");
  EXPECT_EQ(log.Count(llError, "Unknown input format: nosuchformat"), 1);
  ExpectClosed(d);
  ASSERT_TRUE(d.LoadFile(test::MediaFile("audio.wav")));
  // An open without a format clears the earlier forced one.
  EXPECT_EQ(d.ForceFormat(), "");
}

TEST_F(CustomDecoder, TruncatedFilesOpenOrFailCleanly) {
  test::TempDir dir;
  for (const char* name : {"h264_aac.mp4", "multi.mkv", "programs.ts", "audio.flac"}) {
    const std::string source = test::MediaFile(name);
    for (double part : {0.01, 0.5}) {
      const std::string cut = dir.file(std::string("cut_") + name);
      std::filesystem::copy_file(source, cut, std::filesystem::copy_options::overwrite_existing);
      // Cuts each file to 1% and to 50% of its size. Either the open fails with a message, or the
      // information text and decoding must run to the end. The picture count is only reported.
      std::filesystem::resize_file(cut, static_cast<std::uintmax_t>(std::filesystem::file_size(source) * part));
      TFFDecoder d;
      if (!d.LoadFile(cut)) {
        EXPECT_FALSE(d.LastErrMsg().empty());
        continue;
      }
      d.FileInfoText();
      int pictures = 0;
      while (d.VideoStreamCount() > 0 && d.Decode(-1)) ++pictures;
      while (d.AudioStreamCount() > 0 && d.DecodeAudio(-1)) {
      }
      SUCCEED() << name << " " << part << ": " << pictures;
    }
  }
}

TEST_F(CustomDecoder, OptionsApplyToOneOpen) {
  test::LogCapture log;
  TFFDecoder d;
  // An empty option string is accepted.
  EXPECT_TRUE(d.DefaultOptions(""));
  // "ignore_length" belongs to the wav reader: a Matroska open leaves it unused.
  const std::string options = "-probesize 5000000 -nosuchthing 1 stray -ignore_length 1";
  // The whole parse reports false, yet the valid options are still kept for the next open.
  EXPECT_FALSE(d.DefaultOptions(options)) << "no library knows nosuchthing";
  EXPECT_EQ(log.Count(llInfo, "ParseOptions: " + options), 1);
  EXPECT_EQ(log.CountContaining("Invalid option found while parsing options, ignore"), 1);
  ASSERT_TRUE(d.LoadFile(test::MediaFile("tags.mkv")));
  // Options the opened format does not use are reported at error level.
  EXPECT_EQ(log.Count(llError, "Option ignore_length not found, ignored."), 1);
  EXPECT_EQ(log.CountContaining("probesize"), 1) << "taken by the opener";
  // The options apply to one open only, so a second open logs nothing new.
  ASSERT_TRUE(d.LoadFile(test::MediaFile("tags.mkv")));
  EXPECT_EQ(log.Count(llError, "Option ignore_length not found, ignored."), 1) << "used up";
  EXPECT_TRUE(d.opt_default("ignore_length", "1"));
  ASSERT_TRUE(d.LoadFile(test::MediaFile("audio.wav")));
  // The wav reader uses ignore_length, so the count stays 1.
  EXPECT_EQ(log.CountContaining("ignore_length not found"), 1);
}

TEST_F(CustomDecoder, ScalerFlagsReachThePictureConverter) {
  TFFDecoder d;
  // The scaler starts as bicubic, and the sws_flags option reaches the converter at the next open.
  EXPECT_EQ(d.FormatConverter().sws_flags(), SWS_BICUBIC);
  EXPECT_TRUE(d.opt_default("sws_flags", "bilinear"));
  ASSERT_TRUE(d.LoadFile(test::MediaFile("h264_aac.mp4")));
  EXPECT_EQ(d.FormatConverter().sws_flags(), SWS_BILINEAR);
}

TEST_F(CustomDecoder, OptionsNeedTheLibraries) {
  TFFDecoder d;
  test::LogCapture log;
  // Without the encoder libraries, setting an option fails, and LoadFile throws instead of
  // returning false.
  FFLoader().Unload(kEncoderLibraries);
  EXPECT_FALSE(d.opt_default("probesize", "32"));
  EXPECT_EQ(d.LastErrMsg(), "FFmpeg libraries not loaded.");
  EXPECT_THROW(d.LoadFile(test::MediaFile("audio.wav")), EComponentError);
  test::LoadMediaLibraries();
  // Only the failed opt_default logs the message.
  EXPECT_EQ(log.Count(llError, "FFmpeg libraries not loaded."), 1);
  EXPECT_TRUE(d.LoadFile(test::MediaFile("audio.wav")));
}

TEST_F(CustomDecoder, UnloadingReleasesTheFileFirst) {
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("h264_aac.mp4")));
  ASSERT_TRUE(d.Decode(-1));
  ASSERT_TRUE(d.DecodeAudio(-1));
  TBitmap bitmap;
  d.SetBitmapBitsPixel(15);
  ASSERT_TRUE(d.CopyToBitmap(bitmap));
  // UnloadAVLib closes the open file first. Afterwards BitmapBitsPixel reads 16, while the
  // converter keeps the 15-bit format.
  d.UnloadAVLib();
  EXPECT_FALSE(d.AVLibLoaded());
  EXPECT_EQ(d.FileHandle(), nullptr);
  EXPECT_EQ(d.BitmapBitsPixel(), 16);
  EXPECT_EQ(d.FormatConverter().BMPPixFmt(), pf15bit);
  ASSERT_TRUE(d.LoadAVLib(""));
  ASSERT_TRUE(d.LoadFile(test::MediaFile("h264_aac.mp4")));
  ASSERT_TRUE(d.Decode(-1));
  // Restores the libraries the fixture loaded, for the tests that follow.
  test::LoadMediaLibraries();
}

TEST_F(CustomDecoder, BeforeFindStreamInfoEvent) {
  for (bool mainThread : {true, false}) {
    TFFDecoder d;
    d.SetTriggerEventInMainThread(mainThread);
    int calls = 0;
    d.SetOnBeforeFindStreamInfo([&](TObject* sender, AVFormatContext* ctx) {
      ++calls;
      EXPECT_EQ(sender, &d);
      EXPECT_NE(ctx, nullptr);
      // The test runs on the main thread, so the event runs there under either setting, once per
      // open and with the nonblocking flag set.
      EXPECT_TRUE(IsMainThread());
      EXPECT_EQ(ctx->flags & AVFMT_FLAG_NONBLOCK, AVFMT_FLAG_NONBLOCK);
    });
    ASSERT_TRUE(d.LoadFile(test::MediaFile("audio.wav")));
    EXPECT_EQ(calls, 1);
  }
  // From another thread the event waits for the main thread to run it.
  TFFDecoder d;
  bool ranInMain = false;
  d.SetOnBeforeFindStreamInfo([&](TObject*, AVFormatContext*) { ranInMain = IsMainThread(); });
  std::atomic<bool> opened = false;
  std::thread worker([&] { opened = d.LoadFile(test::MediaFile("audio.wav")); });
  while (!opened && !ranInMain) ProcessPendingCalls();
  worker.join();
  EXPECT_TRUE(opened);
  EXPECT_TRUE(ranInMain);
}

TEST_F(CustomDecoder, AttachedContextIsNotOwned) {
  AVFormatContext* ctx = nullptr;
  ASSERT_GE(av::avformat_open_input(&ctx, test::MediaFile("h264_aac.mp4").c_str(), nullptr, nullptr), 0);
  ASSERT_GE(av::avformat_find_stream_info(ctx, nullptr), 0);
  {
    test::LogCapture log;
    TFFDecoder d;
    // SetFileHandle attaches a context that this code opened itself.
    d.SetFileHandle(ctx);
    EXPECT_EQ(d.FileHandle(), ctx);
    EXPECT_EQ(d.StreamCount(), 2);
    EXPECT_EQ(d.FirstAudioStreamIndex(), 1);
    EXPECT_EQ(d.VideoStreamInfos(-1).Width, 320);
    const std::string text = "file cannot be seeked, handle is readonly.";
    EXPECT_THROW(d.Seek(0, 0), EComponentError);
    EXPECT_THROW(d.Decode(-1), EComponentError);
    EXPECT_THROW(d.DecodeAudio(-1), EComponentError);
    EXPECT_THROW(d.DecodePreviousFrame(-1), EComponentError);
    EXPECT_THROW(d.Decode(dtBoth), EComponentError);
    // The attached handle is read-only. Seeking and each of the four decode calls throw, and each
    // logs a warning, which makes 5.
    EXPECT_EQ(log.Count(llWarning, text), 5);
    EXPECT_EQ(d.LastErrMsg(), text);
    d.CloseFile();
    EXPECT_EQ(d.FileHandle(), nullptr);
    // Attaches the context again, so the decoder is destroyed while it holds it.
    d.SetFileHandle(ctx);
  }  // destroying the decoder leaves the context open
  // The context still works after the decoder is gone, and the test closes it itself.
  EXPECT_EQ(ctx->nb_streams, 2u);
  av::avformat_close_input(&ctx);
}

TEST_F(CustomDecoder, ReadTimeoutInterruptsAStalledInput) {
  test::LogCapture log;
  {
    // The server stalls for 1500 ms, much longer than the 200 ms timeout, so the open is
    // interrupted and the decoder stays closed.
    test::SlowServer server(test::MediaFile("audio.wav"), std::chrono::milliseconds(1500));
    TFFDecoder d;
    d.SetReadTimeout(200);
    EXPECT_FALSE(d.LoadFile(server.url()));
    EXPECT_EQ(d.LastErrMsg(), server.url() + ": Immediate exit requested");
    EXPECT_EQ(log.Count(llInfo, "connecting/reading timeout"), 1);
    ExpectClosed(d);
  }
  test::SlowServer server(test::MediaFile("audio.wav"), std::chrono::milliseconds(400));
  TFFDecoder d;
  d.SetReadTimeout(0);  // never interrupted
  EXPECT_TRUE(d.LoadFile(server.url())) << d.LastErrMsg();
  // The count stays 1 because only the first open timed out.
  EXPECT_EQ(d.FileSize(), 0) << "a stream has no size";
  EXPECT_EQ(log.Count(llInfo, "connecting/reading timeout"), 1);
}

}  // namespace
}  // namespace kino
