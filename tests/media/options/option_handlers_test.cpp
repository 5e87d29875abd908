/*
 * Exercises the option handlers through the TaskTest fixture. Each test parses command-line text
 * with Parse or ParseInput, then checks the return code, the error or log text, and the values
 * left in the task or in Set(). The cases cover words that warn or fail, vsync, streamid,
 * shorthand options that fill per-stream lists, channel layouts, filtergraphs, hooks, times given
 * in seconds, max_alloc, CPU flags and the progress file. Tests that change process-wide settings
 * (the decimal separator, max_alloc, forced CPU flags) reset them before they finish.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "media/options/number_text.h"
#include "tests/media/options/task_fixture.h"

namespace kino {
namespace {

using test::kInvalidArgument;
using Strings = std::vector<std::string>;

class OptionHandlersTest : public test::TaskTest {};

TEST_F(OptionHandlersTest, InformationWordsWarnAndRefusedWordsFail) {
  // Information words return 0 but record a warning. The quoted name drops only the first
  // character, so "--help" is reported as "-help".
  for (const char* word : {"-help", "-h", "-?", "--help", "-formats", "-L", "-colors"}) {
    ClearLines();
    EXPECT_EQ(Parse(word), 0) << word;
    const std::string text = "options \"" + std::string(word + 1) + "\" not supported, ignore";
    EXPECT_EQ(LastOptionError(), text);
    EXPECT_TRUE(Logged(llWarning, text));
  }
  // Refused words fail with EINVAL in the default parse, yet the same word passed with "",
  // kOutputFile and false returns 0.
  for (const char* word : {"-report", "-pre", "-benchmark", "-benchmark_all", "-stdin",
                           "-timelimit"}) {
    EXPECT_EQ(Parse(word), AVERROR(EINVAL)) << word;
    EXPECT_TRUE(Logged(llError, "options \"" + std::string(word + 1) + "\" not supported"));
    EXPECT_EQ(Parse(word, "", kOutputFile, false), 0) << word;
  }
  // None takes an argument: the word after one is a stray word.
  EXPECT_EQ(Parse("-timelimit 10"), AVERROR(EINVAL));
  // None of these words consumes the following "10", so parsing stops on it.
  EXPECT_EQ(LastOptionError(), "Failed to parse options on 10");
  // The hook markers are accepted without effect.
  EXPECT_EQ(Parse("-AudioInputHook -AudioOutputHook -VideoInputHook -VideoOutputHook "
                  "-FrameInputHook -FrameOutputHook -Join"),
            0);
}

TEST_F(OptionHandlersTest, Vsync) {
  // Names are matched regardless of case ("VFR" gives 2), "drop" maps to 255, and the numbers
  // listed here are stored as given, including -1.
  const std::pair<const char*, int> accepted[] = {{"cfr", 1}, {"VFR", 2}, {"passthrough", 0},
                                                  {"drop", 255}, {"255", 255}, {"2", 2},
                                                  {"-1", -1}, {"0", 0}};
  for (const auto& [arg, method] : accepted) {
    task->Fvideo_sync_method = -1;
    EXPECT_EQ(Parse(std::string("-vsync ") + arg), 0) << arg;
    EXPECT_EQ(task->Fvideo_sync_method, method) << arg;
  }
  // "3" is outside the accepted numbers, "fast" is not a known name and "1.0" is not an integer.
  for (const char* arg : {"3", "fast", "1.0"}) {
    task->Fvideo_sync_method = -1;
    EXPECT_EQ(Parse(std::string("-vsync ") + arg), AVERROR(EINVAL)) << arg;
    EXPECT_TRUE(Logged(llError, "The value for \"vsync\" was \"" + std::string(arg) +
                                    "\" which is invalid"));
  }
  // A name that does not match leaves a method set earlier.
  ASSERT_EQ(Parse("-vsync cfr -vsync bogus"), 0);
  EXPECT_EQ(task->Fvideo_sync_method, 1);
}

TEST_F(OptionHandlersTest, Streamid) {
  ASSERT_EQ(Parse("-streamid 3:100 -streamid 0:33"), 0);
  // The index is the vector position, and the vector grows with zeros: 3:100 makes four slots,
  // then 0:33 fills slot 0, giving {33,0,0,100}.
  EXPECT_EQ(Set().streamid_map, (std::vector<int>{33, 0, 0, 100}));
  // The index is limited to 0–1023 and the value to 0–2147483647; a missing or non-numeric part
  // yields the syntax message instead.
  const std::pair<const char*, std::string> refused[] = {
      {"1024:5", "The value for \"streamid\" was \"1024\" which is not within 0 - 1023"},
      {"-1:5", "The value for \"streamid\" was \"-1\" which is not within 0 - 1023"},
      {"0:-1", "The value for \"streamid\" was \"-1\" which is not within 0 - 2147483647"},
      {"5", "Invalid value \"5\" for option \"streamid\", required syntax is \"index:value\""},
      {"a:1", "Invalid value \"a:1\" for option \"streamid\", required syntax is \"index:value\""},
      {"1:", "Invalid value \"1:\" for option \"streamid\", required syntax is \"index:value\""},
  };
  for (const auto& [arg, text] : refused) {
    EXPECT_EQ(Parse(std::string("-streamid ") + arg), AVERROR(EINVAL)) << arg;
    // The stored error stacks the specific message, the "Failed to set value" line and
    // kInvalidArgument, separated by CRLF.
    EXPECT_EQ(task->LastErrMsg(), text + "\r\nFailed to set value \"" + arg +
                                      "\" for option \"streamid\": " + kInvalidArgument + "\r\n" +
                                      kInvalidArgument);
    // A refused value leaves no partial entry in the map.
    EXPECT_TRUE(Set().streamid_map.empty());
  }
}

TEST_F(OptionHandlersTest, OptionsThatApplyOtherOptions) {
  ASSERT_EQ(Parse("-vcodec copy -acodec aac -scodec mov_text -dcodec copy -vframes 10 "
                  "-aframes 20 -dframes 30 -vf hflip -af volume=2 -aq 4 -vtag DIVX -atag 0x55 "
                  "-stag tx3g -absf aac_adtstoasc -vbsf h264_mp4toannexb"),
            0);
  // Each shorthand becomes the stream-qualified option, so -vcodec copy is stored as "v=copy", and
  // entries keep command-line order.
  EXPECT_EQ(Pairs(Set().codec_names), (Strings{"v=copy", "a=aac", "s=mov_text", "d=copy"}));
  EXPECT_EQ(Pairs(Set().max_frames), (Strings{"v=10", "a=20", "d=30"}));
  EXPECT_EQ(Pairs(Set().filters), (Strings{"v=hflip", "a=volume=2"}));
  EXPECT_EQ(Pairs(Set().qscale), Strings{"a=4"});
  EXPECT_EQ(Pairs(Set().codec_tags), (Strings{"v=DIVX", "a=0x55", "s=tx3g"}));
  // -absf comes first on the command line, so the "a" entry precedes the "v" entry.
  EXPECT_EQ(Pairs(Set().bitstream_filters), (Strings{"a=aac_adtstoasc", "v=h264_mp4toannexb"}));
  // -vcodec is allowed in input strings too.
  ASSERT_EQ(ParseInput("-vcodec h264"), 0);
  // The input parse starts from a fresh set, so only its own entry appears.
  EXPECT_EQ(Pairs(Set().codec_names), Strings{"v=h264"});
}

TEST_F(OptionHandlersTest, QscaleProfileAndTimecode) {
  // An unqualified -qscale or -profile is applied to video ("v=3", "profile:v") and logs an
  // ambiguity warning.
  ASSERT_EQ(Parse("-qscale 3 -qscale:a 4.5 -profile high -profile:a aac_low"), 0);
  EXPECT_EQ(Pairs(Set().qscale), (Strings{"v=3", "a=4.5"}));
  EXPECT_EQ(Codec("profile:v"), "high");
  EXPECT_EQ(Codec("profile:a"), "aac_low");
  EXPECT_TRUE(Logged(llWarning, "Please use -q:a or -q:v, -qscale is ambiguous"));
  EXPECT_TRUE(Logged(llWarning, "Please use -profile:a or -profile:v, -profile is ambiguous"));
  // A single -timecode fills both a global "g" metadata entry and the gop_timecode codec option.
  ASSERT_EQ(Parse("-timecode 01:00:00:00"), 0);
  EXPECT_EQ(Pairs(Set().metadata), Strings{"g=timecode=01:00:00:00"});
  EXPECT_EQ(Codec("gop_timecode"), "01:00:00:00");
}

TEST_F(OptionHandlersTest, ChannelLayout) {
  ASSERT_EQ(Parse("-channel_layout:a stereo"), 0);
  // The layout is stored as its channel mask and also sets the channel count: stereo is mask 3
  // with 2 channels.
  EXPECT_EQ(Codec("channel_layout:a"), "3");
  EXPECT_EQ(Pairs(Set().audio_channels), Strings{"a=2"});
  // 5.1 is mask 63 with 6 channels; without a specifier the stream key is empty, hence "=6".
  ASSERT_EQ(ParseInput("-channel_layout 5.1"), 0);
  EXPECT_EQ(Codec("channel_layout"), "63");
  EXPECT_EQ(Pairs(Set().audio_channels), Strings{"=6"});
  // Unknown names and free-text descriptions both fail with the "Unknown channel layout: " prefix.
  for (const char* arg : {"bogus", "\"2 channels\""}) {
    EXPECT_EQ(Parse(std::string("-channel_layout ") + arg), AVERROR(EINVAL)) << arg;
    EXPECT_EQ(task->LastErrMsg().rfind("Unknown channel layout: ", 0), 0u) << arg;
  }
}

TEST_F(OptionHandlersTest, AttachmentsFiltergraphsAndStatistics) {
  test::TempDir dir;
  const std::string script = dir.file("graph.txt");
  std::ofstream(script) << "[0:v]hflip[out]";
  // -filter_complex, -lavfi and -filter_complex_script each add one graph, and the script's file
  // contents become its description. Quoting keeps the backslashes in the attachment path.
  ASSERT_EQ(Parse("-attach cover.jpg -attach \"C:\\dir\\font.ttf\" -filter_complex "
                  "\"[0:v]scale=2:2\" -lavfi nullsrc -filter_complex_script " + script +
                  " -vstats_file stats.log"),
            0);
  EXPECT_EQ(Set().attachments, (Strings{"cover.jpg", "C:\\dir\\font.ttf"}));
  ASSERT_EQ(task->Ffiltergraphs.size(), 3u);
  // Graph indices follow order of appearance.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(task->Ffiltergraphs[i]->index, i);
  EXPECT_EQ(task->Ffiltergraphs[0]->graph_desc, "[0:v]scale=2:2");
  EXPECT_EQ(task->Ffiltergraphs[1]->graph_desc, "nullsrc");
  EXPECT_EQ(task->Ffiltergraphs[2]->graph_desc, "[0:v]hflip[out]");
  EXPECT_EQ(task->Fvstats_filename, "stats.log");

  // A script file that cannot be opened fails with EINVAL and logs its path.
  EXPECT_EQ(Parse("-filter_complex_script " + dir.file("missing.txt")), AVERROR(EINVAL));
  EXPECT_TRUE(Logged(llError, "Error opening file " + dir.file("missing.txt") + "."));

  ASSERT_EQ(Parse("-vstats"), 0);
  ASSERT_TRUE(task->Fvstats_filename);
  // With no argument, -vstats makes a name that starts with "vstats_" and is as long as
  // "vstats_hhmmss.log".
  EXPECT_EQ(task->Fvstats_filename->size(), std::string("vstats_hhmmss.log").size());
  EXPECT_EQ(task->Fvstats_filename->rfind("vstats_", 0), 0u);
}

TEST_F(OptionHandlersTest, RemovedAndDeprecatedOptions) {
  EXPECT_EQ(Parse("-sameq"), AVERROR(EINVAL));
  const std::string removed =
      "Option \"sameq\" was removed. If you are looking for an option to preserve the quality "
      "(which is not what -sameq was for), use -qscale 0 or an equivalent quality factor option.";
  // The error starts with the removal notice plus CRLF, and the same notice is logged as a
  // warning.
  EXPECT_EQ(task->LastErrMsg().rfind(removed + "\r\n", 0), 0u);
  EXPECT_TRUE(Logged(llWarning, removed));
  EXPECT_EQ(Parse("-same_quant"), AVERROR(EINVAL));
  // vc and tvstd route "channel" and "standard" (capture devices know them) into the context's
  // fresh dictionaries, which no file group receives.
  EXPECT_EQ(Parse("-tvstd pal -vc 1"), 0);
  EXPECT_TRUE(Logged(llWarning, "This option is deprecated, use -standard."));
  EXPECT_TRUE(Logged(llWarning, "This option is deprecated, use -channel."));
  EXPECT_EQ(Format("standard"), "<none>");
}

TEST_F(OptionHandlersTest, VideoHooks) {
  // The hook text is split on "|" or on runs of spaces, so the double space in "fish.so  a b"
  // yields no empty word.
  ASSERT_EQ(Parse("-vhook \"watermark.so|-f|logo.png\" -vhook \"fish.so  a b\" "
                  "-VideoHookBitsPixel 24"),
            0);
  EXPECT_EQ(task->FVideoHookArgs,
            (std::vector<Strings>{{"watermark.so", "-f", "logo.png"}, {"fish.so", "a", "b"}}));
  EXPECT_EQ(task->VideoHookBitsPixel(), 24);
  // An empty hook text fails; the message is both raised and left as the last error.
  EXPECT_EQ(RaisedBy("-vhook \"\""), "Failed to add video hook function: ");
  EXPECT_EQ(task->LastErrMsg(), "Failed to add video hook function: ");
  // A malformed integer is refused, and the earlier value 24 is kept.
  EXPECT_EQ(Parse("-VideoHookBitsPixel 2x"), AVERROR(EINVAL));
  EXPECT_EQ(task->LastErrMsg().rfind("'2x' is not a valid integer value\r\n", 0), 0u);
  EXPECT_EQ(task->VideoHookBitsPixel(), 24);
}

TEST_F(OptionHandlersTest, StartAndLengthInSeconds) {
  // Seconds become microseconds (1.5 gives 1500000), and option names match regardless of case.
  ASSERT_EQ(ParseInput("-TimeStart 1.5 -timelength 2.25"), 0);
  EXPECT_EQ(Set().start_time, 1500000);
  EXPECT_EQ(Set().recording_time, 2250000);
  ASSERT_EQ(Parse("-timestart 0.0000015 -TimeLength 10"), 0);
  // 0.0000015 s is 1.5 µs, which is stored as 2.
  EXPECT_EQ(Set().start_time, 2);
  EXPECT_EQ(Set().recording_time, 10000000);
  const char saved = UserDecimalSeparator();
  // Numbers are read with the user's decimal separator: with ',' set, "1,25" gives 1250000 and
  // "1.25" fails. The separator is restored before the message is checked.
  SetUserDecimalSeparator(',');
  EXPECT_EQ(Parse("-TimeStart 1,25"), 0);
  EXPECT_EQ(Set().start_time, 1250000);
  EXPECT_EQ(Parse("-TimeStart 1.25"), AVERROR(EINVAL));
  SetUserDecimalSeparator(saved);
  EXPECT_EQ(task->LastErrMsg().rfind("'1.25' is not a valid floating point value\r\n", 0), 0u);
  // 1e300 seconds cannot be held in microseconds and is refused.
  EXPECT_EQ(Parse("-TimeLength 1e300"), AVERROR(EINVAL));
}

TEST_F(OptionHandlersTest, MaxAllocAndCpuflags) {
  // A non-numeric limit is logged as fatal; a negative limit is refused as well.
  EXPECT_EQ(Parse("-max_alloc 12x"), AVERROR(EINVAL));
  EXPECT_TRUE(Logged(llFatal, "Invalid max_alloc \"12x\"."));
  EXPECT_EQ(Parse("-max_alloc -5"), AVERROR(EINVAL));
  EXPECT_EQ(Parse("-max_alloc 1000000000"), 0);
  // Resets the allocation limit changed by the accepted value.
  av::av_max_alloc(INT_MAX);

  // A failed -cpuflags leaves the current flags unchanged.
  const int before = av::av_get_cpu_flags();
  EXPECT_LT(Parse("-cpuflags nonsense"), 0);
  EXPECT_EQ(LastOptionError().rfind("Failed to parse cpu flags \"nonsense\": ", 0), 0u);
  EXPECT_EQ(av::av_get_cpu_flags(), before);
  ASSERT_EQ(Parse("-cpuflags 0"), 0);
  EXPECT_EQ(av::av_get_cpu_flags(), 0);
  // Flags the processor lacks are never forced.
  ASSERT_EQ(Parse("-cpuflags +avx512+avx2+sse2"), 0);
  // -1 returns to detected flags, so the next parse starts from them.
  av::av_force_cpu_flags(-1);
  EXPECT_EQ(Parse("-cpuflags +avx512"), 0);
  const int forced = av::av_get_cpu_flags();
  av::av_force_cpu_flags(-1);
  // Every forced flag must also be among the detected ones.
  EXPECT_EQ(forced & ~av::av_get_cpu_flags(), 0);
}

TEST_F(OptionHandlersTest, Progress) {
  test::TempDir dir;
  const std::string name = dir.file("progress.txt");
  ASSERT_EQ(Parse("-progress " + name), 0);
  ASSERT_NE(task->Fprogress_avio, nullptr);
  // The test writes through the handle and then resets it before reading, expecting the line to be
  // in the file by then.
  av::avio_write(task->Fprogress_avio.get(), reinterpret_cast<const unsigned char*>("x=1\n"), 4);
  task->Fprogress_avio.reset();
  std::ifstream in(name);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "x=1");
  // The test expects FLastWrite to have moved off INT64_MAX.
  EXPECT_NE(task->FLastWrite.load(), INT64_MAX);

  // A path inside a missing folder makes the open fail with a negative code, and the error
  // includes the system message.
  EXPECT_LT(Parse("-progress " + dir.file("no/such/folder/p.txt")), 0);
  EXPECT_EQ(LastOptionError().rfind("Failed to open progress URL \"" +
                                        dir.file("no/such/folder/p.txt") +
                                        "\": No such file or directory",
                                    0),
            0u);
}

}  // namespace
}  // namespace kino
