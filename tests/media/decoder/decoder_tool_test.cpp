/*
 * Checks the decoder's command-line helpers. PrintFileInfo writes info text with LF line ends to
 * one stream and errors to the other, returning 0 or 1. ExtractFrame writes a 24-bit BMP of the
 * picture shown at a given time, which is compared with what TFFDecoder itself gives.
 * DecodeFrameAt must land on the picture that linear decoding gives.
 */
#include "media/decoder/decoder_tool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "media/decoder/ff_decoder.h"
#include "tests/common/test_env.h"

namespace kino {
namespace {

class DecoderTool : public ::testing::Test {
 protected:
  void SetUp() override { test::LoadMediaLibraries(); }
};

TEST_F(DecoderTool, PrintFileInfo) {
  std::ostringstream out, err;
  ASSERT_EQ(PrintFileInfo(test::MediaFile("tags.mkv"), out, err), 0) << err.str();
  EXPECT_EQ(out.str().find('\r'), std::string::npos);
  // rfind at 0 checks that the output starts with these two lines.
  EXPECT_EQ(out.str().rfind("File Name: " + test::MediaFile("tags.mkv") + "\nFormat Name: matroska,webm\n", 0), 0u);
  EXPECT_EQ(err.str(), "");

  std::ostringstream none, why;
  EXPECT_EQ(PrintFileInfo("/nonexistent/clip.mp4", none, why), 1);
  EXPECT_EQ(none.str(), "");
  EXPECT_EQ(why.str(), "/nonexistent/clip.mp4: No such file or directory\n");
}

// The bitmap file of a picture and the picture the decoder shows at that time.
TEST_F(DecoderTool, ExtractFrame) {
  test::TempDir dir;
  const std::string bmp = dir.file("frame.bmp");
  std::ostringstream err;
  ASSERT_EQ(ExtractFrame(test::MediaFile("steps.mp4"), 2.4, bmp, err), 0) << err.str();
  std::ifstream in(bmp, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(file.size(), 54u);
  EXPECT_EQ(file.substr(0, 2), "BM");
  // A 54-byte header (14 file plus 40 info) and 320×240 pixels at 3 bytes, in rows of 960 bytes
  // that need no padding.
  EXPECT_EQ(file.size(), 54u + 320 * 240 * 3);

  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("steps.mp4")));
  // 61 decodes make picture 60 current, which starts at 60 × 40 ms = 2.4 s.
  for (int i = 0; i <= 60; ++i) ASSERT_TRUE(d.Decode(-1));
  d.SetBitmapBitsPixel(24);
  TBitmap expected;
  ASSERT_TRUE(d.CopyToBitmap(expected));
  // Bottom-up rows in the file: the file's last row is the picture's first.
  const char* lastRow = file.data() + 54 + 239 * 960;
  EXPECT_EQ(std::memcmp(lastRow, expected.ScanLine(0), 960), 0) << "picture 60 is shown at 2.4 s";
}

TEST_F(DecoderTool, ExactFrames) {
  TFFDecoder linear, d;
  ASSERT_TRUE(linear.LoadFile(test::MediaFile("steps.ts")));
  ASSERT_TRUE(d.LoadFile(test::MediaFile("steps.ts")));
  std::vector<std::int64_t> times;
  while (linear.Decode(-1)) times.push_back(linear.FrameInfo().PTS);
  for (int n : {97, 3, 50, 49, 0, 62, 99, 1}) {
    // Pictures are 40000 apart, so adding 15000 aims inside picture n: n = 3 asks for 135000 and
    // must give times[3].
    ASSERT_TRUE(DecodeFrameAt(d, n * 40000 + 15000)) << n;  // within the picture's time
    EXPECT_EQ(d.FrameInfo().PTS, times[n]) << n;
  }
}

TEST_F(DecoderTool, ExtractFrameFailures) {
  test::TempDir dir;
  std::ostringstream err;
  EXPECT_EQ(ExtractFrame(test::MediaFile("audio.wav"), 0, dir.file("a.bmp"), err), 1);
  EXPECT_EQ(err.str(), "no video stream.\n");
  err.str("");
  // 60 s lies past the end of the file.
  EXPECT_EQ(ExtractFrame(test::MediaFile("steps.mp4"), 60, dir.file("b.bmp"), err), 1);
  EXPECT_EQ(err.str(), "TFFDecoder.Decode() for video: stream eof reached.\n");
  err.str("");
  EXPECT_EQ(ExtractFrame(test::MediaFile("steps.mp4"), 1, "/nonexistent/dir/c.bmp", err), 1);
  EXPECT_FALSE(err.str().empty());
  EXPECT_EQ(ExtractFrame(test::MediaFile("steps.mp4"), -1, dir.file("d.bmp"), err), 1);
  // A failed extraction leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.bmp")));
}

}  // namespace
}  // namespace kino
