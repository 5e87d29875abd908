// Output streams: encoder choice, the settings that reach the encoder context, -bsf chains,
// matrices and rate-control overrides, passes, channel maps, and the fatal texts.
#include <gtest/gtest.h>

#include "media/support/entry_tables.h"
#include "tests/media/options/stream_task.h"

namespace kino::test {
namespace {

// Each test starts a StreamTask with one input, h264_aac.mp4, whose first stream is video and
// second is audio, then adds outputs to it.
class OutputStreamTest : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    task = std::make_unique<StreamTask>();
    task->AddInput(MediaFile("h264_aac.mp4"));
  }
  // The task is released while the log capture is still in place.
  void TearDown() override {
    task.reset();
    LogCapture::TearDown();
  }
  // A stream of that type from the input's stream of that type (0 video, 1 audio).
  // Opens an output mapping the input's stream of that type; its stream.
  TOutputStream* Create(const std::string& options, AVMediaType type = AVMEDIA_TYPE_VIDEO,
                        const std::string& file = "out.mp4") {
    // The -map goes after the caller's options so both belong to the same output file. Create
    // returns the task's last output stream, the one this mapping made.
    const std::string map = type == AVMEDIA_TYPE_AUDIO ? " -map 0:a" : " -map 0:v";
    EXPECT_GE(task->AddOutput(file, options + map), 0) << task->LastErrMsg();
    return task->Foutput_streams.back().get();
  }
  // What creating the stream raises, on a fresh task.
  std::string Raised(const std::string& options, AVMediaType type = AVMEDIA_TYPE_VIDEO) {
    // A fresh task makes stream and file indexes in the error text start at zero, as in "#0:0".
    task = std::make_unique<StreamTask>();
    task->AddInput(MediaFile("h264_aac.mp4"));
    const std::string text = RaisedBy([&] { Create(options, type); });
    // The raised text must also be the task's last error message.
    EXPECT_EQ(task->LastErrMsg(), text);
    return text;
  }
  static std::string Opt(const TOutputStream* ost, const char* key) {
    const AVDictionaryEntry* e = av::av_dict_get(ost->opts.get(), key, nullptr, 0);
    return e ? e->value : "<none>";
  }
  std::unique_ptr<StreamTask> task;
};

// With no -c the container picks the encoder: libx264 for mp4 video, mpeg4 for avi. A copy stream
// has no encoder and codec id none, and "-c:a copy" leaves a video stream alone. When -c:v and
// -c:v:0 both match stream 0, libx264 is used.
TEST_F(OutputStreamTest, EncoderChoice) {
  struct Case {
    const char* options;
    const char* file;
    AVMediaType type;
    const char* encoder;  // null: none
    AVCodecID id;
    int copy;
  } cases[] = {
      {"", "out.mp4", AVMEDIA_TYPE_VIDEO, "libx264", AV_CODEC_ID_H264, 0},
      {"", "out.mp4", AVMEDIA_TYPE_AUDIO, "aac", AV_CODEC_ID_AAC, 0},
      {"", "out.avi", AVMEDIA_TYPE_VIDEO, "mpeg4", AV_CODEC_ID_MPEG4, 0},
      {"-c copy", "out.mp4", AVMEDIA_TYPE_VIDEO, nullptr, AV_CODEC_ID_NONE, 1},
      {"-c:a copy", "out.mp4", AVMEDIA_TYPE_AUDIO, nullptr, AV_CODEC_ID_NONE, 1},
      {"-c:a copy", "out.mp4", AVMEDIA_TYPE_VIDEO, "libx264", AV_CODEC_ID_H264, 0},
      {"-vcodec mpeg2video", "out.mkv", AVMEDIA_TYPE_VIDEO, "mpeg2video", AV_CODEC_ID_MPEG2VIDEO,
       0},
      {"-c:v mpeg4 -c:v:0 libx264", "out.mkv", AVMEDIA_TYPE_VIDEO, "libx264", AV_CODEC_ID_H264, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options + std::string(" ") + c.file);
    TOutputStream* ost = Create(c.options, c.type, c.file);
    EXPECT_EQ(ost->enc ? ost->enc->name : "<none>", std::string(c.encoder ? c.encoder : "<none>"));
    EXPECT_EQ(ost->st->codecpar->codec_id, c.id);
    EXPECT_EQ(ost->enc_ctx->codec_id, c.id);
    EXPECT_EQ(ost->enc_ctx->codec_type, c.type);
    EXPECT_EQ(ost->stream_copy, c.copy);
    EXPECT_EQ(ost->is_filter_codec_opts, 1);
    EXPECT_EQ(ost->is_avcodec_get_context_defaults, 1);
  }
}

