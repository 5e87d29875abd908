// The option strings and names the dialog's settings build, beyond the defaults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "model/clip.h"
#include "model/output_options_builder.h"
#include "tests/common/test_env.h"

namespace kino::app {
namespace {

// One settings object, a 640x480 source and an environment whose FileExists answers from the
// existing set, so each test decides which output names count as taken.
class OutputOptionsTest : public ::testing::Test {
 protected:
  OutputOptionsTest() {
    // The lambda captures this, so each Build call sees the current contents of existing.
    env.FileExists = [this](const std::string& name) { return existing.count(name) > 0; };
  }
  // With the default clip range no -t appears in the options.
  TOutputOptions Build(const TClipRange& clip = {}) { return OutputOptions(s, src, clip, env); }

  TOutputSettings s;
  TSourceFacts src{"/v/clip.avi", "", true, 640, 480};
  TBuildEnvironment env;
  std::set<std::string> existing;
};

// PSP overrides the chosen rate, frame rate and codec: -ar 24000 and -r 15000/1001 win. The AAC
// encoder's name comes from the environment, here libfaac in place of aac.
TEST_F(OutputOptionsTest, PspForcesItsValuesOverTheUsersChoice) {
  s.Format = FormatIndex("PSP");
  s.AudioCodec = 1;       // AAC
  s.AudioSampleRate = 4;  // 44100
  s.FrameRate = 3;        // 25
  env.AacEncoderName = "libfaac";
  const TOutputOptions out = Build();
  EXPECT_EQ(out.Options,
            " -b:a 64k -b:v 200k -f psp -ar 24000 -r 15000/1001 -c:a libfaac -c:v mpeg4"
            " -vf \"scale=320:240:force_original_aspect_ratio=decrease:force_divisible_by=2,pad=320:240:(ow-iw)/2:(oh-ih)/2:black,setsar=1\" -sn");
  EXPECT_EQ(out.FileName, "/v/clip_(new)_psp.mp4");
}

// Index 2 gives 11025 and index 3 gives 22050 for FLV. Every other index tried here ends as -ar
// 44100, and both formats emit an -ar option even for index 0.
TEST_F(OutputOptionsTest, FlashFormatsKeepOnlyTheirRates) {
  const struct {
    const char* format;
    int rate;
    const char* expected;
  } cases[] = {{"FLV", 0, "-ar 44100"}, {"FLV", 1, "-ar 44100"}, {"FLV", 2, "-ar 11025"},
               {"FLV", 3, "-ar 22050"}, {"SWF", 1, "-ar 44100"}, {"SWF", 4, "-ar 44100"}};
  for (const auto& c : cases) {
    s.Format = FormatIndex(c.format);
    s.AudioSampleRate = c.rate;
    EXPECT_EQ(Build().Options, std::string(" -b:a 64k -b:v 200k ") + c.expected + " -sn")
        << c.format << " " << c.rate;
  }
}

// Codec 1 adds a DIVX tag and unofficial strictness. With frame rate index 0 it also adds -r
// 15000/1001 after the codec; an explicit rate such as index 4 (30) goes before the codec instead.
TEST_F(OutputOptionsTest, VideoEncoderChoices) {
  const struct {
    int codec, frameRate;
    const char* expected;
  } cases[] = {
      {1, 0, " -c:v mpeg4 -tag:v DIVX -vstrict unofficial -r 15000/1001 -sn"},
      {1, 4, " -r 30 -c:v mpeg4 -tag:v DIVX -vstrict unofficial -sn"},
      {2, 0, " -c:v libxvid -sn"},
      {3, 0, " -c:v libx264 -sn"},
  };
  for (const auto& c : cases) {
    s.VideoCodec = c.codec;
    s.FrameRate = c.frameRate;
    EXPECT_EQ(Build().Options, std::string(" -b:a 64k -b:v 200k") + c.expected);
  }
}

// Audio codec indexes 0 to 4 in order; index 0 adds no -c:a option at all.
TEST_F(OutputOptionsTest, AudioEncoderChoices) {
  const char* expected[] = {"", " -c:a aac -astrict experimental", " -c:a ac3", " -c:a flac",
                            " -c:a libmp3lame"};
  for (int codec = 0; codec < 5; ++codec) {
    s.AudioCodec = codec;
    EXPECT_EQ(Build().Options, std::string(" -b:a 64k -b:v 200k") + expected[codec] + " -sn");
  }
}

// With 4 processors and libx264 as the encoder (MKV's own, or video codec 3), -threads 4 goes
// right before -sn. It is not added for libxvid, nor when only 1 processor is reported.
TEST_F(OutputOptionsTest, ThreadsComeJustBeforeTheSubtitleSwitchForX264) {
  env.ProcessorCount = 4;
  s.Format = FormatIndex("MKV");
  EXPECT_EQ(Build().Options, " -b:a 64k -b:v 200k -c:v libx264 -threads 4 -sn");
  s.Format = FormatIndex("MP4");
  s.VideoCodec = 3;
  // Frame size 3 scales and pads into 352x288.
  s.FrameSize = 3;
  EXPECT_EQ(Build().Options,
            " -b:a 64k -b:v 200k -c:v libx264 -vf \"scale=352:288:force_original_aspect_ratio=decrease:force_divisible_by=2,pad=352:288:(ow-iw)/2:(oh-ih)/2:black,setsar=1\" -threads 4 -sn");
  s.VideoCodec = 2;
  EXPECT_EQ(Build().Options, " -b:a 64k -b:v 200k -c:v libxvid -vf \"scale=352:288:force_original_aspect_ratio=decrease:force_divisible_by=2,pad=352:288:(ow-iw)/2:(oh-ih)/2:black,setsar=1\" -sn");
  env.ProcessorCount = 1;
  s.VideoCodec = 3;
  EXPECT_EQ(Build().Options, " -b:a 64k -b:v 200k -c:v libx264 -vf \"scale=352:288:force_original_aspect_ratio=decrease:force_divisible_by=2,pad=352:288:(ow-iw)/2:(oh-ih)/2:black,setsar=1\" -sn");
}

// Fixes the order the builder keeps: volume, aspect, channels, sample rate, frame rate, then -sn.
// Aspect index 2 gives 16:9, sample rate index 3 gives 22050 and frame rate index 2 gives 15.
TEST_F(OutputOptionsTest, AudioSettingsAspectAndVolumeInTheirPlaces) {
  s.AudioChannels = 2;
  s.AudioSampleRate = 3;
  s.AdjustVolume = true;
  s.AudioVolume = "512";
  s.AspectRatio = 2;
  s.FrameRate = 2;
  EXPECT_EQ(Build().Options, " -b:a 64k -b:v 200k -vol 512 -aspect 16:9 -ac 2 -ar 22050 -r 15 -sn");
}

// Bit-rate texts are not checked: an empty audio rate leaves a bare k, and letters pass straight
// through.
TEST_F(OutputOptionsTest, EntriesAreCopiedAsTyped) {
  s.AudioBitRate = "";
  s.VideoBitRate = "abc";
  EXPECT_EQ(Build().Options, " -b:a k -b:v abck -sn");
}

// Margins are cut toward zero to even numbers. For example 5,5,3,3 become 4,4,2,2, giving a width
// of 640+2+2 and a height of 480+4+4, with the picture at x 2, y 4. A negative margin shrinks the
// total: 6 and -2 add 4 to the height. The filter is dropped when no margin is positive after
// evening.
TEST_F(OutputOptionsTest, PadMarginsAreMadeEven) {
  s.Pad = true;
  s.PadMargins = {"5", "5", "3", "3"};
  EXPECT_EQ(PadFilter(s, src), "pad=644:488:2:4:blue");
  EXPECT_EQ(Build().Options, " -b:a 64k -b:v 200k -vf \"pad=644:488:2:4:blue\" -sn");
  s.PadMargins = {"7", "-3", "1", "0"};  // 6, -2, 0, 0
  EXPECT_EQ(PadFilter(s, src), "pad=640:484:0:6:blue");
  s.PadMargins = {"1", "1", "-1", "0"};  // nothing positive once even
  EXPECT_EQ(PadFilter(s, src), "");
}

// Crop comes first and pad is sized from the cropped picture. Margins 10,20,30,40 leave
// 640-30-40=570 by 480-10-20=450, starting at x 30, y 10. Padding 4,4,8,8 then makes 586x458.
// Scaling to frame size 6, the flips, deinterlace and negate follow in that order.
TEST_F(OutputOptionsTest, CropThenPadFromTheCroppedSize) {
  s.Crop = true;
  s.CropMargins = {"10", "20", "30", "40"};
  s.Pad = true;
  s.PadMargins = {"4", "4", "8", "8"};
  s.FrameSize = 6;  // 320x240
  s.VertFlip = s.HoriFlip = s.Deinterlace = s.Negate = true;
  EXPECT_EQ(Build().Options,
            " -b:a 64k -b:v 200k -vf \"crop=570:450:30:10,pad=586:458:8:4:blue,scale=320:240:force_original_aspect_ratio=decrease:force_divisible_by=2,pad=320:240:(ow-iw)/2:(oh-ih)/2:black,setsar=1,"
            "vflip,hflip,yadif,negate\" -sn");
  // With crop off, pad is sized from the full 640x480, giving 656x488.
  s.Crop = false;  // margins left in the edits do not count
  EXPECT_EQ(PadFilter(s, src), "pad=656:488:8:4:blue");
}

// Margin texts that are not plain integers count as 0, and surrounding spaces are trimmed. So only
// " 4 " is read, taking 4 from the width. An angle that is not a number becomes 45 degrees.
TEST_F(OutputOptionsTest, NonNumericEntriesCountAsZeroOrTheDefaultAngle) {
  s.Crop = s.Pad = s.Rotate = true;
  s.CropMargins = {"x", "", "2.5", " 4 "};
  s.PadMargins = {"ten", "1e3", "--2", "0x10"};
  s.RotateAngle = "forty";
  EXPECT_EQ(CropFilter(s, src), "crop=636:480:0:0");
  EXPECT_EQ(PadFilter(s, src), "");
  EXPECT_EQ(Build().Options, " -b:a 64k -b:v 200k -vf \"crop=636:480:0:0,rotate=45*PI/180\" -sn");
  s.RotateAngle = " -90 ";
  EXPECT_EQ(RotateFilter(s.RotateAngle), "rotate=-90*PI/180");
  // All-zero margins produce no crop filter.
  s.CropMargins = {"0", "0", "0", "0"};
  EXPECT_EQ(CropFilter(s, src), "");
}

// A source without video gets no crop, pad or scale, whatever is set. A filter that needs no size,
// such as negate, still applies.
TEST_F(OutputOptionsTest, ASourceWithoutVideoGetsNoSizeFilters) {
  src.HasVideo = false;
  src.Width = src.Height = 0;
  s.Crop = s.Pad = true;
  s.CropMargins = {"2", "2", "2", "2"};
  s.PadMargins = {"2", "2", "2", "2"};
  s.FrameSize = 6;
  EXPECT_EQ(Build().Options, " -b:a 64k -b:v 200k -sn");
  s.Negate = true;
  EXPECT_EQ(Build().Options, " -b:a 64k -b:v 200k -vf \"negate\" -sn");
}

// Brightness is the slider divided by 100, so 50 gives 0.5. Contrast and saturation are 1 plus the
// slider divided by 100: -100 gives 0, 100 gives 2, and -30 gives 0.7. eq appears when either
// brightness or contrast is checked, and the unchecked one gets its neutral value.
TEST_F(OutputOptionsTest, PictureAdjustmentsMapTheSlidersOntoEqAndHue) {
  s.Brightness = true;
  s.BrightnessValue = 50;
  s.ContrastValue = 70;  // not checked: neutral
  EXPECT_EQ(Build().Options, " -b:a 64k -b:v 200k -vf \"eq=brightness=0.5:contrast=1\" -sn");
  s.Contrast = true;
  s.Brightness = false;
  s.ContrastValue = -100;
  s.Saturation = true;
  s.SaturationValue = -30;
  EXPECT_EQ(Build().Options,
            " -b:a 64k -b:v 200k -vf \"eq=brightness=0:contrast=0,hue=s=0.7\" -sn");
  EXPECT_EQ(EqFilter(-100, 100), "eq=brightness=-1:contrast=2");
  EXPECT_EQ(HueFilter(100), "hue=s=2");
}

// Alone, the watermark is read from the executable folder and overlaid 10 pixels in from the
// top-right corner. With other filters, they run from [in] into [video] before the overlay, and a
// colon in the folder is escaped with two backslashes.
TEST_F(OutputOptionsTest, WatermarkAloneIsTheOverlayConstruction) {
  s.WaterMark = true;
  env.ExecutableFolder = "/opt/kinorama/bin/";
  EXPECT_EQ(Build().Options,
            " -b:a 64k -b:v 200k -vf \"movie=/opt/kinorama/bin/watermark.png [watermark]; [in] "
            "[watermark] overlay=main_w-overlay_w-10:10 [out]\" -sn");
  s.VertFlip = true;
  EXPECT_EQ(WatermarkFilter("vflip", "/a:b/"),
            "movie=/a\\\\:b/watermark.png [watermark]; [in] vflip [video]; [video][watermark] "
            "overlay=main_w-overlay_w-10:10 [out]");
}

// Times are in microseconds. The start is measured from the first PTS: 2000000 - (-500000) gives
// -ss 2.5. The end minus the start, 14500000 - 2000000, gives -t 12.5. The start goes into the
// input options after any forced format and before an audio format's -vn.
TEST_F(OutputOptionsTest, ClipAddsDurationAndStart) {
  TClipState clip;
  clip.FFirstPTS = -500000;
  clip.FStartTime = 2000000;
  clip.FEndTime = 14500000;
  const TClipRange range = ClipRange(clip, true);
  s.AspectRatio = 1;
  EXPECT_EQ(Build(range).Options, " -b:a 64k -b:v 200k -aspect 4:3 -t 12.5 -sn");
  src.ForceFormat = "mpeg";
  EXPECT_EQ(InputOptions(s, src, range).Options, " -f mpeg -ss 2.5");
  s.Format = FormatIndex("MP3");
  EXPECT_EQ(InputOptions(s, src, range).Options, " -f mpeg -ss 2.5 -vn");
  // When the range is not applied, neither -t nor -ss appears.
  EXPECT_FALSE(ClipRange(clip, false).Applied);
  EXPECT_EQ(InputOptions(s, src, ClipRange(clip, false)).Options, " -f mpeg -vn");
}

// A taken name gets the lowest free number inside the parentheses, checked through FileExists on
// each build. Overwrite keeps the plain name even though it exists.
TEST_F(OutputOptionsTest, TakenNamesGetTheFirstFreeNumber) {
  existing = {"/v/clip_(new).mp4", "/v/clip_(new_1).mp4"};
  EXPECT_EQ(Build().FileName, "/v/clip_(new_2).mp4");
  existing.erase("/v/clip_(new_1).mp4");
  EXPECT_EQ(Build().FileName, "/v/clip_(new_1).mp4");
  s.Overwrite = true;
  EXPECT_EQ(Build().FileName, "/v/clip_(new).mp4");
}

// The output folder replaces the source's folder. For a disc format the number still goes inside
// the parentheses, before the norm and format ending.
TEST_F(OutputOptionsTest, OutputFolderAndNumberedDiscNames) {
  s.OutPath = "/out/";
  EXPECT_EQ(Build().FileName, "/out/clip_(new).mp4");
  s.Format = FormatIndex("VCD");
  s.Norm = 1;
  existing = {"/out/clip_(new)_pal_vcd.mpg"};
  EXPECT_EQ(Build().FileName, "/out/clip_(new_1)_pal_vcd.mpg");
}

// The audio hook box sets both audio hook flags and the video hooks follow their own boxes; the
// frame hooks and Join stay off.
TEST_F(OutputOptionsTest, HookFlagsFollowTheBoxes) {
  s.AudioHook = true;
  s.VideoInputHook = true;
  s.VideoOutputHook = false;
  const TOutputOptions out = Build();
  EXPECT_TRUE(out.AudioInputHook && out.AudioOutputHook && out.VideoInputHook);
  EXPECT_FALSE(out.VideoOutputHook || out.FrameInputHook || out.FrameOutputHook || out.Join);
}

// MachineEnvironment fills the folder, processor count and AAC encoder name but leaves FileExists
// empty.
TEST(BuildEnvironment, MachineAnswers) {
  EXPECT_GE(ProcessorCount(), 1);
  const TBuildEnvironment env = MachineEnvironment("/x/");
  EXPECT_EQ(env.ExecutableFolder, "/x/");
  EXPECT_EQ(env.ProcessorCount, ProcessorCount());
  EXPECT_TRUE(env.AacEncoderName == "aac" || env.AacEncoderName == "libfaac");
  EXPECT_FALSE(env.FileExists);
}

// The bin folder is returned when neither folder has the image. share/kinorama is returned only
// when it alone has the file, and a copy in bin wins over it.
TEST(BuildEnvironment, WatermarkBesideTheProgramElseInTheShareFolder) {
  test::TempDir temp;
  const std::string prefix = temp.path().string() + "/";
  std::filesystem::create_directories(prefix + "bin");
  std::filesystem::create_directories(prefix + "share/kinorama");
  EXPECT_EQ(WatermarkFolder(prefix + "bin/"), prefix + "bin/");
  std::ofstream(prefix + "share/kinorama/watermark.png") << "png";
  EXPECT_EQ(WatermarkFolder(prefix + "bin/"), prefix + "share/kinorama/");
  std::ofstream(prefix + "bin/watermark.png") << "png";  // a build tree's copy wins
  EXPECT_EQ(WatermarkFolder(prefix + "bin/"), prefix + "bin/");
}

}  // namespace
}  // namespace kino::app
