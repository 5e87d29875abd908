// Every output format with the dialog's default settings.
#include <gtest/gtest.h>

#include "model/output_options_builder.h"

namespace kino::app {
namespace {

// A disc's picture keeps the source's shape: fitted into 4:3 with black bars.
#define kDiscFit \
  "scale=768:576:force_original_aspect_ratio=decrease:force_divisible_by=2,pad=768:576:(ow-iw)/2:" \
  "(oh-ih)/2:black,setsar=1"

// One expected result per output format: the format's caption, the options expected after the
// bit-rate options, the expected output file name and the expected input options.
struct TFormatCase {
  const char* format;
  const char* options;  // after " -b:a 64k -b:v 1500k"
  const char* fileName;
  // Only the audio-only formats expect " -vn" here, so video is dropped on the input side; every
  // other row expects an empty string.
  const char* inputOptions;
};

// FormatIndex looks each row up by its caption, so the row order need not follow kFormats; only
// the count is checked against it.
const TFormatCase kCases[] = {
    {"VCD", " -target vcd -aspect 4:3 -vf \"" kDiscFit "\" -sn", "/media/clip_(new)_auto_vcd.mpg", ""},
    {"DVD", " -target dvd -aspect 4:3 -vf \"" kDiscFit "\" -sn", "/media/clip_(new)_auto_dvd.mpg", ""},
    {"3GP", " -b:a 12.2k -ac 1 -ar 8000 -vf \"scale=128:96:force_original_aspect_ratio=decrease:force_divisible_by=2,pad=128:96:(ow-iw)/2:(oh-ih)/2:black,setsar=1\" -sn", "/media/clip_(new).3gp", ""},
    {"AVI", " -sn", "/media/clip_(new).avi", ""},
    {"FLV", " -ar 44100 -sn", "/media/clip_(new).flv", ""},
    {"iPod", " -r 15000/1001 -c:a aac -astrict experimental -c:v mpeg4 -vf \"scale=320:240:force_original_aspect_ratio=decrease:force_divisible_by=2,pad=320:240:(ow-iw)/2:(oh-ih)/2:black,setsar=1\" -sn",
     "/media/clip_(new)_ipod.mp4", ""},
    {"MKV", " -c:v libx264 -sn", "/media/clip_(new).mkv", ""},
    {"MOV", " -sn", "/media/clip_(new).mov", ""},
    {"MP4", " -sn", "/media/clip_(new).mp4", ""},
    {"OGG", " -c:a libvorbis -c:v libtheora -sn", "/media/clip_(new).ogg", ""},
    {"PSP",
     " -f psp -ar 24000 -r 15000/1001 -c:a aac -astrict experimental -c:v mpeg4"
     " -vf \"scale=320:240:force_original_aspect_ratio=decrease:force_divisible_by=2,pad=320:240:(ow-iw)/2:(oh-ih)/2:black,setsar=1\" -sn",
     "/media/clip_(new)_psp.mp4", ""},
    {"RM10", " -c:v rv10 -sn", "/media/clip_(new)_rv10.rm", ""},
    {"RM20", " -c:v rv20 -sn", "/media/clip_(new)_rv20.rm", ""},
    {"SWF", " -ar 44100 -sn", "/media/clip_(new).swf", ""},
    {"WMV", " -c:a wmav2 -c:v wmv2 -sn", "/media/clip_(new).wmv", ""},
    {"WebM", " -f webm -c:a libvorbis -c:v libvpx -sn", "/media/clip_(new).webm", ""},
    {"M1V", " -sn", "/media/clip_(new).m1v", ""},
    {"M2V", " -sn", "/media/clip_(new).m2v", ""},
    {"AAC", " -sn", "/media/clip_(new).aac", " -vn"},
    {"AC3", " -sn", "/media/clip_(new).ac3", " -vn"},
    {"MP2", " -sn", "/media/clip_(new).mp2", " -vn"},
    {"MP3", " -sn", "/media/clip_(new).mp3", " -vn"},
    {"WAV", " -sn", "/media/clip_(new).wav", " -vn"},
    {"WMA", " -vn -c:a wmav2 -sn", "/media/clip_(new).wma", " -vn"},
};

// Each format is built with default settings except a 1500 video bit rate. The source is 640x480
// with video, and every file is reported missing, so no output name gets a number.
TEST(OutputFormats, EveryFormatWithDefaultSettings) {
  ASSERT_EQ(std::size(kCases), kFormats.size());
  TSourceFacts src{"/media/clip.avi", "", true, 640, 480};
  TBuildEnvironment env;
  env.FileExists = [](const std::string&) { return false; };
  for (const TFormatCase& c : kCases) {
    // All rows run inside one test, so this labels each failure with the format's caption.
    SCOPED_TRACE(c.format);
    TOutputSettings s;
    s.Format = FormatIndex(c.format);
    // A negative index means the caption was not found; the assertion stops the row before that
    // index reaches OutputOptions.
    ASSERT_GE(s.Format, 0);
    s.VideoBitRate = "1500";
    const TOutputOptions out = OutputOptions(s, src, {}, env);
    EXPECT_EQ(out.Options, std::string(" -b:a 64k -b:v 1500k") + c.options);
    EXPECT_EQ(out.FileName, c.fileName);
    const TInputOptions in = InputOptions(s, src, {});
    EXPECT_EQ(in.Options, c.inputOptions);
    EXPECT_EQ(in.FileName, "/media/clip.avi");
    // By default only the video output hook is on, at 32 bits per pixel.
    EXPECT_FALSE(out.AudioInputHook || out.AudioOutputHook || out.VideoInputHook);
    EXPECT_TRUE(out.VideoOutputHook);
    EXPECT_EQ(out.VideoHookBitsPixel, 32);
  }
}

// Lookup ignores letter case, and "Mp4" resolves to the default format. An unknown or empty
// caption gives -1.
TEST(OutputFormats, CaptionsAreFoundInAnyLetterCase) {
  EXPECT_EQ(FormatIndex("webm"), 15);
  EXPECT_EQ(FormatIndex("IPOD"), 5);
  EXPECT_EQ(FormatIndex("Mp4"), kDefaultFormat);
  EXPECT_EQ(FormatIndex("mpeg"), -1);
  EXPECT_EQ(FormatIndex(""), -1);
}

// Format 0 gives the VCD target and format 1 the DVD target. Norm 1 and 2 put pal or ntsc into
// both the -target value and the file name's ending. The video bit rate is left unset here, so it
// is 200k.
TEST(OutputFormats, DiscNormsNameTargetAndEnding) {
  TSourceFacts src{"/media/clip.avi", "", true, 640, 480};
  TBuildEnvironment env;
  env.FileExists = [](const std::string&) { return false; };
  const struct {
    int format, norm;
    const char* target;
    const char* name;
  } cases[] = {{0, 1, "-target pal-vcd", "/media/clip_(new)_pal_vcd.mpg"},
               {0, 2, "-target ntsc-vcd", "/media/clip_(new)_ntsc_vcd.mpg"},
               {1, 1, "-target pal-dvd", "/media/clip_(new)_pal_dvd.mpg"},
               {1, 2, "-target ntsc-dvd", "/media/clip_(new)_ntsc_dvd.mpg"}};
  for (const auto& c : cases) {
    TOutputSettings s;
    s.Format = c.format;
    s.Norm = c.norm;
    const TOutputOptions out = OutputOptions(s, src, {}, env);
    EXPECT_EQ(out.Options, std::string(" -b:a 64k -b:v 200k ") + c.target + " -aspect 4:3 -vf \"" +
                               kDiscFit + "\" -sn");
    EXPECT_EQ(out.FileName, c.name);
  }
}

}  // namespace
}  // namespace kino::app
