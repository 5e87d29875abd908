// The drawing's output hook on YUV frames: the same captions, placement and look as on the RGB
// bitmap converted (within rounding), for a table of formats and sizes; frames it leaves to the
// RGB hook; and the text layout started only when a caption shows.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "caption_drawing/bitmap_image.h"
#include "caption_drawing/caption_drawing.h"
#include "caption_drawing/caption_fonts.h"
#include "tests/caption_drawing/caption_rows.h"
#include "tests/caption_drawing/yuv_frame.h"

namespace kino::app {
namespace {

using test::ReferenceYuv;
using test::TRefYuv;
using test::TYuvFrame;

constexpr std::uint8_t kGrey = 0x30;

using test::Row;

QString Coloured(int r, int g, int b, const QString& text) {
  return test::ColouredText(r, g, b, text, 36);
}

class CaptionYuvTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterCaptionFonts(); }
  void SetTable(const std::vector<TCaptionRow>& rows) {
    TCaptionTable table;
    for (const TCaptionRow& row : rows) table.Append(row);
    drawing.SetCaptions(table, TCaptionProperties{});
  }
  // The RGB output hook on a grey frame.
  QImage DrawRgb(int width, int height, int frameNumber, std::int64_t pts) {
    TBitmap bitmap(width, height, pf32bit);
    bitmap.Fill(kGrey);
    THookInfo info{0, &bitmap, frameNumber, pts, true, false};
    drawing.VideoOutputHook(info);
    return BitmapToImage(bitmap);
  }
  // The YUV output hook; whether it took the frame.
  bool DrawYuv(TYuvFrame& frame, AVPixelFormat format, AVColorSpace space, AVColorRange range,
               int width, int height, int frameNumber, std::int64_t pts) {
    TAVPicture picture = frame.Picture();
    TPictureHookInfo info;
    info.FrameNumber = frameNumber;
    info.PTS = pts;
    info.PixFmt = format;
    info.Width = width;
    info.Height = height;
    info.ColorSpace = space;
    info.ColorRange = range;
    info.Writable = [&] {
      ++copies;
      return &picture;
    };
    return drawing.PictureOutputHook(info);
  }
  TCaptionDrawing drawing;
  int copies = 0;
};

struct TFormatCase {
  const char* name;
  AVPixelFormat format;
  AVColorSpace space;
  AVColorRange range;
  int width, height;
};

TEST_F(CaptionYuvTest, BlendedCaptionsMatchTheRgbDrawingConverted) {
  SetTable({Row(Coloured(255, 200, 0, "Top caption"), kTop),
            Row(Coloured(0, 128, 255, "Hidden"), kTop, 1, 1000, kOutSide),
            Row(Coloured(255, 255, 255, "at %pts"), kBottom),
            Row(Coloured(230, 30, 30, "above it"), kBottom)});
  const TFormatCase cases[] = {
      {"yuv420p 709", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 320, 240},
      {"yuv444p, odd size", AV_PIX_FMT_YUV444P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, 321, 181},
      {"yuv422p full", AV_PIX_FMT_YUV422P, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, 200, 150},
      {"nv12, odd width", AV_PIX_FMT_NV12, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 241, 120},
      {"yuv420p10", AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 160, 91},
      {"1x1", AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, 1, 1},
  };
  for (const TFormatCase& c : cases)
    for (std::int64_t pts : {1000000, 2040000}) {  // the %pts caption changes
      SCOPED_TRACE(testing::Message() << c.name << " at " << pts);
      const TYuvLayout layout = *YuvLayoutOf(c.format);
      const TYuvColours colours = YuvColoursOf(layout, c.space, c.range);
      const TRefYuv grey = ReferenceYuv(kGrey, kGrey, kGrey, colours);
      TYuvFrame frame(layout, c.width, c.height);
      frame.Fill(grey);
      ASSERT_TRUE(DrawYuv(frame, c.format, c.space, c.range, c.width, c.height, 5, pts));
      const QImage rgb = DrawRgb(c.width, c.height, 5, pts);
      const auto expected = [&](int x, int y) {
        const QRgb p = rgb.pixel(x, y);
        return ReferenceYuv(qRed(p), qGreen(p), qBlue(p), colours);
      };
      // Two steps: the RGB drawing rounds its blend to whole RGB values first.
      const double tolerance = 2 << (colours.Depth - 8);
      int changed = 0;
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          ASSERT_NEAR(frame.Y(x, y), expected(x, y).Y, tolerance) << x << "," << y;
          changed += frame.Y(x, y) != std::lround(grey.Y);
        }
      ASSERT_NO_FATAL_FAILURE(
          ExpectChromaAverages(frame, layout, c.width, c.height, expected, tolerance));
      if (c.width > 100) {
        EXPECT_GT(changed, 200);
      }
      EXPECT_TRUE(frame.PaddingIntact());
    }
}

// The RGB hook gets what is not blended here; a frame with nothing to draw is not copied.
TEST_F(CaptionYuvTest, FramesLeftToTheRgbHookOrUntouched) {
  TYuvFrame frame(*YuvLayoutOf(AV_PIX_FMT_YUV420P), 64, 48);
  SetTable({});  // the demonstration sequence draws on RGB bitmaps
  EXPECT_FALSE(DrawYuv(frame, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, 64,
                       48, 5, 0));
  SetTable({Row(Coloured(255, 255, 255, "Shown"), kTop, 10, 20)});
  EXPECT_FALSE(DrawYuv(frame, AV_PIX_FMT_YUV410P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, 64,
                       48, 15, 0));
  EXPECT_TRUE(DrawYuv(frame, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, 64,
                      48, 5, 0));
  EXPECT_EQ(copies, 0);
  EXPECT_TRUE(DrawYuv(frame, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, 64,
                      48, 15, 0));
  EXPECT_EQ(copies, 1);
}

// A table whose captions never show never starts the text layout; one that shows starts it
// once, however often its text changes.
TEST_F(CaptionYuvTest, TextLayoutStartsWhenACaptionFirstShows) {
  int starts = 0;
  TCaptionDrawing lazy;
  lazy.SetTextLayoutStarter([&] { ++starts; });
  TCaptionTable table;
  table.Append(Row(Coloured(255, 255, 255, "Frame %framenumber"), kTop, 100, 200));
  lazy.SetCaptions(table, TCaptionProperties{});
  TYuvFrame frame(*YuvLayoutOf(AV_PIX_FMT_YUV420P), 64, 48);
  TAVPicture picture = frame.Picture();
  const auto draw = [&](int frameNumber) {
    TPictureHookInfo info;
    info.FrameNumber = frameNumber;
    info.PixFmt = AV_PIX_FMT_YUV420P;
    info.Width = 64;
    info.Height = 48;
    info.Writable = [&] { return &picture; };
    lazy.WillDrawOutput(frameNumber, 0);
    lazy.PictureOutputHook(info);
    TBitmap bitmap(64, 48, pf32bit);
    THookInfo rgb{0, &bitmap, frameNumber, 0, true, false};
    lazy.VideoOutputHook(rgb);
  };
  for (int frameNumber = 1; frameNumber < 100; ++frameNumber) draw(frameNumber);
  EXPECT_EQ(starts, 0);
  for (int frameNumber = 100; frameNumber < 110; ++frameNumber) draw(frameNumber);
  EXPECT_EQ(starts, 1);
}

}  // namespace
}  // namespace kino::app
