// Filtergraphs: the filters, instance names, arguments and order of the built graphs, simple
// and complex, and their failures.
#include <gtest/gtest.h>

#include <set>

#include "media/options/filter_formats.h"
#include "media/options/scaler_flags.h"
#include "media/support/entry_tables.h"
#include "tests/media/options/stream_task.h"

namespace kino::test {
namespace {

// Each line Describe produces names a filter instance, then its filter in brackets, then its
// arguments; this is the source line for stream 0:0 of h264_aac.mp4, and every video case expects
// its chain to follow it.
constexpr const char* kVideoSource =
    "graph 0 input from stream 0:0 [buffer] video_size=320x240:pix_fmt=0:time_base=1/12800:"
    "pixel_aspect=1/1:frame_rate=25/1\n";
// The matching source line for audio stream 0:1, which the audio cases and AsyncAndVolume expect
// first.
constexpr const char* kAudioSource =
    "graph 0 input from stream 0:1 [abuffer] time_base=1/44100:sample_rate=44100:"
    "sample_fmt=fltp:channel_layout=0x3\n";

class FiltergraphTest : public LogCapture {
 protected:
  // Each test gets its own StreamTask; tests that loop replace it for each case, so inputs and
  // outputs do not pile up.
  void SetUp() override {
    LogCapture::SetUp();
    task = std::make_unique<StreamTask>();
  }
  // The task is released before the log capture ends, so anything it logs while being destroyed is
  // still captured.
  void TearDown() override {
    task.reset();
    LogCapture::TearDown();
  }
  // Keeps only the text of each captured line; these texts are passed to DescribeGraph with the
  // graph.
  std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    for (const auto& line : Lines()) texts.push_back(line.text);
    return texts;
  }
  std::string Describe(const TFilterGraph& fg) { return DescribeGraph(fg, LogTexts()); }
  // The simple graph of h264_aac.mp4's stream 0 (video) or 1 (audio) with these options.
  std::string Simple(const std::string& input, const std::string& output, AVMediaType type,
                     const std::string& file = "out.mp4") {
    // Adds the input with the given input options, then an output that maps only the first stream
    // of the chosen type; ClearLines drops the log of opening, so Describe sees only what building
    // the graph logs.
    task->AddInput(MediaFile("h264_aac.mp4"), input);
    const std::string map = type == AVMEDIA_TYPE_AUDIO ? " -map 0:a" : " -map 0:v";
    EXPECT_GE(task->AddOutput(file, output + map), 0) << task->LastErrMsg();
    // The stream just added is the last one in Foutput_streams.
    TOutputStream* ost = task->Foutput_streams.back().get();
    int ret = 0;
    ClearLines();
    TFilterGraph* fg = task->SimpleGraph(ost, &ret);
    EXPECT_EQ(ret, 0) << task->LastErrMsg();
    return Describe(*fg);
  }
  std::unique_ptr<StreamTask> task;
};

// Each case builds a fresh task and compares the whole graph, the source line plus the expected
// chain, in order.
TEST_F(FiltergraphTest, VideoOutputChains) {
  struct Case {
    const char* input;
    const char* output;
    std::string chain;  // after the source
  } cases[] = {
      {"", "-c:v mpeg4 -vf scale=320:240",
       "Parsed_scale_0 [scale] w=320:h=240:flags=0x4\n"
       "pixel format for output stream 0:0 [format] pix_fmts=yuv420p\n"
       "output stream 0:0 [buffersink]\n"},
      {"", "-c:v mpeg4 -vf scale=320:240 -s 640x480",
       "Parsed_scale_0 [scale] w=320:h=240:flags=0x4\n"
       "scaler for output stream 0:0 [scale] w=640:h=480:flags=0x4\n"
       "pixel format for output stream 0:0 [format] pix_fmts=yuv420p\n"
       "output stream 0:0 [buffersink]\n"},
      {"", "-c:v mpeg4 -t 10 -sws_flags bilinear -s 160x120",
       "Parsed_null_0 [null]\n"
       "scaler for output stream 0:0 [scale] w=160:h=120:flags=0x2\n"
       "pixel format for output stream 0:0 [format] pix_fmts=yuv420p\n"
       "trim for output stream 0:0 [trim] durationi=10000000\n"
       "output stream 0:0 [buffersink]\n"},
      {"", "-c:v mpeg4 -ss 5 -t 10",
       "Parsed_null_0 [null]\n"
       "pixel format for output stream 0:0 [format] pix_fmts=yuv420p\n"
       "trim for output stream 0:0 [trim] starti=5000000:durationi=10000000\n"
       "output stream 0:0 [buffersink]\n"},
      {"-t 1.5", "-c:v mpeg4",
       "trim for input stream 0:0 [trim] durationi=1500000\n"
       "Parsed_null_0 [null]\n"
       "pixel format for output stream 0:0 [format] pix_fmts=yuv420p\n"
       "output stream 0:0 [buffersink]\n"},
      {"-ss 30", "-c:v mpeg4 -pix_fmt yuv420p",
       "trim for input stream 0:0 [trim] starti=0\n"
       "Parsed_null_0 [null]\n"
       "pixel format for output stream 0:0 [format] pix_fmts=yuv420p\n"
       "output stream 0:0 [buffersink]\n"},
      {"-ss 30 -noaccurate_seek", "-c:v mpeg4",
       "Parsed_null_0 [null]\n"
       "pixel format for output stream 0:0 [format] pix_fmts=yuv420p\n"
       "output stream 0:0 [buffersink]\n"},
      {"", "-c:v mjpeg",
       "Parsed_null_0 [null]\n"
       "auto_scale_0 [scale] flags=0x4\n"
       "pixel format for output stream 0:0 [format] pix_fmts=yuvj420p|yuvj422p|yuvj444p\n"
       "output stream 0:0 [buffersink]\n"},
      {"", "-c:v mjpeg -strict -1",
       "Parsed_null_0 [null]\n"
       "pixel format for output stream 0:0 [format] "
       "pix_fmts=yuvj420p|yuvj422p|yuv420p|yuv422p\n"
       "output stream 0:0 [buffersink]\n"},
      {"", "-c:v libx264 -pix_fmt yuv444p",
       "Parsed_null_0 [null]\n"
       "auto_scale_0 [scale] flags=0x4\n"
       "pixel format for output stream 0:0 [format] pix_fmts=yuv444p\n"
       "output stream 0:0 [buffersink]\n"},
      {"", "-c:v mpeg4 -pix_fmt +yuv420p",
       "Parsed_null_0 [null]\n"
       "pixel format for output stream 0:0 [format] pix_fmts=yuv420p\n"
       "output stream 0:0 [buffersink]\n"},
  };
  // Worked rows: an output -t 10 becomes durationi=10000000 (microseconds) on a trim after the
  // format filter, and -ss 5 adds starti=5000000. An input -t 1.5 puts a trim with
  // durationi=1500000 right after the source. -s adds a scaler behind the user's chain, whose
  // flags read 0x4 by default and 0x2 with -sws_flags bilinear. mjpeg, and an explicit yuv444p for
  // libx264, get an auto_scale filter before the format filter.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " / " + c.output);
    task = std::make_unique<StreamTask>();
    EXPECT_EQ(Simple(c.input, c.output, AVMEDIA_TYPE_VIDEO, "out.mkv"), kVideoSource + c.chain);
  }
}

