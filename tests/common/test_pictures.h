// Pictures made in memory for the preview tests: two colours side by side (the left third one
// colour, the rest another) in a pixel format of the media libraries, at any size.
#pragma once

#include <cmath>
#include <cstdint>

#include "media/support/entry_tables.h"
#include "media/support/ffmpeg_ptr.h"

namespace kino::test {

struct TRgb {
  int R, G, B;
};

// The colour at column x of a picture of that width.
inline TRgb SplitColour(int x, int width, TRgb left, TRgb right) {
  return x < width / 3 ? left : right;
}

// Limited-range BT.601, the scaler's default for pictures that say nothing.
inline void RgbToYuv(TRgb c, int& y, int& u, int& v) {
  y = int(std::lround(16 + (65.481 * c.R + 128.553 * c.G + 24.966 * c.B) / 255));
  u = int(std::lround(128 + (-37.797 * c.R - 74.203 * c.G + 112.0 * c.B) / 255));
  v = int(std::lround(128 + (112.0 * c.R - 93.786 * c.G - 18.214 * c.B) / 255));
}

// Planar YUV (with or without alpha), NV12, RGB24 and BGRA.
inline FramePtr SplitPicture(AVPixelFormat format, int width, int height, TRgb left, TRgb right) {
  FramePtr frame(av::av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av::av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  const AVPixFmtDescriptor* d = av::av_pix_fmt_desc_get(format);
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      const TRgb c = SplitColour(x, width, left, right);
      int y, u, v;
      RgbToYuv(c, y, u, v);
      std::uint8_t* line0 = frame->data[0] + row * frame->linesize[0];
      if (format == AV_PIX_FMT_RGB24) {
        line0[3 * x] = std::uint8_t(c.R), line0[3 * x + 1] = std::uint8_t(c.G);
        line0[3 * x + 2] = std::uint8_t(c.B);
        continue;
      }
      if (format == AV_PIX_FMT_BGRA) {
        line0[4 * x] = std::uint8_t(c.B), line0[4 * x + 1] = std::uint8_t(c.G);
        line0[4 * x + 2] = std::uint8_t(c.R), line0[4 * x + 3] = 255;
        continue;
      }
      line0[x] = std::uint8_t(y);
      // A chroma sample takes the colour of the first pixel it covers.
      const int cx = x >> d->log2_chroma_w, cy = row >> d->log2_chroma_h;
      if ((cx << d->log2_chroma_w) != x || (cy << d->log2_chroma_h) != row) continue;
      if (format == AV_PIX_FMT_NV12) {
        std::uint8_t* uv = frame->data[1] + cy * frame->linesize[1];
        uv[2 * cx] = std::uint8_t(u), uv[2 * cx + 1] = std::uint8_t(v);
        continue;
      }
      frame->data[1][cy * frame->linesize[1] + cx] = std::uint8_t(u);
      frame->data[2][cy * frame->linesize[2] + cx] = std::uint8_t(v);
    }
    if (d->flags & AV_PIX_FMT_FLAG_ALPHA && d->nb_components == 4 && format != AV_PIX_FMT_BGRA)
      for (int x = 0; x < width; ++x) frame->data[3][row * frame->linesize[3] + x] = 255;
  }
  return frame;
}

}  // namespace kino::test
