#include "media/support/deinterlace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/common/test_env.h"

namespace kino {
namespace {

TEST(Deinterlace, FiltersTheSecondFieldOnly) {
  test::LoadMediaLibraries();
  constexpr int w = 3, h = 6;
  // Lines alternate between two fields: the first bright, the second dark.
  std::vector<std::uint8_t> src(w * h), dst(w * h, 7);
  for (int y = 0; y < h; ++y) std::fill_n(src.begin() + y * w, w, y % 2 ? 20 : 200);
  TAVPicture in, out;
  in.data[0] = src.data();
  in.linesize[0] = w;
  out.data[0] = dst.data();
  out.linesize[0] = w;
  ASSERT_EQ(DeinterlacePicture(out, in, AV_PIX_FMT_GRAY8, w, h), 0);
  // Odd line y: (-l[y-2] + 4 l[y-1] + 2 l[y] + 4 l[y+1] - l[y+2] + 4) / 8, the edge lines
  // repeated beyond the picture: line 1 sees 200 above, line 5 sees 20 below.
  const int expected[h] = {200, 178, 200, 200, 200, 110};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) EXPECT_EQ(dst[y * w + x], expected[y]) << y;
}

TEST(Deinterlace, PlanarYuvOnly) {
  test::LoadMediaLibraries();
  for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV444P,
                               AV_PIX_FMT_YUV411P, AV_PIX_FMT_GRAY8})
    EXPECT_TRUE(CanDeinterlace(format)) << format;
  for (AVPixelFormat format : {AV_PIX_FMT_RGB24, AV_PIX_FMT_BGRA, AV_PIX_FMT_YUYV422, AV_PIX_FMT_NV12,
                               AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_PAL8, AV_PIX_FMT_NONE})
    EXPECT_FALSE(CanDeinterlace(format)) << format;
  TAVPicture picture;
  EXPECT_EQ(DeinterlacePicture(picture, picture, AV_PIX_FMT_RGB24, 4, 4), AVERROR(EINVAL));
  EXPECT_EQ(DeinterlacePicture(picture, picture, AV_PIX_FMT_YUV420P, 4, 4), AVERROR(EINVAL));
}

}  // namespace
}  // namespace kino
