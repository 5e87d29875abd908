/*
 * Tests TFormatConverter, which turns a picture of any pixel format into an RGB picture and a
 * bitmap of the chosen depth, and back. PictureToRGB converts, or refers to the caller's picture
 * when its layout already matches, and with its last argument true also copies the result into the
 * bitmap; BitmapToRGB copies the bitmap back into the RGB picture and RGBToPicture converts that
 * to the caller's format. The copy steps need a result from a successful PictureToRGB, and a depth
 * change discards it. Conversion contexts and buffers are kept between calls of the same geometry.
 */
#include "media/support/format_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "tests/common/test_env.h"

namespace kino {
namespace {

// Allocates an owned frame; a failed buffer allocation shows as a test failure, not an exception.
FramePtr MakeFrame(AVPixelFormat format, int width, int height) {
  FramePtr frame(av::av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  // Rows padded to 4 bytes only, so a BGRA frame has exactly the bitmap's row size.
  EXPECT_EQ(av::av_frame_get_buffer(frame.get(), 4), 0);
  return frame;
}

std::uint8_t* Pixel(const AVFrame& frame, int plane, int x, int y, int bytesPerPixel = 1) {
  // Address of pixel (x, y) in one plane, stepping linesize bytes per row so row padding is
  // skipped.
  return frame.data[plane] + y * frame.linesize[plane] + x * bytesPerPixel;
}

// BGRA with every pixel set from its position, rows told apart by blue.
FramePtr MakeBGRA(int width, int height) {
  FramePtr frame = MakeFrame(AV_PIX_FMT_BGRA, width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = Pixel(*frame, 0, x, y, 4);
      // Green and red hold the low and high byte of x, so every column is distinct; alpha is
      // opaque.
      p[0] = std::uint8_t(y * 7), p[1] = std::uint8_t(x), p[2] = std::uint8_t(x >> 8), p[3] = 255;
    }
  return frame;
}

// A smooth YUV 4:2:0 picture whose colours all lie inside RGB, so only rounding is lost.
FramePtr MakeYUV(int width, int height, bool black = false) {
  FramePtr frame = MakeFrame(AV_PIX_FMT_YUV420P, width, height);
  // Luma runs from 60 up to below 200 across and down; black is 16, the limited-range floor.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      *Pixel(*frame, 0, x, y) = black ? 16 : std::uint8_t(60 + 120 * x / width + 20 * y / height);
  // Chroma planes are half size rounded up, so odd sizes keep their last column and row; black
  // chroma is 128, the neutral value.
  for (int y = 0; y < (height + 1) / 2; ++y)
    for (int x = 0; x < (width + 1) / 2; ++x) {
      *Pixel(*frame, 1, x, y) = black ? 128 : std::uint8_t(110 + 60 * x / width);
      *Pixel(*frame, 2, x, y) = black ? 128 : std::uint8_t(140 - 50 * y / height);
    }
  return frame;
}

// Largest absolute difference between two frames over the first width by height samples of one
// plane.
int MaxPlaneDifference(const AVFrame& a, const AVFrame& b, int plane, int width, int height) {
  int worst = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      worst = std::max(worst, std::abs(*Pixel(a, plane, x, y) - *Pixel(b, plane, x, y)));
  return worst;
}

class FormatConverterTest : public ::testing::Test {
 protected:
  void SetUp() override { test::LoadMediaLibraries(); }

  // Returns the text of what the action raised, or an empty string when it raised nothing.
  template <typename F>
  static std::string ErrorOf(F&& action) {
    try {
      action();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  // A fresh converter for each test, at its default depth.
  TFormatConverter conv;
};

TEST_F(FormatConverterTest, DepthTableAndPixelLayouts) {
  // A pure red pixel in each depth: red sits in the high bits of the 15- and 16-bit layouts.
  // The last pixel of an odd-width row is checked: its colour must not come from past the row.
  struct Case {
    int set;
    TBMPPixelFormat format;
    int bits;
    AVPixelFormat avFormat;
    std::vector<std::uint8_t> red;
  } const table[] = {
      {8, pf8bit, 8, AV_PIX_FMT_BGR8, {0x07}},
      {15, pf15bit, 16, AV_PIX_FMT_RGB555LE, {0x00, 0x7c}},
      {16, pf16bit, 16, AV_PIX_FMT_RGB565LE, {0x00, 0xf8}},
      {24, pf24bit, 24, AV_PIX_FMT_BGR24, {0x00, 0x00, 0xff}},
      {32, pf32bit, 32, AV_PIX_FMT_BGRA, {0x00, 0x00, 0xff, 0xff}},
  };
  // The defaults are 32 bits per pixel and bicubic scaling.
  EXPECT_EQ(conv.BitsPixel(), 32);
  EXPECT_EQ(conv.sws_flags(), SWS_BICUBIC);
  FramePtr red = MakeFrame(AV_PIX_FMT_BGRA, 3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) std::memcpy(Pixel(*red, 0, x, y, 4), "\x00\x00\xff\xff", 4);
  for (const Case& c : table) {
    TFormatConverter fresh;
    // A new converter each time, so one depth's settings cannot carry into the next case.
    fresh.SetBitsPixel(c.set);
    EXPECT_EQ(fresh.BMPPixFmt(), c.format) << c.set;
    // 15 is stored in 16-bit pixels, so BitsPixel reads back 16 for it.
    EXPECT_EQ(fresh.BitsPixel(), c.bits) << c.set;
    EXPECT_EQ(fresh.AVPixFmt(), c.avFormat) << c.set;
    EXPECT_EQ(fresh.Bitmap().PixelFormat(), c.format) << c.set;
    // The last argument true copies the result into the bitmap that is read below.
    ASSERT_TRUE(fresh.PictureToRGB(PictureOf(*red), AV_PIX_FMT_BGRA, 3, 2, true)) << c.set;
    const TDIB& dib = *fresh.DIB();
    EXPECT_EQ(dib.bmBitsPixel, c.bits);
    EXPECT_EQ(dib.bmPlanes, 1);
    // Column 2 is the last of the 3-pixel row, at twice the pixel's byte count, e.g. byte 4 at 16
    // bits.
    const std::uint8_t* pixel = fresh.Bitmap().ScanLine(1) + 2 * c.red.size();
    EXPECT_EQ(std::vector<std::uint8_t>(pixel, pixel + c.red.size()), c.red) << c.set;
  }
}

TEST_F(FormatConverterTest, InvalidDepthsRaiseAndKeepTheFormat) {
  conv.SetBitsPixel(24);
  // 12 and 0 are not depths the converter accepts; the failed calls leave the depth at 24.
  EXPECT_EQ(ErrorOf([&] { conv.SetBitsPixel(12); }), "Invalid BitsPixel 12");
  EXPECT_THROW(conv.SetBitsPixel(0), EComponentError);
  // Out-of-range pixel format values are rejected with their number in the text.
  EXPECT_EQ(ErrorOf([&] { conv.SetBMPPixFmt(TBMPPixelFormat(8)); }), "Invalid PixelFormat 8");
  EXPECT_EQ(ErrorOf([&] { conv.SetBMPPixFmt(TBMPPixelFormat(2)); }), "Invalid PixelFormat 2");
  EXPECT_EQ(conv.BitsPixel(), 24);
  EXPECT_EQ(conv.BMPPixFmt(), pf24bit);
  // 15 reads back 16, so asking for 16 next changes nothing; from 24, 16 selects r5g6b5.
  conv.SetBitsPixel(15);
  conv.SetBitsPixel(16);
  EXPECT_EQ(conv.BMPPixFmt(), pf15bit);
  conv.SetBitsPixel(24);
  conv.SetBitsPixel(16);
  EXPECT_EQ(conv.BMPPixFmt(), pf16bit);
}

TEST_F(FormatConverterTest, PictureInTheBitmapsFormatIsUsedWithoutCopy) {
  FramePtr frame = MakeBGRA(640, 480);
  // 640 BGRA pixels are 2560 bytes with 4-byte alignment, the same as the 32-bit bitmap row.
  ASSERT_EQ(frame->linesize[0], 2560);
  ASSERT_TRUE(conv.PictureToRGB(PictureOf(*frame), AV_PIX_FMT_BGRA, 640, 480, true));
  // The result refers to the caller's picture rather than the converter's own buffer.
  ASSERT_NE(conv.RGBPictureRef(), conv.RGBPicture());
  EXPECT_EQ(conv.RGBPictureRef()->data[0], frame->data[0]);
  EXPECT_EQ(conv.DIB()->bmBits, frame->data[0]);
  EXPECT_EQ(conv.DIB()->bmWidthBytes, 2560);
  // No scaler context is created when nothing is converted.
  EXPECT_EQ(conv.toRGB_convert_ctx(), nullptr);
  // The bitmap's pixels are the frame's memory, top row first.
  EXPECT_EQ(std::memcmp(conv.Bitmap().Bits(), frame->data[0], 2560 * 480), 0);
  // Drawing on the bitmap reaches the caller's picture directly.
  conv.Bitmap().ScanLine(479)[0] = 0xab;
  conv.BitmapToRGB();
  // Bitmap row 479 is the frame's row 479, so the row order matches.
  EXPECT_EQ(frame->data[0][479 * 2560], 0xab);
  // Writing back to the same memory leaves the drawn byte as it is.
  EXPECT_TRUE(conv.RGBToPicture(PictureOf(*frame), AV_PIX_FMT_BGRA, 640, 480));
  EXPECT_EQ(frame->data[0][479 * 2560], 0xab);

  // Odd width (or any row size but the bitmap's) needs a conversion.
  FramePtr odd = MakeBGRA(641, 480);
  // 641 pixels of 4 bytes are 2564 bytes.
  ASSERT_EQ(odd->linesize[0], 2564);
  ASSERT_TRUE(conv.PictureToRGB(PictureOf(*odd), AV_PIX_FMT_BGRA, 641, 480, true));
  // This time the result is the converter's own buffer, and the bitmap holds a copy.
  EXPECT_EQ(conv.RGBPictureRef(), conv.RGBPicture());
  EXPECT_NE(conv.DIB()->bmBits, odd->data[0]);
  EXPECT_EQ(std::memcmp(conv.Bitmap().ScanLine(479), Pixel(*odd, 0, 0, 479), 2564), 0);
}

TEST_F(FormatConverterTest, ConvertedRowsLandInTheirBitmapRows) {
  conv.SetBitsPixel(24);
  FramePtr frame = MakeBGRA(350, 6);
  ASSERT_TRUE(conv.PictureToRGB(PictureOf(*frame), AV_PIX_FMT_BGRA, 350, 6, true));
  // The RGB picture's rows are 350 * 3 = 1050 bytes, unpadded, while the bitmap pads them to 1052,
  // so a single block copy would shift every row after the first; the loop checks both edges of
  // each row.
  EXPECT_EQ(conv.DIB()->bmWidthBytes, 1050);
  EXPECT_EQ(conv.Bitmap().RowSize(), 1052);
  for (int y = 0; y < 6; ++y)
    for (int x : {0, 1, 349}) {
      // 24-bit pixels hold the first three BGRA bytes: blue, green, red.
      const std::uint8_t* bgr = conv.Bitmap().ScanLine(y) + 3 * x;
      EXPECT_EQ(std::memcmp(bgr, Pixel(*frame, 0, x, y, 4), 3), 0) << x << "," << y;
    }
}

TEST_F(FormatConverterTest, RoundTripThroughTheBitmapKeepsThePicture) {
  // Worst difference per plane (Y, U, V) allowed for each depth.
  struct Case {
    int bits;
    int luma, chroma;
  } const table[] = {{32, 3, 4}, {24, 3, 4}, {16, 6, 8}, {15, 8, 8}, {8, 40, 40}};
  for (auto [width, height] : {std::pair{64, 48}, std::pair{63, 47}}) {
    FramePtr original = MakeYUV(width, height);
    FramePtr black = MakeYUV(width, height, true);
    // Higher depths lose only rounding; 8 bits leave few levels per component, hence the wide
    // margins.
    for (const Case& c : table) {
      SCOPED_TRACE(testing::Message() << c.bits << " bits, " << width << "x" << height);
      conv.SetBitsPixel(c.bits);
      // The last argument true copies the result into the bitmap.
      ASSERT_TRUE(conv.PictureToRGB(PictureOf(*original), AV_PIX_FMT_YUV420P, width, height, true));
      // The RGB picture now holds black: only the bitmap still has the original.
      ASSERT_TRUE(conv.PictureToRGB(PictureOf(*black), AV_PIX_FMT_YUV420P, width, height, false));
      // Copies the bitmap, still holding the original, over the black RGB picture, so what comes
      // back below can only come from the bitmap.
      conv.BitmapToRGB();
      FramePtr back = MakeFrame(AV_PIX_FMT_YUV420P, width, height);
      ASSERT_TRUE(conv.RGBToPicture(PictureOf(*back), AV_PIX_FMT_YUV420P, width, height));
      // Luma is compared over the full size, chroma over the half planes rounded up.
      EXPECT_LE(MaxPlaneDifference(*original, *back, 0, width, height), c.luma);
      for (int plane : {1, 2})
        EXPECT_LE(MaxPlaneDifference(*original, *back, plane, (width + 1) / 2, (height + 1) / 2),
                  c.chroma);
    }
  }
}

TEST_F(FormatConverterTest, BuffersAndContextsAreReusedForTheSameGeometry) {
  FramePtr frame = MakeYUV(64, 48);
  FramePtr back = MakeFrame(AV_PIX_FMT_YUV420P, 64, 48);
  ASSERT_TRUE(conv.PictureToRGB(PictureOf(*frame), AV_PIX_FMT_YUV420P, 64, 48, true));
  ASSERT_TRUE(conv.RGBToPicture(PictureOf(*back), AV_PIX_FMT_YUV420P, 64, 48));
  // Kept to check that the calls below reuse them.
  const SwsContext* toRGB = conv.toRGB_convert_ctx();
  const SwsContext* fromRGB = conv.fromRGB_convert_ctx();
  const std::uint8_t* buffer = conv.RGBPicture()->data[0];
  const std::uint8_t* pixels = conv.Bitmap().Bits();
  ASSERT_NE(toRGB, nullptr);
  ASSERT_NE(fromRGB, nullptr);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(conv.PictureToRGB(PictureOf(*frame), AV_PIX_FMT_YUV420P, 64, 48, true));
    ASSERT_TRUE(conv.RGBToPicture(PictureOf(*back), AV_PIX_FMT_YUV420P, 64, 48));
    EXPECT_EQ(conv.toRGB_convert_ctx(), toRGB);
    EXPECT_EQ(conv.fromRGB_convert_ctx(), fromRGB);
    // The RGB buffer and the bitmap's memory are also unchanged.
    EXPECT_EQ(conv.RGBPicture()->data[0], buffer);
    EXPECT_EQ(conv.Bitmap().Bits(), pixels);
  }
  // A smaller picture fits the buffer, which never shrinks.
  FramePtr small = MakeYUV(32, 24);
  ASSERT_TRUE(conv.PictureToRGB(PictureOf(*small), AV_PIX_FMT_YUV420P, 32, 24, true));
  EXPECT_EQ(conv.RGBPicture()->data[0], buffer);
  // The bitmap follows the picture's size although the buffer stays.
  EXPECT_EQ(conv.Bitmap().Width(), 32);
}

TEST_F(FormatConverterTest, UnconvertibleFormatsAndSizesFailWithTheirTexts) {
  FramePtr frame = MakeYUV(64, 48);
  const TAVPicture picture = PictureOf(*frame);
  // A hardware format and the two sentinels cannot be converted from.
  for (AVPixelFormat format : {AV_PIX_FMT_VAAPI, AV_PIX_FMT_NONE, AV_PIX_FMT_NB}) {
    EXPECT_FALSE(conv.PictureToRGB(picture, format, 64, 48, true)) << format;
    EXPECT_EQ(conv.LastErrMsg(), "Cannot initialize the toRGB conversion context");
    // After a failure no result picture is left and the DIB has no pixels.
    EXPECT_EQ(conv.RGBPictureRef(), nullptr);
    EXPECT_EQ(conv.DIB()->bmBits, nullptr);
  }
  // A zero width fails with the size in the text.
  EXPECT_FALSE(conv.PictureToRGB(picture, AV_PIX_FMT_YUV420P, 0, 48, true));
  EXPECT_EQ(conv.LastErrMsg(), "Invalid picture size 0x48");
  // With no result, copying to the bitmap raises an assertion failure.
  EXPECT_EQ(ErrorOf([&] { conv.RGBToBitmap(); }), "Assertion failure");
  TAVPicture missingPlane = picture;
  // A missing chroma plane makes the conversion itself fail, and the text starts with this prefix
  // followed by more detail.
  missingPlane.data[1] = nullptr;
  EXPECT_FALSE(conv.PictureToRGB(missingPlane, AV_PIX_FMT_YUV420P, 64, 48, true));
  EXPECT_EQ(conv.LastErrMsg().rfind("Cannot convert the picture to RGB: ", 0), 0u);

  // The converter recovers, and a target the scaler cannot write fails on the way back.
  ASSERT_TRUE(conv.PictureToRGB(picture, AV_PIX_FMT_YUV420P, 64, 48, true)) << conv.LastErrMsg();
  // The context toward a hardware format cannot be made, but the RGB result is kept, so the next
  // call succeeds.
  EXPECT_FALSE(conv.RGBToPicture(picture, AV_PIX_FMT_VAAPI, 64, 48));
  EXPECT_EQ(conv.LastErrMsg(), "Cannot initialize the fromRGB conversion context");
  EXPECT_TRUE(conv.RGBToPicture(picture, AV_PIX_FMT_YUV420P, 64, 48));
  // Writing back a picture larger than the converted one would read past it.
  EXPECT_THROW(conv.RGBToPicture(picture, AV_PIX_FMT_YUV420P, 64, 50), EAssertionFailed);
}

TEST_F(FormatConverterTest, CopiesNeedAResultPicture) {
  FramePtr frame = MakeYUV(16, 16);
  const TAVPicture picture = PictureOf(*frame);
  // Nothing has been converted yet, so there is no result to copy.
  EXPECT_THROW(conv.RGBToBitmap(), EAssertionFailed);
  ASSERT_TRUE(conv.PictureToRGB(picture, AV_PIX_FMT_YUV420P, 16, 16, false));
  conv.SetBitsPixel(24);  // a depth change forgets the result
  EXPECT_EQ(conv.RGBPictureRef(), nullptr);
  // Both copies back need a result, so they raise after the depth change.
  EXPECT_THROW(conv.BitmapToRGB(), EAssertionFailed);
  EXPECT_EQ(ErrorOf([&] { conv.RGBToPicture(picture, AV_PIX_FMT_YUV420P, 16, 16); }),
            "Assertion failure");
}

}  // namespace
}  // namespace kino