// An incompatible -pix_fmt is replaced by the codec's choice with a warning, and the graph keeps
// automatic conversion on; a + before the format keeps it as given and sets disable_auto_convert.
TEST_F(FiltergraphTest, PixelFormatChoiceWarnsAndKeepingSwitchesConversionOff) {
  EXPECT_NE(Simple("", "-c:v mpeg4 -pix_fmt rgb24", AVMEDIA_TYPE_VIDEO)
                .find("[format] pix_fmts=yuv420p\n"),
            std::string::npos);
  EXPECT_TRUE(Logged(llWarning,
                     "Incompatible pixel format \"rgb24\" for codec \"mpeg4\", "
                     "auto-selecting format \"yuv420p\""));
  EXPECT_EQ(task->Ffiltergraphs.back()->graph->disable_auto_convert, 0u);

  task = std::make_unique<StreamTask>();
  Simple("", "-c:v mpeg4 -pix_fmt +yuv420p", AVMEDIA_TYPE_VIDEO);
  EXPECT_NE(task->Ffiltergraphs.back()->graph->disable_auto_convert, 0u);
}

// ChooseSampleFormat silently returns the requested format when the encoder supports it or when
// there is no encoder. Otherwise it warns, returns s16 here for flac, and reports at error level
// that conversion will not be lossless.
TEST_F(FiltergraphTest, SampleFormatChoice) {
  const AVCodec* flac = av::avcodec_find_encoder_by_name("flac");
  ASSERT_NE(flac, nullptr);
  EXPECT_EQ(ChooseSampleFormat(flac, AV_SAMPLE_FMT_S32), AV_SAMPLE_FMT_S32);
  EXPECT_EQ(ChooseSampleFormat(nullptr, AV_SAMPLE_FMT_DBL), AV_SAMPLE_FMT_DBL);
  EXPECT_FALSE(Logged("Incompatible sample format"));
  EXPECT_EQ(ChooseSampleFormat(flac, AV_SAMPLE_FMT_DBL), AV_SAMPLE_FMT_S16);
  EXPECT_TRUE(Logged(llWarning, "Incompatible sample format \"dbl\" for codec \"flac\", "
                                "auto-selecting format \"s16\""));
  EXPECT_TRUE(Logged(llError, "Conversion will not be lossless."));
}

