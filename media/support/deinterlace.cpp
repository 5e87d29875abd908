/*
 * Deinterlaces 8-bit planar pictures plane by plane: even lines are copied from src, and
 * FilterLine rebuilds each odd line from the five source lines around it. The pixel-format lookups
 * go through the entry tables, so libavutil must be bound before any call. Planes 1 and 2 are
 * taken as subsampled chroma, and any other plane is taken at full size.
 */
#include "media/support/deinterlace.h"

#include <algorithm>
#include <cstring>

#include "media/support/entry_tables.h"

namespace kino {
namespace {

struct Plane {
  std::uint8_t* dst;
  int dstStride;
  const std::uint8_t* src;
  int srcStride;
  int width;
  int height;
};

// Taps -1, 4, 2, 4, -1 (sum 8) centred on an odd line; lines beyond the edges repeat the edge.
void FilterLine(const Plane& p, int y) {
  const std::uint8_t* rows[5];
  // Clamping the line index needs height >= 1, which DeinterlacePicture ensures. For y = 1 in a
  // 2-line plane, the rows used are 0, 0, 1, 1, 1.
  for (int k = -2; k <= 2; ++k) rows[k + 2] = p.src + std::clamp(y + k, 0, p.height - 1) * p.srcStride;
  std::uint8_t* out = p.dst + y * p.dstStride;
  for (int x = 0; x < p.width; ++x) {
    const int sum = -rows[0][x] + 4 * rows[1][x] + 2 * rows[2][x] + 4 * rows[3][x] - rows[4][x];
    // The +4 rounds to nearest before the shift by 3: a flat area of 100 gives (800 + 4) >> 3 =
    // 100. The negative taps can take the result below 0 or past 255, hence the clamp.
    out[x] = static_cast<std::uint8_t>(std::clamp((sum + 4) >> 3, 0, 255));
  }
}

void DeinterlacePlane(const Plane& p) {
  for (int y = 0; y < p.height; ++y) {
    // Only src is read, so dst must not overlap it, or filtered lines would read lines already
    // written.
    if (y % 2 == 0)
      std::memcpy(p.dst + y * p.dstStride, p.src + y * p.srcStride, p.width);
    else
      FilterLine(p, y);
  }
}

}  // namespace

bool CanDeinterlace(AVPixelFormat format) {
  const AVPixFmtDescriptor* desc = av::av_pix_fmt_desc_get(format);
  if (!desc || desc->nb_components == 0) return false;
  constexpr std::uint64_t kRefused =
      AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM;
  if (desc->flags & kRefused) return false;
  // A single-component grey format passes without the planar flag; with more components, packed
  // layouts such as yuyv422 are refused.
  if (desc->nb_components > 1 && !(desc->flags & AV_PIX_FMT_FLAG_PLANAR)) return false;
  for (int i = 0; i < desc->nb_components; ++i)
    if (desc->comp[i].depth != 8 || desc->comp[i].step != 1 || desc->comp[i].offset != 0) return false;
  return true;
}

int DeinterlacePicture(const TAVPicture& dst, const TAVPicture& src, AVPixelFormat format,
                       int width, int height) {
  if (!CanDeinterlace(format) || width <= 0 || height <= 0) return AVERROR(EINVAL);
  const AVPixFmtDescriptor* desc = av::av_pix_fmt_desc_get(format);
  const int planes = av::av_pix_fmt_count_planes(format);
  for (int i = 0; i < planes; ++i) {
    const bool chroma = i == 1 || i == 2;
    // Rounds up: width 5 with a chroma shift of 1 gives 3 chroma samples.
    const int w = chroma ? AV_CEIL_RSHIFT(width, desc->log2_chroma_w) : width;
    const int h = chroma ? AV_CEIL_RSHIFT(height, desc->log2_chroma_h) : height;
    // Planes before the one that fails this test have already been written.
    if (!dst.data[i] || !src.data[i]) return AVERROR(EINVAL);
    DeinterlacePlane({dst.data[i], dst.linesize[i], src.data[i], src.linesize[i], w, h});
  }
  return 0;
}

}  // namespace kino
