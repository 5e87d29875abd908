// The decoder on files it did not make: every sample is opened, described, decoded, stepped
// back in and converted to a bitmap, without a failure other than the ones it reports.
#include <gtest/gtest.h>

#include "media/decoder/ff_decoder.h"
#include "tests/common/test_env.h"

namespace kino {
namespace {

TEST(RealMedia, OpenDescribeDecodeAndStep) {
  test::LoadMediaLibraries();
  KINO_REQUIRE_SHARED_MEDIA(test::SharedMediaDir());
  int opened = 0;
  for (const auto& entry : std::filesystem::directory_iterator(test::SharedMediaDir())) {
    const std::string name = entry.path().string();
    if (entry.path().extension() == ".md") continue;
    SCOPED_TRACE(name);
    TFFDecoder d;
    if (!d.LoadFile(name)) {
      EXPECT_FALSE(d.LastErrMsg().empty());
      continue;
    }
    ++opened;
    const std::string text = d.FileInfoText();
    EXPECT_EQ(text.rfind("File Name: " + name + "\r\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    int pictures = 0;
    while (d.VideoStreamCount() > 0 && pictures < 60 && d.Decode(-1)) ++pictures;
    if (pictures > 2 && d.FormatName() != "image2") {
      const std::int64_t current = d.FrameInfo().PTS;
      ASSERT_TRUE(d.DecodePreviousFrame(-1)) << d.LastErrMsg();
      EXPECT_LT(d.FrameInfo().PTS, current);
      TBitmap bitmap;
      EXPECT_TRUE(d.CopyToBitmap(bitmap)) << d.LastErrMsg();
      EXPECT_EQ(bitmap.Width(), d.FrameInfo().Width);
    }
    if (d.AudioStreamCount() > 0) {
      ASSERT_TRUE(d.Seek(0, 0) || d.FormatName() == "image2");
      int bytes = 0;
      while (d.DecodeAudio(-1)) bytes += d.WaveInfo().Size;
      EXPECT_GT(bytes, 0);
    }
  }
  EXPECT_GT(opened, 10);
}

}  // namespace
}  // namespace kino
