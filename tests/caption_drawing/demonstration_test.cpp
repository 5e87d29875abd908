// The demonstration sequence of an empty caption table and the input hook's text.
#include <gtest/gtest.h>

#include <QImage>

#include "caption_drawing/bitmap_image.h"
#include "caption_drawing/caption_drawing.h"

namespace kino::app {
namespace {

constexpr int kWidth = 200, kHeight = 160;

// Each pixel holds its column in blue and its row in green, so a flip shows where it went.
TBitmap Gradient(TBMPPixelFormat format) {
  TBitmap bitmap(kWidth, kHeight, format);
  const int bytes = bitmap.BitsPixel() / 8;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = bitmap.ScanLine(y) + x * bytes;
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 0;
    }
  return bitmap;
}

std::pair<int, int> At(const TBitmap& bitmap, int x, int y) {
  const std::uint8_t* p = bitmap.ScanLine(y) + x * (bitmap.BitsPixel() / 8);
  return {p[0], p[1]};
}

struct TRun {
  TBitmap bitmap = Gradient(pf32bit);
  THookInfo info;
  bool changed = false;
};

TRun RunOutput(TCaptionDrawing& drawing, int frameNumber, TBMPPixelFormat format = pf32bit) {
  TRun run;
  run.bitmap = Gradient(format);
  const TBitmap before = run.bitmap;
  run.info = THookInfo{0, &run.bitmap, frameNumber, 1234567, true, false};
  drawing.VideoOutputHook(run.info);
  run.changed = !std::equal(before.Bits(), before.Bits() + before.ByteSize(), run.bitmap.Bits());
  return run;
}

TEST(DemonstrationTest, EachStretchOfFramesDoesItsPart) {
  TCaptionDrawing drawing;
  struct TCase {
    int frame;
    bool asked, changed, update, stop;
  };
  for (const TCase& c :
       {TCase{1, true, true, true, false}, TCase{99, true, true, true, false},
        TCase{100, false, false, false, false}, TCase{149, false, false, false, false},
        TCase{150, true, true, true, false}, TCase{250, true, true, true, false},
        TCase{349, true, true, true, false}, TCase{350, true, true, true, false},
        TCase{549, true, true, true, false}, TCase{550, false, false, true, true}}) {
    SCOPED_TRACE(c.frame);
    EXPECT_EQ(drawing.WillDrawOutput(c.frame, 0), c.asked);
    const TRun run = RunOutput(drawing, c.frame);
    EXPECT_EQ(run.changed, c.changed);
    EXPECT_EQ(run.info.Update, c.update);
    EXPECT_EQ(run.info.StopHook, c.stop);
  }
}

TEST(DemonstrationTest, TheIconSitsTenPixelsFromTheBottomRightCorner) {
  TCaptionDrawing drawing;
  const TRun plain = RunOutput(drawing, 200);
  const TRun icon = RunOutput(drawing, 300);
  // Near the bottom right only frames 250-349 differ from the gradient.
  int differ = 0;
  for (int y = kHeight - 40; y < kHeight - 10; ++y)
    for (int x = kWidth - 40; x < kWidth - 10; ++x)
      differ += At(icon.bitmap, x, y) != At(plain.bitmap, x, y);
  EXPECT_GT(differ, 100);
  for (int x = kWidth - 9; x < kWidth; ++x)
    EXPECT_EQ(At(icon.bitmap, x, kHeight - 5), At(plain.bitmap, x, kHeight - 5));
}

TEST(DemonstrationTest, FlipsMoveWholePixels) {
  TCaptionDrawing drawing;
  for (TBMPPixelFormat format : {pf32bit, pf24bit}) {
    SCOPED_TRACE(format);
    // Vertical: the text is drawn at the top first, so the top rows (far from the text) now
    // hold the bottom rows.
    const TRun vertical = RunOutput(drawing, 400, format);
    EXPECT_EQ(At(vertical.bitmap, kWidth - 1, 0), std::make_pair(kWidth - 1, kHeight - 1));
    EXPECT_EQ(At(vertical.bitmap, 5, 3), std::make_pair(5, kHeight - 4));
    // Horizontal: every row of the lower half mirrored.
    const TRun horizontal = RunOutput(drawing, 500, format);
    for (int x : {0, 1, 77, kWidth - 1})
      EXPECT_EQ(At(horizontal.bitmap, x, kHeight - 1), std::make_pair(kWidth - 1 - x, kHeight - 1));
  }
}

TEST(DemonstrationTest, InputHookWritesRedTextUntilFrame550) {
  TCaptionDrawing drawing;
  TBitmap bitmap(kWidth, kHeight, pf32bit);
  for (int frame : {1, 2}) {
    bitmap.Fill(0);
    THookInfo info{0, &bitmap, frame, 0, true, false};
    drawing.VideoInputHook(info);
    const QImage image = BitmapToImage(bitmap);
    int red = 0;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < kWidth; ++x)
        red += qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 50;
    EXPECT_GT(red, 50) << frame;  // the red 36-point font stays for later frames
  }
  bitmap.Fill(0);
  THookInfo last{0, &bitmap, 550, 0, true, false};
  drawing.VideoInputHook(last);
  EXPECT_TRUE(last.StopHook);
  EXPECT_EQ(bitmap.Bits()[0], 0);
}

}  // namespace
}  // namespace kino::app

namespace kino::app {
namespace {

// The image of a bitmap is its own copy, whatever the depth, and outlives the bitmap.
TEST(BitmapImageTest, ImageOfABitmapOutlivesIt) {
  for (TBMPPixelFormat format : {pf32bit, pf24bit}) {
    QImage image;
    {
      TBitmap bitmap = Gradient(format);
      image = BitmapToImage(bitmap);
      bitmap.Fill(0xff);
    }
    EXPECT_EQ(image.pixel(7, 3), qRgb(0, 3, 7)) << format;
  }
}

}  // namespace
}  // namespace kino::app
