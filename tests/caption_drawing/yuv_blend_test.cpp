// Pictures blended into YUV frames: known colours per matrix and range, and a pattern of
// colours and alphas against the same pattern composited in RGB and converted, for a table of
// formats, odd frame sizes and pictures partly outside the frame.
#include "caption_drawing/yuv_blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "tests/caption_drawing/yuv_frame.h"

namespace kino::app {
namespace {

using test::ReferenceYuv;
using test::TRefYuv;
using test::TYuvFrame;

// Built with qRgb, the fill has alpha 255, so every pixel of the picture is opaque.
QImage Opaque(int width, int height, QRgb colour) {
  QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
  picture.fill(colour);
  return picture;
}

// y, u and v are the expected samples at (0, 0) in the frame's own depth, so the 10-bit cases run
// up to 1023.
struct TKnownCase {
  const char* name;
  AVPixelFormat format;
  AVColorSpace space;
  AVColorRange range;
  QRgb colour;
  int y, u, v;
};

// Published values of pure colours; a wrong matrix, range or depth moves them by tens.
TEST(YuvBlendTest, OpaqueColoursTakeTheFramesMatrixAndRange) {
  // The unspecified cases get their matrix and range from the format. Red with YUVJ420P expects
  // full-range values (76, 85, 255), while plain YUV420P expects limited ones (81, 90, 240).
  const TKnownCase cases[] = {
      {"601 limited red", AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED,
       qRgb(255, 0, 0), 81, 90, 240},
      {"601 limited white", AV_PIX_FMT_YUV422P, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG,
       qRgb(255, 255, 255), 235, 128, 128},
      {"601 limited green, nv12", AV_PIX_FMT_NV12, AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG,
       qRgb(0, 255, 0), 145, 54, 34},
      {"709 limited red", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG,
       qRgb(255, 0, 0), 63, 102, 240},
      {"709 full red", AV_PIX_FMT_YUV444P, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, qRgb(255, 0, 0),
       54, 99, 255},
      {"601 full red by format", AV_PIX_FMT_YUVJ420P, AVCOL_SPC_UNSPECIFIED,
       AVCOL_RANGE_UNSPECIFIED, qRgb(255, 0, 0), 76, 85, 255},
      {"709 limited red, 10 bits", AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG,
       qRgb(255, 0, 0), 250, 409, 960},
      {"601 limited black, 10 bits", AV_PIX_FMT_YUV444P10LE, AVCOL_SPC_UNSPECIFIED,
       AVCOL_RANGE_MPEG, qRgb(0, 0, 0), 64, 512, 512},
  };
  for (const TKnownCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TYuvLayout> layout = YuvLayoutOf(c.format);
    ASSERT_TRUE(layout);
    const TYuvColours colours = YuvColoursOf(*layout, c.space, c.range);
    // The frame starts all zero, so a wrong sample shows as a value far from the expected one.
    TYuvFrame frame(*layout, 4, 4);
    frame.Fill({0, 0, 0});
    // A 2x2 picture at the origin covers every luma pixel that the first chroma sample spans in
    // 4:2:0, 4:2:2 and 4:4:4, so U and V at (0, 0) come only from the picture's colour.
    BlendYuvLayer(frame.Picture(), *layout, 4, 4, MakeYuvLayer(Opaque(2, 2, c.colour), colours),
                  QPoint(0, 0));
    EXPECT_EQ(frame.Y(0, 0), c.y);
    EXPECT_EQ(frame.U(0, 0), c.u);
    EXPECT_EQ(frame.V(0, 0), c.v);
  }
}

TEST(YuvBlendTest, OtherFormatsAreNotBlended) {
  // YuvLayoutOf gives no layout for RGB, grey, 4:1:0, big-endian 10-bit or none, so the blend
  // never runs on them.
  for (AVPixelFormat format : {AV_PIX_FMT_RGB24, AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV410P,
                               AV_PIX_FMT_YUV420P10BE, AV_PIX_FMT_GRAY8, AV_PIX_FMT_NONE})
    EXPECT_FALSE(YuvLayoutOf(format)) << format;
}

// A small picture of every kind of pixel: transparent, faint, half, strong and opaque, in
// different colours (premultiplied, as captions are drawn).
QImage Pattern() {
  const int alphas[] = {0, 40, 128, 200, 255};
  const QRgb colours[] = {qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(20, 200, 90),
                          qRgb(0, 0, 0), qRgb(60, 90, 250), qRgb(250, 220, 0), qRgb(128, 0, 128)};
  QImage picture(7, 5, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      // Because 7 columns run through x mod 7 and 3 is coprime with 5, each row holds every colour
      // once and the first five pixels of each row hold every alpha.
      const QRgb c = colours[(x + 2 * y) % 7];
      picture.setPixel(x, y, qPremultiply(qRgba(qRed(c), qGreen(c), qBlue(c),
                                                alphas[(3 * x + y) % 5])));
    }
  return picture;
}

// The picture composited over the background in RGB, unrounded.
std::array<double, 3> Composite(const QImage& picture, int x, int y, QRgb background) {
  // Pixels outside the picture give the background with alpha 0. Inside, the colour is
  // unpremultiplied before mixing, so the result is the straight composite in doubles with no RGB
  // rounding.
  const QRgb p = picture.rect().contains(x, y) ? qUnpremultiply(picture.pixel(x, y)) : background;
  const double a = picture.rect().contains(x, y) ? qAlpha(p) / 255.0 : 0;
  const auto mix = [a](int top, int under) { return top * a + under * (1 - a); };
  return {mix(qRed(p), qRed(background)), mix(qGreen(p), qGreen(background)),
          mix(qBlue(p), qBlue(background))};
}

// at is the picture's top-left corner in frame pixels, and it may be negative or past the frame's
// edges.
struct TPatternCase {
  const char* name;
  AVPixelFormat format;
  AVColorSpace space;
  AVColorRange range;
  int width, height;
  QPoint at;
};

TEST(YuvBlendTest, BlendingMatchesCompositingInRgbAndConverting) {
  // The cases clip the picture on every side, use odd sizes that leave partial chroma samples, and
  // include a 1x1 frame. In "wholly outside", at.x equals the width, so nothing may change.
  const TPatternCase cases[] = {
      {"yuv420p, odd position", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG, 16, 12,
       {3, 3}},
      {"yuv420p, odd size, past the right and bottom", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709,
       AVCOL_RANGE_MPEG, 9, 7, {5, 4}},
      {"yuv422p, past the left", AV_PIX_FMT_YUV422P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 17, 9,
       {-4, 3}},
      {"yuv444p full, past the top", AV_PIX_FMT_YUV444P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_JPEG,
       8, 8, {2, -2}},
      {"yuvj420p", AV_PIX_FMT_YUVJ420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, 15, 11,
       {1, 1}},
      {"nv12, odd width", AV_PIX_FMT_NV12, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 13, 7, {2, 1}},
      {"yuv420p10", AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 19, 13, {6, 5}},
      {"yuv422p10 full", AV_PIX_FMT_YUV422P10LE, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, 10, 10,
       {0, 0}},
      {"yuv444p10, 2020", AV_PIX_FMT_YUV444P10LE, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, 9, 9,
       {3, 1}},
      {"1x1 yuv420p", AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, 1, 1,
       {-3, -2}},
      {"wholly outside", AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, 8, 8,
       {8, 0}},
  };
  const QImage pattern = Pattern();
  const QRgb background = qRgb(40, 90, 160);
  for (const TPatternCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TYuvLayout layout = *YuvLayoutOf(c.format);
    const TYuvColours colours = YuvColoursOf(layout, c.space, c.range);
    const TRefYuv under = ReferenceYuv(qRed(background), qGreen(background), qBlue(background),
                                       colours);
    TYuvFrame frame(layout, c.width, c.height);
    // The frame holds the rounded background, so an uncovered luma sample must equal
    // lround(under.Y) exactly.
    frame.Fill(under);
    BlendYuvLayer(frame.Picture(), layout, c.width, c.height, MakeYuvLayer(pattern, colours),
                  c.at);
    const auto expected = [&](int x, int y) {
      const auto [r, g, b] = Composite(pattern, x - c.at.x(), y - c.at.y(), background);
      return ReferenceYuv(r, g, b, colours);
    };
    // A pixel the picture leaves is left exactly; one it covers within a step of rounding.
    const double step = 1 << (colours.Depth - 8);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        // Pixels with alpha 0 inside the picture count as uncovered and must stay exactly as they
        // were.
        const bool covered = QRect(c.at, pattern.size()).contains(x, y) &&
                             qAlpha(pattern.pixel(x - c.at.x(), y - c.at.y()));
        if (!covered) {
          ASSERT_EQ(frame.Y(x, y), std::lround(under.Y)) << x << "," << y;
        } else {
          ASSERT_NEAR(frame.Y(x, y), expected(x, y).Y, step) << x << "," << y;
        }
      }
    // Chroma is compared through ExpectChromaAverages with the same expected colours and step, not
    // per sample.
    ASSERT_NO_FATAL_FAILURE(ExpectChromaAverages(frame, layout, c.width, c.height, expected, step));
    // Even a picture running past the right edge must not write into a row's padding.
    EXPECT_TRUE(frame.PaddingIntact());
  }
}

}  // namespace
}  // namespace kino::app
