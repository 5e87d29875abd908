// Which controls of the options dialog apply to a format and a source.
#include "model/format_controls.h"

#include <gtest/gtest.h>

#include "model/output_options_builder.h"

namespace kino::app {
namespace {

// For every format index with a video source, the first entry of both codec lists stays enabled.
TEST(FormatControlsTest, EveryFormatHasItsRule) {
  for (size_t i = 0; i < kFormats.size(); ++i) {
    const TFormatControls c = FormatControls(int(i), true);
    EXPECT_TRUE(c.VideoCodecs[0] && c.AudioCodecs[0]) << kFormats[i];  // Auto always applies
  }
}

// Rows are compared as whole arrays, so changing any single codec flag, or the order of the
// encoder lists, fails the row. videoSet and audioSet are the expected VideoCodecSet and
// AudioCodecSet.
TEST(FormatControlsTest, WhatEachFormatOffers) {
  // Video encoders: Auto, DivX, XviD, X264; audio encoders: Auto, AAC, AC3, FLAC, MP3.
  const struct {
    const char* format;
    bool video;
    std::array<bool, 4> videoCodecs;
    std::array<bool, 5> audioCodecs;
    bool videoSet, audioSet;
  } cases[] = {
      {"MP4", true, {1, 1, 1, 1}, {1, 1, 1, 0, 1}, false, false},
      {"WebM", true, {1, 0, 0, 0}, {1, 0, 0, 0, 0}, true, true},  // VP8 and Vorbis only
      {"MKV", true, {1, 0, 0, 0}, {1, 1, 1, 1, 1}, true, false},
      {"FLV", true, {1, 0, 0, 1}, {1, 1, 0, 0, 1}, false, false},
      {"MP3", false, {1, 0, 0, 0}, {1, 0, 0, 0, 1}, false, false},
      {"WAV", false, {1, 0, 0, 0}, {1, 0, 0, 0, 0}, false, false},
      {"DVD", true, {1, 0, 0, 0}, {1, 0, 0, 0, 0}, true, true},
  };
  for (const auto& c : cases) {
    const TFormatControls got = FormatControls(FormatIndex(c.format), true);
    EXPECT_EQ(got.Video, c.video) << c.format;
    EXPECT_EQ(got.VideoCodecs, c.videoCodecs) << c.format;
    EXPECT_EQ(got.AudioCodecs, c.audioCodecs) << c.format;
    EXPECT_EQ(got.VideoCodecSet, c.videoSet) << c.format;
    EXPECT_EQ(got.AudioCodecSet, c.audioSet) << c.format;
  }
  // Of these two formats, only DVD offers the Norm control.
  EXPECT_TRUE(FormatControls(FormatIndex("DVD"), true).Norm);
  EXPECT_FALSE(FormatControls(FormatIndex("MP4"), true).Norm);
}

// Without pictures in the source only Auto stays among the video codecs, while audio choices such
// as MP3 at index 4 remain.
TEST(FormatControlsTest, ASourceWithoutPicturesHasNoVideoChoices) {
  const TFormatControls c = FormatControls(FormatIndex("MP4"), false);
  EXPECT_FALSE(c.Video);
  EXPECT_EQ(c.VideoCodecs, (std::array<bool, 4>{true, false, false, false}));
  EXPECT_TRUE(c.AudioCodecs[4]);
}

TEST(FormatControlsTest, EncodersTheLibrariesLackAreNotOffered) {
  // The callback reports libxvid and libfaac as absent. XviD at index 2 is therefore disabled, and
  // AAC at index 1 too, because libfaac is passed as the AAC encoder.
  const auto has = [](const std::string& name) { return name != "libxvid" && name != "libfaac"; };
  const TFormatControls c = FormatControls(FormatIndex("AVI"), true, has, "libfaac");
  EXPECT_EQ(c.VideoCodecs, (std::array<bool, 4>{true, true, false, true}));
  EXPECT_FALSE(c.AudioCodecs[1]);
  // Index 4 maps to libmp3lame whatever AAC name is given; the Auto video entry has an empty
  // encoder name.
  EXPECT_EQ(AudioEncoderName(4, "aac"), "libmp3lame");
  EXPECT_EQ(VideoEncoderName(0), "");
}

}  // namespace
}  // namespace kino::app