// Input streams start discarded. Mapping one clears its flag, resets its AVStream discard to
// AVDISCARD_DEFAULT and makes it the sync input, while the unmapped audio stays discarded. A
// stream made with source -1 has no sync input and takes the next index.
TEST_F(OutputStreamTest, SourceStreamIsEnabledAndFollowed) {
  StreamTask& t = *task;
  ASSERT_EQ(t.Finput_streams[0]->discard, 1);
  TOutputStream* ost = Create("-c:v mpeg4");
  EXPECT_EQ(ost->source_index, 0);
  EXPECT_EQ(ost->sync_ist, t.Finput_streams[0].get());
  EXPECT_EQ(t.Finput_streams[0]->discard, 0);
  EXPECT_EQ(t.Finput_streams[0]->st->discard, AVDISCARD_DEFAULT);
  EXPECT_EQ(t.Finput_streams[1]->discard, 1);
  EXPECT_EQ(ost->file_index, 0);
  EXPECT_EQ(ost->index, 0);
  EXPECT_EQ(ost->last_mux_dts, AV_NOPTS_VALUE);
  TOutputStream* none = t.NewStream(AVMEDIA_TYPE_VIDEO, -1);
  EXPECT_EQ(none->source_index, -1);
  EXPECT_EQ(none->sync_ist, nullptr);
  EXPECT_EQ(none->index, 1);
}

