/*
 * Checks the preset text given as the second argument of Parse, preset files named by -vpre,
 * -apre, -spre and -fpre, and the -target option that fills many settings at once for a disc or
 * camcorder format. Preset lines are key=value pairs with comments, blank lines and mixed line
 * breaks; bad lines halt the parse or are logged and skipped, as the flag decides. Targets take
 * their norm from a prefix or, failing that, from the frame rate of the opened inputs through
 * GuessTargetNorm.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "tests/media/options/task_fixture.h"

namespace kino {
namespace {

using test::kInvalidArgument;
using Strings = std::vector<std::string>;

// Adds nothing to the shared task fixture.
class PresetsTest : public test::TaskTest {};

TEST_F(PresetsTest, PresetTextLines) {
  // The literal <CRLF> in preset text separates lines, while the info line shows the text as
  // given.
  ASSERT_EQ(Parse("", "acodec=aac<CRLF>b:a=128k"), 0);
  EXPECT_EQ(Pairs(Set().codec_names), Strings{"a=aac"});
  EXPECT_EQ(Codec("b:a"), "128k");
  EXPECT_TRUE(Logged(llInfo, "ParsePresets for output file:\r\nacodec=aac<CRLF>b:a=128k"));
  EXPECT_TRUE(Logged(llDebug, "Applying preset acodec with argument aac."));

  // Lines starting with # and blank lines are skipped, keys are matched without regard to case
  // (VCODEC becomes v=mpeg4), blanks around a line are trimmed, and \r\n, \n and \r all end a
  // line.
  ASSERT_EQ(Parse("-y", "  # a comment\r\n\r\nVCODEC=mpeg4\n  fflags=+genpts  \rg=12\n"), 0);
  EXPECT_EQ(Pairs(Set().codec_names), Strings{"v=mpeg4"});
  EXPECT_EQ(Format("fflags"), "+genpts");
  EXPECT_EQ(Codec("g"), "12");
  // fflags lands only in the format dictionary, not in the codec one.
  EXPECT_EQ(Codec("fflags"), "<none>");
}

TEST_F(PresetsTest, InvalidLinesWithAndWithoutTheHaltFlag) {
  // A line without '=' halts with EINVAL and the message quotes the line; "=x", with an empty key,
  // does too.
  EXPECT_EQ(Parse("-y", "acodec=aac\nnoequals\nb:a=1"), AVERROR(EINVAL));
  EXPECT_EQ(task->LastErrMsg(), "Invalid syntax: \"noequals\"\r\n" + kInvalidArgument);
  EXPECT_TRUE(Logged(llError, "Invalid syntax: \"noequals\""));
  EXPECT_EQ(Parse("-y", "=x"), AVERROR(EINVAL));

  // An unknown key gives option-not-found, with a message showing how the line was split.
  EXPECT_EQ(Parse("-y", "nosuchkey=1\nb:a=1"), AVERROR_OPTION_NOT_FOUND);
  EXPECT_EQ(task->LastErrMsg(),
            "Invalid option or argument: \"nosuchkey=1\", parsed as \"nosuchkey\" = \"1\"\r\n"
            "Option not found");

  // Without the flag bad lines are logged and skipped.
  ASSERT_EQ(Parse("-y", "noequals\nnosuchkey=1\nb:a=96k", kOutputFile, false), 0);
  // The valid line after the two bad ones is still applied.
  EXPECT_EQ(Codec("b:a"), "96k");
  // A line without '=' is read as a key with an empty value.
  EXPECT_TRUE(Logged(llError, "Invalid option or argument: \"noequals\", parsed as \"noequals\" "
                              "= \"\""));
}

TEST_F(PresetsTest, OrderAgainstTheOptionString) {
  // Per-stream values of the string come after the preset's and win; library options of the
  // preset replace the string's.
  ASSERT_EQ(Parse("-c:a mp2 -maxrate 1M", "acodec=aac\nmaxrate=2M"), 0);
  // The preset's a=aac comes first, so the string's a=mp2 is the last match, while maxrate from
  // the preset replaces the string's 1M.
  EXPECT_EQ(Pairs(Set().codec_names), (Strings{"a=aac", "a=mp2"}));
  EXPECT_EQ(Codec("maxrate"), "2M");
  // Handlers of the file group come after the preset text.
  ASSERT_EQ(Parse("-b 300k", "b:v=1M"), 0);
  // -b 300k is stored as b:v and replaces the preset's 1M.
  EXPECT_EQ(Codec("b:v"), "300k");
}

TEST_F(PresetsTest, PresetFiles) {
  test::TempDir dir;
  const std::string utf8 = dir.file("x264.ffpreset");
  // A UTF-8 file starting with a byte order mark, with CRLF line breaks and a comment line.
  std::ofstream(utf8, std::ios::binary) << "\xEF\xBB\xBF# preset\r\nvcodec=libx264\r\ng=250\r\n";
  const std::string utf16 = dir.file("audio.ffpreset");
  {
    std::ofstream out(utf16, std::ios::binary);
    // The UTF-16 little-endian byte order mark; the loop then writes each ASCII character followed
    // by a zero byte.
    out << std::string("\xFF\xFE", 2);
    for (char c : std::string("b:a=96k\r\nacodec=aac\r\n")) out << c << '\0';
  }
  // Both encodings are read; vcodec and acodec become v and a pairs in the order the files are
  // named.
  ASSERT_EQ(Parse("-vpre " + utf8 + " -apre " + utf16), 0);
  EXPECT_EQ(Pairs(Set().codec_names), (Strings{"v=libx264", "a=aac"}));
  EXPECT_EQ(Codec("g"), "250");
  EXPECT_EQ(Codec("b:a"), "96k");
  EXPECT_TRUE(Logged(llInfo, "Parse preset file: " + utf8));

  const std::string bad = dir.file("bad.ffpreset");
  // -fpre reports a bad line with the full path of the file in front of the message.
  std::ofstream(bad) << "oops\n";
  EXPECT_EQ(Parse("-fpre " + bad), AVERROR(EINVAL));
  EXPECT_EQ(task->LastErrMsg().rfind(bad + ": Invalid syntax: \"oops\"\r\n", 0), 0u);
  // Opening the stream again truncates the file, so only the new line is in it.
  std::ofstream(bad) << "nosuch=1\n";
  EXPECT_EQ(Parse("-spre " + bad), AVERROR_OPTION_NOT_FOUND);
  // Here the message is expected to start with the bare file name.
  EXPECT_EQ(task->LastErrMsg().rfind("bad.ffpreset: Invalid option or argument: \"nosuch=1\", "
                                     "parsed as \"nosuch\" = \"1\"",
                                     0),
            0u);

  const std::string missing = dir.file("missing.ffpreset");
  // A missing preset file halts with EINVAL; without the flag the parse returns 0 and only logs
  // it.
  EXPECT_EQ(Parse("-vpre " + missing), AVERROR(EINVAL));
  EXPECT_EQ(task->LastErrMsg().rfind("Preset file \"" + missing + "\" not found\r\n", 0), 0u);
  EXPECT_EQ(Parse("-vpre " + missing, "", kOutputFile, false), 0);
  EXPECT_TRUE(Logged(llError, "Preset file \"" + missing + "\" not found"));
  // A folder or a device is no preset file.
  EXPECT_EQ(Parse("-vpre " + dir.path().string()), AVERROR(EINVAL));
  EXPECT_EQ(Parse("-vpre /dev/zero"), AVERROR(EINVAL));
}

// Helpers that return the first stored pair of each list; at(0) throws when a target set nothing.
class TargetTest : public test::TaskTest {
 protected:
  std::string Size() { return Pairs(Set().frame_sizes).at(0); }
  std::string Rate() { return Pairs(Set().frame_rates).at(0); }
  std::string PixFmt() { return Pairs(Set().frame_pix_fmts).at(0); }
};

TEST_F(TargetTest, DiscTargetsByNorm) {
  // pal-dvd sets the dvd format, 720x576 at 25 frames per second, a GOP of 15, the video, audio
  // and mux rates, packet size and a 48000 sample rate.
  ASSERT_EQ(Parse("-target pal-dvd"), 0);
  EXPECT_EQ(Pairs(Set().codec_names), (Strings{"v=mpeg2video", "a=ac3"}));
  EXPECT_EQ(Set().format, "dvd");
  EXPECT_EQ(Size(), "=720x576");
  EXPECT_EQ(Rate(), "=25");
  EXPECT_EQ(PixFmt(), "=yuv420p");
  EXPECT_EQ(Codec("g"), "15");
  EXPECT_EQ(Codec("b:v"), "6000000");
  EXPECT_EQ(Codec("maxrate"), "9000000");
  EXPECT_EQ(Codec("bufsize"), "1835008");
  EXPECT_EQ(Codec("b:a"), "448000");
  EXPECT_EQ(Format("packetsize"), "2048");
  EXPECT_EQ(Format("muxrate"), "10080000");
  EXPECT_EQ(Pairs(Set().audio_sample_rate), Strings{"=48000"});

  // NTSC changes size and rate to 720x480 at 30000/1001 and the GOP to 18; film keeps NTSC's size
  // and GOP at 24000/1001.
  ASSERT_EQ(Parse("-target ntsc-dvd"), 0);
  EXPECT_EQ(Size(), "=720x480");
  EXPECT_EQ(Rate(), "=30000/1001");
  EXPECT_EQ(Codec("g"), "18");
  ASSERT_EQ(Parse("-target film-dvd"), 0);
  EXPECT_EQ(Size(), "=720x480");
  EXPECT_EQ(Rate(), "=24000/1001");
  EXPECT_EQ(Codec("g"), "18");

  // VCD uses mpeg1video with mp2, 352x288, a minimum rate, two audio channels and a mux preload of
  // 0.44.
  ASSERT_EQ(Parse("-target pal-vcd"), 0);
  EXPECT_EQ(Pairs(Set().codec_names), (Strings{"v=mpeg1video", "a=mp2"}));
  EXPECT_EQ(Size(), "=352x288");
  EXPECT_EQ(Codec("minrate"), "1150000");
  EXPECT_EQ(Format("muxrate"), "1411200");
  EXPECT_EQ(Pairs(Set().audio_channels), Strings{"=2"});
  EXPECT_FLOAT_EQ(Set().mux_preload, 0.44f);

  // SVCD sets scan_offset, a minimum rate of 0, leaves muxrate unset and the preload at 0.
  ASSERT_EQ(Parse("-target ntsc-svcd"), 0);
  EXPECT_EQ(Size(), "=480x480");
  EXPECT_EQ(Codec("scan_offset"), "1");
  EXPECT_EQ(Codec("minrate"), "0");
  EXPECT_EQ(Format("muxrate"), "<none>");
  EXPECT_FLOAT_EQ(Set().mux_preload, 0.0f);
}

TEST_F(TargetTest, CamcorderTargets) {
  // Each row is a target, the frame size it sets and the pixel format it sets.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"pal-dv", "=720x576", "=yuv420p"},
      {"ntsc-dv", "=720x480", "=yuv411p"},
      {"film-dv", "=720x480", "=yuv411p"},
      {"pal-dv50", "=720x576", "=yuv422p"},
      {"ntsc-dv50", "=720x480", "=yuv422p"},
  };
  for (const auto& [target, size, pixFmt] : cases) {
    ASSERT_EQ(Parse(std::string("-target ") + target), 0) << target;
    EXPECT_EQ(Set().format, "dv");
    EXPECT_EQ(Size(), size) << target;
    EXPECT_EQ(PixFmt(), pixFmt) << target;
    EXPECT_EQ(Pairs(Set().audio_channels), Strings{"=2"});
  }
  // Later options of the string still win over the target's.
  ASSERT_EQ(Parse("-target pal-dv -s 640x480"), 0);
  // Both sizes are stored in order, so the later 640x480 is the one a stream lookup takes.
  EXPECT_EQ(Pairs(Set().frame_sizes), (Strings{"=720x576", "=640x480"}));
}

TEST_F(TargetTest, NormFromTheInputs) {
  // With no norm prefix and no inputs opened, the target raises.
  EXPECT_EQ(RaisedBy("-target dvd"),
            "Could not determine norm (PAL/NTSC/NTSC-Film) for target.\r\nPlease prefix target "
            "with \"pal-\", \"ntsc-\" or \"film-\",\r\nor set a framerate with \"-r xxx\".");
  task->OpenInput(test::MediaFile("audio.wav"));
  task->OpenInput(test::MediaFile("h264_aac.mp4"));  // 25 frames per second
  // The audio file gives no rate, so the 25 frames per second of the second input make the norm
  // PAL.
  ASSERT_EQ(Parse("-target dvd"), 0);
  EXPECT_TRUE(Logged(llInfo, "Assuming PAL for target."));
  EXPECT_EQ(Size(), "=720x576");

  // cd is no known target, and DVD is refused as the name is matched with its case.
  EXPECT_EQ(Parse("-target pal-cd"), AVERROR(EINVAL));
  EXPECT_EQ(task->LastErrMsg().rfind("Unknown target: cd\r\n", 0), 0u);
  EXPECT_EQ(Parse("-target DVD"), AVERROR(EINVAL));
}

TEST(TargetNorm, GuessedFromTheFirstVideoStreamWithAKnownRate) {
  using C = TNormCandidate;
  const C audio{AVMEDIA_TYPE_AUDIO, {25, 1}};
  const C thirty{AVMEDIA_TYPE_VIDEO, {30, 1}};
  const C pal{AVMEDIA_TYPE_VIDEO, {25, 1}};
  const C ntsc{AVMEDIA_TYPE_VIDEO, {30000, 1001}};
  const C film{AVMEDIA_TYPE_VIDEO, {24000, 1001}};
  const C none{AVMEDIA_TYPE_VIDEO, {0, 0}};
  // Unknown for no candidates, for audio only (even at 25) and for a video rate that is none of
  // the three norms.
  EXPECT_EQ(GuessTargetNorm({}), TTargetNorm::Unknown);
  EXPECT_EQ(GuessTargetNorm({audio}), TTargetNorm::Unknown);
  EXPECT_EQ(GuessTargetNorm({thirty}), TTargetNorm::Unknown);
  // Candidates with no rate or another rate are skipped until a known one: PAL here, ahead of the
  // later NTSC.
  EXPECT_EQ(GuessTargetNorm({none, thirty, pal, ntsc}), TTargetNorm::PAL);
  EXPECT_EQ(GuessTargetNorm({audio, ntsc, pal}), TTargetNorm::NTSC);
  // The film rate 24000/1001 maps to the NTSC norm.
  EXPECT_EQ(GuessTargetNorm({film}), TTargetNorm::NTSC);
}

}  // namespace
}  // namespace kino