// Input -r 50 sets the source's frame rate and time base to 50 and adds a setpts=N filter that
// forces a constant frame rate; -deinterlace puts yadif after it, and both come ahead of the
// user's null chain.
TEST_F(FiltergraphTest, InputOptionsInsertFilters) {
  task->AddInput(MediaFile("h264_aac.mp4"), "-r 50");
  ASSERT_GE(task->AddOutput("out.mkv", "-c:v mpeg4 -deinterlace -map 0:v"), 0);
  TOutputStream* ost = task->Foutput_streams[0].get();
  int ret = 0;
  ClearLines();
  EXPECT_EQ(Describe(*task->SimpleGraph(ost, &ret)),
            "graph 0 input from stream 0:0 [buffer] video_size=320x240:pix_fmt=0:time_base=1/50:"
            "pixel_aspect=1/1:frame_rate=50/1\n"
            "force CFR for input from stream 0:0 [setpts] expr=N\n"
            "deinterlace input from stream 0:0 [yadif]\n"
            "Parsed_null_0 [null]\n"
            "pixel format for output stream 0:0 [format] pix_fmts=yuv420p\n"
            "output stream 0:0 [buffersink]\n");
  EXPECT_EQ(ret, 0);
}

// In these rows an aresample filter appears only where the output rate differs from the 44100
// source: 22050 and 48000 get one, while 44100 and no -ar do not. Without -ar or -ac the aformat
// lists the encoder's rates and layouts. Each -map_channel becomes one cN=cM term of a pan filter,
// and a -1 entry leaves its channel out, as in the second pan with only c1=c0.
TEST_F(FiltergraphTest, AudioChains) {
  struct Case {
    const char* output;
    std::string chain;  // after the source
  } cases[] = {
      {"-c:a ac3 -t 10 -ac 1 -ar 22050",
       "Parsed_anull_0 [anull]\n"
       "auto_aresample_0 [aresample]\n"
       "audio format for output stream 0:0 [aformat] sample_fmts=fltp:sample_rates=22050:"
       "channel_layouts=0x4\n"
       "trim for output stream 0:0 [atrim] durationi=10000000\n"
       "output stream 0:0 [abuffersink] all_channel_counts=1\n"},
      {"-c:a ac3 -af volume=0.5",
       "Parsed_volume_0 [volume] volume=0.5\n"
       "audio format for output stream 0:0 [aformat] sample_fmts=fltp:"
       "sample_rates=48000|44100|32000:channel_layouts=0x4|0x3|0x103|0x7|0x603|0x33|0x107|0x607|"
       "0x37|0xc|0xb|0x10b|0xf|0x10f|0x60f|0x3f\n"
       "output stream 0:0 [abuffersink] all_channel_counts=1\n"},
      {"-c:a ac3 -map_channel 0.1.1 -map_channel 0.1.0 -ar 48000 -ac 2",
       "Parsed_anull_0 [anull]\n"
       "pan [pan] args=0x3|c0=c1|c1=c0\n"
       "auto_aresample_0 [aresample]\n"
       "audio format for output stream 0:0 [aformat] sample_fmts=fltp:sample_rates=48000:"
       "channel_layouts=0x3\n"
       "output stream 0:0 [abuffersink] all_channel_counts=1\n"},
      {"-c:a ac3 -map_channel -1 -map_channel 0.1.0 -ar 44100",
       "Parsed_anull_0 [anull]\n"
       "pan [pan] args=0x3|c1=c0\n"
       "audio format for output stream 0:0 [aformat] sample_fmts=fltp:sample_rates=44100:"
       "channel_layouts=0x4|0x3|0x103|0x7|0x603|0x33|0x107|0x607|0x37|0xc|0xb|0x10b|0xf|0x10f|"
       "0x60f|0x3f\n"
       "output stream 0:0 [abuffersink] all_channel_counts=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    task = std::make_unique<StreamTask>();
    const std::string chain = Simple("", c.output, AVMEDIA_TYPE_AUDIO, "out.mkv");
    EXPECT_EQ(chain, std::string(kAudioSource).replace(6, 1, "0") + c.chain);
  }
  // Each Simple call cleared the lines, so only the last case's log is left here, and this checks
  // its pan mapping.
  EXPECT_TRUE(Logged(llInfo,
                     "-map_channel is forwarded to lavfi similarly to -af "
                     "pan=0x3|c1=c0."));
}

// -async 1 and -vol 512 become filters right after the source: an aresample with async options and
// a volume that reads 2.000000. Each is logged as the -af it resembles, and -vol also warns that
// it is deprecated.
TEST_F(FiltergraphTest, AsyncAndVolume) {
  task->AddInput(MediaFile("h264_aac.mp4"));
  ASSERT_GE(task->AddOutput("out.mkv", "-c:a ac3 -ar 44100 -ac 2 -async 1 -vol 512 -map 0:a"), 0);
  TOutputStream* ost = task->Foutput_streams[0].get();
  int ret = 0;
  ClearLines();
  TFilterGraph* fg = task->SimpleGraph(ost, &ret);
  ASSERT_EQ(ret, 0);
  const std::string tail =
      "graph 0 volume for input stream 0:1 [volume] volume=2.000000\n"
      "Parsed_anull_0 [anull]\n"
      "audio format for output stream 0:0 [aformat] sample_fmts=fltp:sample_rates=44100:"
      "channel_layouts=0x3\n"
      "output stream 0:0 [abuffersink] all_channel_counts=1\n";
  EXPECT_EQ(Describe(*fg), kAudioSource +
                               std::string("graph 0 aresample for input stream 0:1 [aresample] "
                                           "async=1:min_hard_comp=0.100000:first_pts=0\n") +
                               tail);
  EXPECT_TRUE(Logged(llInfo,
                     "-async is forwarded to lavfi similarly to -af "
                     "aresample=async=1:min_hard_comp=0.100000:first_pts=0."));
  EXPECT_TRUE(Logged(llWarning, "-vol has been deprecated. Use the volume audio filter instead."));
  EXPECT_TRUE(Logged(llInfo, "-vol is forwarded to lavfi similarly to -af volume=2.000000."));

  // A rebuild (input parameters changed) keeps the time stamps where they are.
  ClearLines();
  ASSERT_EQ(task->ConfigureFiltergraph(fg), 0);
  // The rebuilt aresample lacks first_pts=0 while the rest of the chain is unchanged, and
  // fg->reconfiguration reads 1 afterwards.
  EXPECT_EQ(Describe(*fg), kAudioSource +
                               std::string("graph 0 aresample for input stream 0:1 [aresample] "
                                           "async=1:min_hard_comp=0.100000\n") +
                               tail);
  EXPECT_EQ(fg->reconfiguration, 1);
}

// With -shortest and a video stream in the same output, apad sits between the aformat and the
// sink; with -shortest and audio alone, the second half gets no apad.
TEST_F(FiltergraphTest, ApadNeedsShortestAndAVideoStream) {
  task->AddInput(MediaFile("h264_aac.mp4"));
  ASSERT_GE(task->AddOutput("out.mkv",
                            "-c:a ac3 -ar 44100 -ac 2 -apad pad_dur=1 -shortest "
                            "-c:v mpeg4"),
            0);
  // Without -map both streams are chosen, and the audio one is output stream 0:1.
  TOutputStream* ost = task->Foutput_streams[1].get();
  int ret = 0;
  ClearLines();
  const std::string chain = Describe(*task->SimpleGraph(ost, &ret));
  EXPECT_NE(chain.find("channel_layouts=0x3\napad [apad] pad_dur=1\noutput stream 0:1"),
            std::string::npos)
      << chain;
  EXPECT_TRUE(Logged(llInfo, "-apad is forwarded to lavfi similarly to -af apad=pad_dur=1."));

  task = std::make_unique<StreamTask>();
  EXPECT_EQ(
      Simple("", "-c:a ac3 -apad pad_dur=1 -shortest", AVMEDIA_TYPE_AUDIO, "out.mkv").find("apad"),
      std::string::npos);
}

// The simple graph takes its thread count, scaler options and resampler options from the output
// stream: -threads 3 gives nb_threads 3, neighbor gives "flags=0x10", and -dither_method lands in
// aresample_swr_opts; -threads auto only has to build.
TEST_F(FiltergraphTest, SimpleGraphOptionsComeFromTheStream) {
  Simple("", "-c:v mpeg4 -threads 3 -sws_flags neighbor", AVMEDIA_TYPE_VIDEO);
  const AVFilterGraph* graph = task->Ffiltergraphs.back()->graph.get();
  EXPECT_EQ(graph->nb_threads, 3);
  EXPECT_STREQ(graph->scale_sws_opts, "flags=0x10");

  task = std::make_unique<StreamTask>();
  Simple("", "-c:v mpeg4 -threads auto", AVMEDIA_TYPE_VIDEO);

  task = std::make_unique<StreamTask>();
  Simple("", "-c:a ac3 -dither_method triangular", AVMEDIA_TYPE_AUDIO);
  EXPECT_STREQ(task->Ffiltergraphs.back()->graph->aresample_swr_opts, "dither_method=triangular");
}

// A simple graph needs exactly one input and one output (split has two outputs), a filter that
// exists, and a filter whose media type matches the stream; each failure returns EINVAL.
TEST_F(FiltergraphTest, SimpleGraphFailures) {
  struct Case {
    const char* output;
    int result;
    const char* logged;
  } cases[] = {
      {"-c:v mpeg4 -vf split", AVERROR(EINVAL),
       "Simple filtergraph \"split\" does not have exactly one input and output."},
      {"-c:v mpeg4 -vf nosuchfilter", AVERROR(EINVAL), nullptr},
      {"-c:v mpeg4 -vf anull", AVERROR(EINVAL), "Cannot connect audio filter to non audio input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    task = std::make_unique<StreamTask>();
    task->AddInput(MediaFile("h264_aac.mp4"));
    ASSERT_GE(task->AddOutput("out.mkv", c.output + std::string(" -map 0:v")), 0);
    int ret = 0;
    task->SimpleGraph(task->Foutput_streams[0].get(), &ret);
    EXPECT_EQ(ret, c.result);
    if (c.logged) {
      EXPECT_TRUE(Logged(c.logged));
    }
  }
  // A rebuild that fails leaves no filter of the freed graph behind in the records.
  task = std::make_unique<StreamTask>();
  task->AddInput(MediaFile("h264_aac.mp4"));
  ASSERT_GE(task->AddOutput("out.mkv", "-c:v mpeg4 -map 0:v"), 0);
  TOutputStream* rebuilt = task->Foutput_streams[0].get();
  int ret = 0;
  TFilterGraph* graph = task->SimpleGraph(rebuilt, &ret);
  ASSERT_EQ(ret, 0);
  ASSERT_NE(graph->inputs[0]->filter, nullptr);
  // Changing the filter text and rebuilding fails, and the input and output records lose their
  // filter pointers, so nothing points into the graph that was freed.
  rebuilt->avfilter = "nosuchfilter";
  EXPECT_LT(task->ConfigureFiltergraph(graph), 0);
  EXPECT_EQ(graph->inputs[0]->filter, nullptr);
  EXPECT_EQ(graph->outputs[0]->filter, nullptr);

  // An audio stream cannot feed a video graph.
  task = std::make_unique<StreamTask>();
  task->AddInput(MediaFile("h264_aac.mp4"));
  ASSERT_GE(task->AddOutput("out.mkv", "-c:v mpeg4 -map 0:v"), 0);
  TOutputStream* ost = task->Foutput_streams[0].get();
  // The audio input stream 1 is bound to a video output here, and the mismatch is caught when the
  // graph is configured.
  TFilterGraph* fg = task->InitSimpleFiltergraph(task->Finput_streams[1].get(), ost);
  EXPECT_EQ(task->ConfigureFiltergraph(fg), AVERROR(EINVAL));
  EXPECT_TRUE(Logged(llError, "Cannot connect video filter to audio input"));
}

// The 5.1 scale filters crash on scaler flags they do not know: such flags are refused, with
// the scaler's own table as the judge, before any graph is built.
TEST_F(FiltergraphTest, UnknownScalerFlagsAreRefusedBeforeTheGraphIsBuilt) {
  // RefusedScalerFlags returns the refusal text for a description, and nothing when its scaler
  // flags are known.
  const std::string bogus = "Unknown scaler flags \"bogus\" for the filter \"scale\".";
  const struct {
    const char* description;
    std::string refused;
  } cases[] = {
      {"scale=-1:-1:flags=bogus", bogus},
      {"scale=160:-1:bogus", bogus},  // the third option by position
      {"scale='160:-1:flags=bogus'", bogus},
      {"hflip, scale@small=w=160:h=-2:flags='lanczos+bogus'",
       "Unknown scaler flags \"lanczos+bogus\" for the filter \"scale\"."},
      {"scale=160:-1 [x]; [x] scale=80:-1:flags=bogus", bogus},
      {"[0:v][1:v]scale2ref=flags=nope[a][b]",
       "Unknown scaler flags \"nope\" for the filter \"scale2ref\"."},
      {"sws_flags=bogus;scale=160:-1", "Unknown scaler flags \"bogus\" in the filtergraph."},
      {"scale=160:-1:flags=bicubic+accurate_rnd", ""},
      {"scale=w=160:h=-1:flags=lanczos:interl=1", ""},
      {"sws_flags=neighbor;[in]scale=160:-1[out]", ""},
      {"drawtext=text=flags=bogus", ""},  // another filter's words
      {"scale=160:-1:flags=bogus:", bogus},
      {"scale=160:-1:bad key=1",  // not a key: the third value
       "Unknown scaler flags \"bad key=1\" for the filter \"scale\"."},
  };
  // The rows give flags by key, by position as scale's third option, inside quotes, joined with +,
  // in a later chain of the graph, on scale2ref, and in a graph-wide sws_flags= prefix. Known
  // flags and a flags= word inside another filter's arguments pass, while a trailing colon or a
  // third value that is not a key is still checked.
  for (const auto& c : cases)
    EXPECT_EQ(RefusedScalerFlags(c.description), c.refused) << c.description;

  task->AddInput(MediaFile("h264_aac.mp4"));
  ASSERT_GE(task->AddOutput("out.mkv", "-c:v mpeg4 -map 0:v -vf scale=-1:-1:flags=bogus"), 0);
  TOutputStream* ost = task->Foutput_streams[0].get();
  int ret = 0;
  // Building the simple graph raises the same refusal text.
  EXPECT_EQ(RaisedBy([&] { task->SimpleGraph(ost, &ret); }), bogus);
}

class ComplexGraphTest : public FiltergraphTest {
 protected:
  // Opens the input and an output whose options hold -filter_complex (the opener configures the
  // complex graphs and maps their outputs); the opener's result.
  int Open(const std::string& input, const std::string& output) {
    task->AddInput(MediaFile(input));
    ClearLines();
    return task->AddOutput("out.mkv", output);
  }
  // What a fresh task raises on the way.
  std::string Raised(const std::string& input, const std::string& output) {
    task = std::make_unique<StreamTask>();
    return RaisedBy([&] { Open(input, output); });
  }
};

TEST_F(ComplexGraphTest, SubtitlesOnAVideoPadGetACanvas) {
  ASSERT_GE(Open("subs_audio.mkv", "-filter_complex [0:s]scale=320:240[v] -map [v] -c:v mpeg4"), 0)
      << task->LastErrMsg();
  TFilterGraph& fg = *task->Ffiltergraphs[0];
  ASSERT_EQ(fg.nb_inputs(), 1);
  ASSERT_EQ(fg.nb_outputs(), 1);
  // The subtitle stream is bound to the only graph input, set to be decoded and kept, and given a
  // 720x576 canvas frame for sub2video.
  TInputStream& ist = *task->Finput_streams[1];
  EXPECT_EQ(ist.st->codecpar->codec_type, AVMEDIA_TYPE_SUBTITLE);
  EXPECT_EQ(fg.inputs[0]->ist, &ist);
  EXPECT_EQ(ist.filters, std::vector<TInputFilter*>{fg.inputs[0].get()});
  EXPECT_EQ(ist.discard, 0);
  EXPECT_EQ(ist.st->discard, AVDISCARD_DEFAULT);
  EXPECT_EQ(ist.decoding_needed, 1);
  EXPECT_EQ(ist.sub2video.w, 720);
  EXPECT_EQ(ist.sub2video.h, 576);
  EXPECT_NE(ist.sub2video.frame, nullptr);
  EXPECT_TRUE(Logged(llInfo, "sub2video: using 720x576 canvas"));
  EXPECT_EQ(fg.inputs[0]->name, "scale");
  EXPECT_EQ(fg.reconfiguration, 1);

  // The labelled output became the output's stream.
  EXPECT_EQ(fg.outputs[0]->out_tmp, nullptr);
  ASSERT_EQ(task->Foutput_streams.size(), 1u);
  TOutputStream& ost = *task->Foutput_streams[0];
  // The output stream and the graph output point at each other, out_tmp was cleared, and
  // source_index stays -1.
  EXPECT_EQ(ost.filter, fg.outputs[0].get());
  EXPECT_EQ(fg.outputs[0]->ost, &ost);
  EXPECT_EQ(ost.source_index, -1);
  EXPECT_EQ(fg.outputs[0]->name, "scale");
  // The graph must be configured before Describe; the source is then an RGB32 buffer at 720x576
  // with a 1/1000 time base, and the scale here carries no flags field, unlike the simple graphs.
  ASSERT_EQ(av::avfilter_graph_config(fg.graph.get(), nullptr), 0);
  EXPECT_EQ(Describe(fg), "graph 0 input from stream 0:1 [buffer] video_size=720x576:pix_fmt=" +
                              std::to_string(AV_PIX_FMT_RGB32) +
                              ":time_base=1/1000:pixel_aspect=0/1\n"
                              "Parsed_scale_0 [scale] w=320:h=240\n"
                              "pixel format for output stream 0:0 [format] pix_fmts=yuv420p\n"
                              "output stream 0:0 [buffersink]\n");
}

// Labelled inputs bind to the streams they name; an unlabelled video input takes the first video
// stream not yet used, and an unlabelled audio input takes the first unused audio stream. Outputs
// b, c and d stay waiting because only [a] is mapped.
TEST_F(ComplexGraphTest, InputsBindByLabelOrToTheFirstUnusedStream) {
  ASSERT_GE(Open("multi.mkv",
                 "-filter_complex [0:v:1]null[a];null[b];[0:a:1]anull[c];anull[d] -map [a] "
                 "-c:v mpeg4"),
            0);
  TFilterGraph& fg = *task->Ffiltergraphs[0];
  ASSERT_EQ(fg.nb_inputs(), 4);
  EXPECT_EQ(fg.inputs[0]->ist->st->index, 1);  // the second video stream
  EXPECT_EQ(fg.inputs[1]->ist->st->index, 0);  // the first video stream no output uses
  EXPECT_EQ(fg.inputs[2]->ist->st->index, 3);
  EXPECT_EQ(fg.inputs[3]->ist->st->index, 2);
  std::set<std::string> waiting;
  for (const auto& output : fg.outputs)
    if (output->out_tmp) waiting.insert(output->out_tmp->name);
  EXPECT_EQ(waiting, (std::set<std::string>{"b", "c", "d"}));
}

// Each bad description raises its own text: a file index beyond the opened inputs, a specifier
// with no match, a second unlabelled null with no video stream left in h264_aac.mp4, and
// streamcopy of a graph output. An empty description returns -1 with the simple-graph complaint
// logged.
TEST_F(ComplexGraphTest, Failures) {
  EXPECT_EQ(Raised("h264_aac.mp4", "-filter_complex [3:v]null[out]"),
            "Invalid file index 3 in filtergraph description [3:v]null[out].");
  EXPECT_EQ(Raised("h264_aac.mp4", "-filter_complex [0:v:1]null[out]"),
            "Stream specifier \"v:1\" in filtergraph description [0:v:1]null[out] matches no "
            "streams.");
  EXPECT_EQ(Raised("h264_aac.mp4", "-filter_complex null[a];null[b]"),
            "Cannot find a matching stream for unlabeled input pad 0 on filter Parsed_null_1");
  EXPECT_EQ(task->LastErrMsg(),
            "Cannot find a matching stream for unlabeled input pad 0 on filter Parsed_null_1");
  EXPECT_EQ(Raised("h264_aac.mp4", "-filter_complex [0:v]null[v] -map [v] -c copy"),
            "Streamcopy requested for output stream 0:0, which is fed from a complex "
            "filtergraph. Filtering and streamcopy cannot be used together.");
  task = std::make_unique<StreamTask>();
  EXPECT_EQ(Open("h264_aac.mp4", "-filter_complex \"\""), -1);
  EXPECT_EQ(task->LastErrMsg(), "Error configuring filters.");
  EXPECT_TRUE(Logged("Simple filtergraph \"\" does not have exactly one input and output."));
}

// Each splitter output becomes an output stream; the test does not rely on their order, so it
// compares the names as a set and finds the stream fed by asplit:output0.
TEST_F(ComplexGraphTest, AnOutputConfiguredLaterAndRebuilt) {
  ASSERT_GE(Open("h264_aac.mp4",
                 "-filter_complex [0:a]asplit[a][b] -map [a] -map [b] -c:a ac3 -ar 44100 -ac 2 "
                 "-t 1"),
            0);
  TFilterGraph& fg = *task->Ffiltergraphs[0];
  ASSERT_EQ(fg.nb_outputs(), 2);
  std::set<std::string> names{fg.outputs[0]->name, fg.outputs[1]->name};
  EXPECT_EQ(names, (std::set<std::string>{"asplit:output0", "asplit:output1"}));
  ASSERT_EQ(av::avfilter_graph_config(fg.graph.get(), nullptr), 0);
  ClearLines();
  // After one configuration, ConfigureFiltergraph builds the graph again from the output settings:
  // -ar 44100 -ac 2 give the aformat, and -t 1 gives a trim of 1000000.
  ASSERT_EQ(task->ConfigureFiltergraph(&fg), 0);
  // The source's chain follows the splitter's first output, whichever stream that feeds.
  const int index = fg.outputs[0]->name == "asplit:output0" ? fg.outputs[0]->ost->index
                                                            : fg.outputs[1]->ost->index;
  std::string expected =
      "graph 0 input from stream 0:1 [abuffer] time_base=1/44100:sample_rate=44100:"
      "sample_fmt=fltp:channel_layout=0x3\n"
      "Parsed_asplit_0 [asplit]\n"
      "audio format for output stream 0:N [aformat] sample_fmts=fltp:sample_rates=44100:"
      "channel_layouts=0x3\n"
      "trim for output stream 0:N [atrim] durationi=1000000\n"
      "output stream 0:N [abuffersink] all_channel_counts=1\n";
  // Puts the real stream index in place of each 0:N placeholder; the loop ends when none is left.
  for (size_t at; (at = expected.find("0:N")) != std::string::npos;)
    expected.replace(at, 3, "0:" + std::to_string(index));
  EXPECT_EQ(Describe(fg), expected);
}

}  // namespace
}  // namespace kino::test