// -q:v 2.5 gives 2.5 × 118, the libavcodec lambda scale, = 295, and sets the qscale flag. -pass 3
// sets both pass flags and also writes "+pass1+pass2" into the encoder options. -dc 10 gives 10 −
// 8 = 2, -intra gives a gop size of 0, and mp4 adds the global-header flag. With no -vf the filter
// text is "null".
TEST_F(OutputStreamTest, VideoSettingsReachTheEncoderContext) {
  TOutputStream* ost = Create(
      "-c:v mpeg4 -s 640x480 -pix_fmt yuv420p -q:v 2.5 -tag:v DIVX -aspect 16:9 -r 30000/1001 "
      "-top 1 -force_fps -force_key_frames 0,5 -passlogfile stats -pass 3 -frames:v 50 "
      "-copypriorss 1 -b:v 1M -bits_per_raw_sample 10 -psnr -dc 10 -intra");
  const AVCodecContext* ctx = ost->enc_ctx.get();
  EXPECT_EQ(ctx->width, 640);
  EXPECT_EQ(ctx->height, 480);
  EXPECT_EQ(ctx->pix_fmt, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(ost->keep_pix_fmt, 0);
  EXPECT_EQ(ctx->global_quality, 295);
  EXPECT_EQ(ctx->codec_tag, MKTAG('D', 'I', 'V', 'X'));
  EXPECT_EQ(ost->frame_aspect_ratio.num, 16);
  EXPECT_EQ(ost->frame_aspect_ratio.den, 9);
  EXPECT_EQ(ost->frame_rate.num, 30000);
  EXPECT_EQ(ost->frame_rate.den, 1001);
  EXPECT_EQ(ost->top_field_first, 1);
  EXPECT_EQ(ost->force_fps, 1);
  EXPECT_EQ(ost->forced_keyframes, "0,5");
  EXPECT_EQ(ost->logfile_prefix, "stats");
  const int wanted = AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2 |
                     AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_PSNR;
  EXPECT_EQ(ctx->flags & wanted, wanted);
  EXPECT_EQ(Opt(ost, "flags"), "+pass1+pass2");
  EXPECT_EQ(Opt(ost, "b"), "1M");
  EXPECT_EQ(ost->max_frames, 50);
  EXPECT_EQ(ost->copy_prior_start, 1);
  EXPECT_EQ(ctx->bits_per_raw_sample, 10);
  EXPECT_EQ(ctx->intra_dc_precision, 2);
  EXPECT_EQ(ctx->gop_size, 0);
  EXPECT_EQ(ost->sws_flags, SWS_BICUBIC);
  EXPECT_EQ(ost->avfilter, "null");
}

// Without settings, a video stream keeps unset sizes and formats, an unlimited frame count and -1
// for choices left to later stages. mkv asks for global headers; avi does not.
TEST_F(OutputStreamTest, DefaultsOfAVideoStream) {
  TOutputStream* ost = Create("-c:v mpeg4", AVMEDIA_TYPE_VIDEO, "out.mkv");
  const AVCodecContext* ctx = ost->enc_ctx.get();
  EXPECT_EQ(ctx->flags & (AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2), 0);
  EXPECT_EQ(ctx->flags & AV_CODEC_FLAG_GLOBAL_HEADER, AV_CODEC_FLAG_GLOBAL_HEADER);
  EXPECT_EQ(ctx->pix_fmt, AV_PIX_FMT_NONE);
  EXPECT_EQ(ctx->width, 0);
  EXPECT_EQ(ctx->intra_dc_precision, 0);
  EXPECT_EQ(ost->max_frames, INT64_MAX);
  EXPECT_EQ(ost->copy_prior_start, -1);
  EXPECT_EQ(ost->top_field_first, -1);
  EXPECT_EQ(Opt(ost, "flags"), "<none>");
  EXPECT_TRUE(ost->bitstream_filters.empty());
  EXPECT_EQ(Create("-c:v mpeg4", AVMEDIA_TYPE_VIDEO, "out.avi")->enc_ctx->flags &
                AV_CODEC_FLAG_GLOBAL_HEADER,
            0);
}

// Copy keeps the rate, aspect and -copyinkf, but drops size, pixel format and filter, which only
// encoding uses.
TEST_F(OutputStreamTest, CopiedVideoKeepsRateAndAspectButNotSize) {
  TOutputStream* ost = Create("-c copy -r 50 -aspect 4:3 -s 640x480 -copyinkf -pix_fmt rgb24");
  EXPECT_EQ(ost->stream_copy, 1);
  EXPECT_EQ(ost->frame_rate.num, 50);
  EXPECT_EQ(ost->frame_aspect_ratio.num, 4);
  EXPECT_EQ(ost->copy_initial_nonkeyframes, 1);
  EXPECT_EQ(ost->enc_ctx->width, 0);
  EXPECT_EQ(ost->enc_ctx->pix_fmt, AV_PIX_FMT_NONE);
  EXPECT_TRUE(ost->avfilter.empty());
}

// Tags are read as numbers in any C base: "0x20" is 32, and "040" is octal 32. Shorter text is
// packed with zero bytes. A leading + on -pix_fmt sets keep_pix_fmt, and "+" alone keeps it with
// no format. -q:v 2 gives 2 × 118 = 236.
TEST_F(OutputStreamTest, TagsQualityAndKeptPixelFormats) {
  struct Case {
    const char* options;
    unsigned tag;
    int quality;
    int keep;
    AVPixelFormat format;
  } cases[] = {
      {"-c:v mpeg4 -tag:v 0x20 -q:v 2", 0x20, 236, 0, AV_PIX_FMT_NONE},
      {"-c:v mpeg4 -vtag 040", 32, 0, 0, AV_PIX_FMT_NONE},
      {"-c:v mpeg4 -tag:v xv", MKTAG('x', 'v', 0, 0), 0, 0, AV_PIX_FMT_NONE},
      {"-c:v mpeg4 -q:v 0 -pix_fmt +yuv420p", 0, 0, 1, AV_PIX_FMT_YUV420P},
      {"-c:v mpeg4 -pix_fmt +", 0, 0, 1, AV_PIX_FMT_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    TOutputStream* ost = Create(c.options);
    EXPECT_EQ(ost->enc_ctx->codec_tag, c.tag);
    EXPECT_EQ(ost->enc_ctx->global_quality, c.quality);
    EXPECT_EQ(ost->keep_pix_fmt, c.keep);
    EXPECT_EQ(ost->enc_ctx->pix_fmt, c.format);
  }
  // -q:v 0 gives a quality of 0 but still sets the qscale flag.
  EXPECT_EQ(Create("-c:v mpeg4 -q:v 0")->enc_ctx->flags & AV_CODEC_FLAG_QSCALE,
            AV_CODEC_FLAG_QSCALE);
}

// -ac gives a channel count with unspecified order. A 24-bit PCM encoder asks the resampler for
// 24-bit samples. A copy stream ignores -ac and gets no filter.
TEST_F(OutputStreamTest, AudioSettings) {
  TOutputStream* ost = Create("-c:a ac3 -ac 1 -ar 22050 -sample_fmt fltp -apad pad_len=10",
                              AVMEDIA_TYPE_AUDIO, "out.mkv");
  const AVCodecContext* ctx = ost->enc_ctx.get();
  EXPECT_EQ(ctx->ch_layout.nb_channels, 1);
  EXPECT_EQ(ctx->ch_layout.order, AV_CHANNEL_ORDER_UNSPEC);
  EXPECT_EQ(ctx->sample_rate, 22050);
  EXPECT_EQ(ctx->sample_fmt, AV_SAMPLE_FMT_FLTP);
  EXPECT_EQ(ost->apad, "pad_len=10");
  EXPECT_EQ(ost->avfilter, "anull");
  const TOutputStream* pcm24 = Create("-c:a pcm_s24le", AVMEDIA_TYPE_AUDIO, "out.wav");
  const AVDictionaryEntry* bits =
      av::av_dict_get(pcm24->swr_opts.get(), "output_sample_bits", nullptr, 0);
  ASSERT_NE(bits, nullptr);
  EXPECT_STREQ(bits->value, "24");
  const TOutputStream* copy = Create("-c:a copy -ac 1", AVMEDIA_TYPE_AUDIO);
  EXPECT_EQ(copy->enc_ctx->ch_layout.nb_channels, 0);
  EXPECT_TRUE(copy->avfilter.empty());
}

// Scaler flags and resampler options from the command line end up on the stream.
TEST_F(OutputStreamTest, ScalerAndResamplerOptionsAreCopied) {
  TOutputStream* ost =
      Create("-c:a aac -sws_flags bilinear -dither_method triangular", AVMEDIA_TYPE_AUDIO);
  EXPECT_EQ(ost->sws_flags, SWS_BILINEAR);
  const AVDictionaryEntry* e = av::av_dict_get(ost->swr_opts.get(), "dither_method", nullptr, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->value, "triangular");
}

// A filter given for another media type is ignored, so video keeps "null". -filter and
// -filter_script together are refused. An unreadable script logs its name and raises a general
// failure.
TEST_F(OutputStreamTest, FiltersAndScripts) {
  TempDir dir;
  const std::string script = dir.file("script.txt");
  {
    std::FILE* f = std::fopen(script.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("scale=160:120,hflip", f);
    std::fclose(f);
  }
  EXPECT_EQ(Create("-c:v mpeg4 -vf hflip")->avfilter, "hflip");
  EXPECT_EQ(Create("-c:v mpeg4 -filter_script:v " + script)->avfilter, "scale=160:120,hflip");
  EXPECT_EQ(Create("-c:a aac -af volume=2", AVMEDIA_TYPE_AUDIO)->avfilter, "volume=2");
  EXPECT_EQ(Create("-c:v mpeg4 -filter:a volume=2")->avfilter, "null");
  EXPECT_EQ(Raised("-c:v mpeg4 -filter:v null -filter_script:v " + script),
            "Both -filter and -filter_script set for output stream #0:0.");
  EXPECT_EQ(Raised("-c:v mpeg4 -filter_script:v " + dir.file("missing.txt")),
            "get_ost_filters() failed");
  EXPECT_TRUE(Logged(llError, "Error opening file " + dir.file("missing.txt") + "."));
}

// Each case runs on a fresh task through Raised. Matrix syntax errors name the coefficient where
// parsing stopped. -bsf checks every filter in the chain, including its options.
TEST_F(OutputStreamTest, FatalTexts) {
  struct Case {
    const char* options;
    AVMediaType type;
    const char* text;
  } cases[] = {
      {"-c:v nosuchcodec", AVMEDIA_TYPE_VIDEO, "Unknown encoder \"nosuchcodec\""},
      {"-c:v aac", AVMEDIA_TYPE_VIDEO, "Invalid encoder type \"aac\""},
      {"-c:v mpeg4 -r abc", AVMEDIA_TYPE_VIDEO, "Invalid framerate value: abc"},
      {"-c:v mpeg4 -aspect 0:1", AVMEDIA_TYPE_VIDEO, "Invalid aspect ratio: 0:1"},
      {"-c:v mpeg4 -aspect x", AVMEDIA_TYPE_VIDEO, "Invalid aspect ratio: x"},
      {"-c:v mpeg4 -s huge", AVMEDIA_TYPE_VIDEO, "Invalid frame size: huge."},
      {"-c:v mpeg4 -pix_fmt nosuch", AVMEDIA_TYPE_VIDEO, "Unknown pixel format requested: nosuch."},
      {"-c:v mpeg4 -pix_fmt +nosuch", AVMEDIA_TYPE_VIDEO,
       "Unknown pixel format requested: nosuch."},
      {"-c:v mpeg4 -rc_override 0,100", AVMEDIA_TYPE_VIDEO, "error parsing rc_override"},
      {"-c:v mpeg4 -rc_override 0,100,2/x", AVMEDIA_TYPE_VIDEO, "error parsing rc_override"},
      {"-c:v mpeg4 -intra_matrix 1,2", AVMEDIA_TYPE_VIDEO,
       "Syntax error in matrix \"1,2\" at coeff 1"},
      {"-c:v mpeg4 -inter_matrix abc", AVMEDIA_TYPE_VIDEO,
       "Syntax error in matrix \"abc\" at coeff 0"},
      {"-c:v mpeg4 -bsf:v nosuch", AVMEDIA_TYPE_VIDEO, "Unknown bitstream filter \"nosuch\""},
      {"-c:v mpeg4 -bsf:v null,nosuch=x=1", AVMEDIA_TYPE_VIDEO,
       "Unknown bitstream filter \"nosuch\""},
      {"-c:v mpeg4 -bsf:v dump_extra=nokey=1", AVMEDIA_TYPE_VIDEO,
       "Invalid options for bitstream filter \"dump_extra=nokey=1\""},
      {"-c:v mpeg4 -bsf:v null=x=1", AVMEDIA_TYPE_VIDEO,
       "Invalid options for bitstream filter \"null=x=1\""},
      {"-c:a aac -sample_fmt bogus", AVMEDIA_TYPE_AUDIO, "Invalid sample format \"bogus\""},
      {"-c:a aac -ac -2", AVMEDIA_TYPE_AUDIO, "Invalid number of audio channels: -2"},
      {"-c:v mpeg4 -frames:x 5", AVMEDIA_TYPE_VIDEO,
       "check_stream_specifier: Invalid argument / Invalid data found when processing input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(Raised(c.options, c.type), c.text);
  }
}

// Data streams can only be copied, and an attachment is copied and starts finished. An encoded
// subtitle takes -s and -copyinkf, while a copied one ignores -s. A bad size raises.
TEST_F(OutputStreamTest, DataAttachmentAndSubtitleStreams) {
  task->AddOutput("out.mkv", "-vn -an -c:d copy");
  EXPECT_EQ(
      RaisedBy([&] { task->NewDataStream(task->OutputOptions(), task->OutputContext(), -1); }), "");
  task->AddOutput("out.mkv", "-vn -an");
  EXPECT_EQ(
      RaisedBy([&] { task->NewDataStream(task->OutputOptions(), task->OutputContext(), -1); }),
      "Data stream encoding not supported yet (only streamcopy)");
  TOutputStream* attachment =
      task->NewAttachmentStream(task->OutputOptions(), task->OutputContext(), -1);
  EXPECT_EQ(attachment->stream_copy, 1);
  EXPECT_EQ(attachment->finished, 1);
  task->AddOutput("out.mp4", "-vn -an -c:s mov_text -s 320x240 -copyinkf");
  TOutputStream* sub = task->NewSubtitleStream(task->OutputOptions(), task->OutputContext(), -1);
  EXPECT_EQ(sub->enc ? sub->enc->name : "", std::string("mov_text"));
  EXPECT_EQ(sub->enc_ctx->width, 320);
  EXPECT_EQ(sub->copy_initial_nonkeyframes, 1);
  task->AddOutput("out.mkv", "-vn -an -c:s copy -s 320x240");
  sub = task->NewSubtitleStream(task->OutputOptions(), task->OutputContext(), -1);
  EXPECT_EQ(sub->enc_ctx->width, 0);
  task->AddOutput("out.mp4", "-vn -an -c:s mov_text -s bad");
  EXPECT_EQ(
      RaisedBy([&] { task->NewSubtitleStream(task->OutputOptions(), task->OutputContext(), -1); }),
      "Invalid frame size: bad.");
}

// -streamid index:value sets that output stream's id. The third stream has no entry and keeps 0.
TEST_F(OutputStreamTest, StreamIds) {
  ASSERT_GE(task->AddOutput("out.ts",
                            "-map 0:v -map 0:a -c:v mpeg2video -streamid 0:33 "
                            "-streamid 1:36"),
            0);
  EXPECT_EQ(task->Foutput_streams[0]->st->id, 33);
  EXPECT_EQ(task->Foutput_streams[1]->st->id, 36);
  EXPECT_EQ(task->NewStream(AVMEDIA_TYPE_AUDIO, 1)->st->id, 0);
}

// Plain -frames on an output with only video mapped warns nothing. Adding audio streams warns once
// for the task, not once per stream, and the audio still gets max_frames 100. Per-type -frames
// never warn.
TEST_F(OutputStreamTest, UnspecificFramesWarnOncePerTask) {
  ASSERT_GE(task->AddOutput("out.mkv", "-frames 100 -c:v mpeg4 -c:a aac -map 0:v"), 0);
  EXPECT_FALSE(Logged("Applying unspecific -frames"));
  task->NewStream(AVMEDIA_TYPE_AUDIO, 1);
  task->NewStream(AVMEDIA_TYPE_AUDIO, 1);
  int count = 0;
  for (const auto& line : Lines())
    if (line.text == "Applying unspecific -frames to non video streams, maybe you meant -vframes ?")
      count += line.level == llWarning;
  EXPECT_EQ(count, 1);
  EXPECT_EQ(task->Foutput_streams.back()->max_frames, 100);
  ClearLines();
  task = std::make_unique<StreamTask>();
  task->AddInput(MediaFile("h264_aac.mp4"));
  ASSERT_GE(task->AddOutput("out.mkv", "-frames:a 100 -frames:v 5 -c:a aac -c:v mpeg4"), 0);
  EXPECT_EQ(task->Foutput_streams.size(), 2u);
  EXPECT_FALSE(Logged("Applying unspecific -frames"));
}

// 64 coefficients: first, then first + step, ...
std::string Matrix(int first, int step, int last = -1) {
  std::string text;
  for (int i = 0; i < 64; ++i)
    text += (i ? "," : "") + std::to_string(i == 63 && last >= 0 ? last : first + step * i);
  return text;
}

// Matrix(8, 1) is 8, 9, …, 71, so coefficient i is i + 8.
TEST_F(OutputStreamTest, Matrices) {
  TOutputStream* ost =
      Create("-c:v mpeg2video -intra_matrix " + Matrix(8, 1) + " -inter_matrix " + Matrix(16, 0));
  const AVCodecContext* ctx = ost->enc_ctx.get();
  ASSERT_NE(ctx->intra_matrix, nullptr);
  ASSERT_NE(ctx->inter_matrix, nullptr);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(ctx->intra_matrix[i], i + 8);
    EXPECT_EQ(ctx->inter_matrix[i], 16);
  }
  // Coefficients are divisors written in 8 bits: a 0 would stop the encoder with a division by
  // zero.
  EXPECT_EQ(Raised("-c:v mpeg2video -intra_matrix " + Matrix(0, 1)),
            "Invalid coefficient 0 in matrix \"" + Matrix(0, 1) + "\" at coeff 0");
  // 256 does not fit 8 bits either, so it fails at the last coefficient.
  EXPECT_EQ(Raised("-c:v mpeg2video -inter_matrix " + Matrix(16, 0, 256)),
            "Invalid coefficient 256 in matrix \"" + Matrix(16, 0, 256) + "\" at coeff 63");
}

// Entries are start,end,q, separated by '/'. A positive q is a fixed qscale with factor 1. A
// negative q sets qscale 0 and a factor of −q / 100, so −50 gives 0.5.
TEST_F(OutputStreamTest, RateControlOverrides) {
  TOutputStream* ost = Create("-c:v mpeg4 -rc_override 0,100,2/101,200,-50");
  const AVCodecContext* ctx = ost->enc_ctx.get();
  ASSERT_EQ(ctx->rc_override_count, 2);
  EXPECT_EQ(ctx->rc_override[0].start_frame, 0);
  EXPECT_EQ(ctx->rc_override[0].end_frame, 100);
  EXPECT_EQ(ctx->rc_override[0].qscale, 2);
  EXPECT_FLOAT_EQ(ctx->rc_override[0].quality_factor, 1.0f);
  EXPECT_EQ(ctx->rc_override[1].start_frame, 101);
  EXPECT_EQ(ctx->rc_override[1].end_frame, 200);
  EXPECT_EQ(ctx->rc_override[1].qscale, 0);
  EXPECT_FLOAT_EQ(ctx->rc_override[1].quality_factor, 0.5f);
}

// Filters in a chain are comma-separated, keep their order, and take options after '='; freq=all
// reads back as 1. -absf applies only to audio, so a video stream gets none.
TEST_F(OutputStreamTest, BitstreamFilterChains) {
  TOutputStream* ost = Create("-c:v copy -bsf:v h264_mp4toannexb,dump_extra=freq=all,null");
  ASSERT_EQ(ost->bitstream_filters.size(), 3u);
  EXPECT_STREQ(ost->bitstream_filters[0]->filter->name, "h264_mp4toannexb");
  EXPECT_STREQ(ost->bitstream_filters[1]->filter->name, "dump_extra");
  EXPECT_STREQ(ost->bitstream_filters[2]->filter->name, "null");
  std::int64_t freq = 0;
  ASSERT_GE(av::av_opt_get_int(ost->bitstream_filters[1]->priv_data, "freq", 0, &freq), 0);
  EXPECT_EQ(freq, 1);  // all
  EXPECT_TRUE(Create("-c:v copy -absf aac_adtstoasc")->bitstream_filters.empty());
  EXPECT_EQ(Create("-c:a copy -absf aac_adtstoasc", AVMEDIA_TYPE_AUDIO)->bitstream_filters.size(),
            1u);
}

// An entry names input file.stream.channel, with an optional :file.stream output target, and -1 is
// a silent channel. Entries aimed at other outputs (0.5 and 1.0) are skipped, giving {1, -1, 0}. A
// stream with no source gets only the silent entry.
TEST_F(OutputStreamTest, ChannelMaps) {
  TOutputStream* ost = Create(
      "-c:a ac3 -map_channel 0.1.1 -map_channel -1 -map_channel 0.1.0:0.5 "
      "-map_channel 0.1.0:1.0 -map_channel 0.1.0:0.0",
      AVMEDIA_TYPE_AUDIO, "out.mkv");
  EXPECT_EQ(ost->audio_channels_map, (std::vector<int>{1, -1, 0}));
  TOutputStream* unsourced = task->NewStream(AVMEDIA_TYPE_AUDIO, -1);
  EXPECT_EQ(unsourced->audio_channels_map, (std::vector<int>{-1}));

  // 33 entries on the second output (file 1) go past the limit: 32 are kept and a fatal message is
  // logged.
  std::string many = "-c:a ac3";
  for (int i = 0; i < 33; ++i) many += " -map_channel 0.1." + std::to_string(i % 2);
  ost = Create(many, AVMEDIA_TYPE_AUDIO, "out.mkv");
  EXPECT_EQ(ost->audio_channels_map.size(), 32u);
  EXPECT_TRUE(Logged(llFatal, "Max channel mapping for output 1.0 reached"));
}

}  // namespace
}  // namespace kino::test
