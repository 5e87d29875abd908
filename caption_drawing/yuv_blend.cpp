/*
 * Turns a premultiplied ARGB image into per-pixel alpha plus premultiplied Y, U and V once, in the
 * frame's matrix, range and depth (MakeYuvLayer). It then blends that layer into the frame's
 * planes over the part that lies inside the frame (BlendYuvLayer). YuvLayoutOf and YuvColoursOf
 * describe the frame first. BlendYuvLayer never reads layer.Colours and writes the samples as they
 * were made. Luma blends per pixel and chroma per subsampled block. Depths above 8 bits are read
 * and written as 16-bit words.
 */
#include "caption_drawing/yuv_blend.h"

#include <QRect>
#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kino::app {
namespace {

template <typename T>
T* Row(const TAVPicture& frame, int plane, int y) {
  // linesize is counted in bytes, so the row offset is added before the cast, even for 16-bit
  // samples.
  return reinterpret_cast<T*>(frame.data[plane] + std::ptrdiff_t(y) * frame.linesize[plane]);
}

// Where the frame pixel (x, y) lies in the layer placed at `at`.
std::ptrdiff_t LayerIndex(const TYuvLayer& layer, QPoint at, int x, int y) {
  // The layer is stored row-major. With `at` = (100, 50), frame pixel (103, 52) maps to index
  // 2·Width + 3.
  return std::ptrdiff_t(y - at.y()) * layer.Width + (x - at.x());
}

// Premultiplied value over the old one: alpha 0..255, weights summed over `whole` / 255 pixels.
template <typename T>
T Over(std::int32_t premultiplied, int alpha, int whole, T old, int maxValue) {
  // Rounded division of premultiplied + (whole − alpha)·old. For example, alpha 128, premultiplied
  // 128·200 = 25600 and old 100 give (25600 + 12700 + 127) / 255 = 150.
  return T(std::clamp((premultiplied + (whole - alpha) * old + whole / 2) / whole, 0, maxValue));
}

template <typename T>
void BlendLuma(const TAVPicture& frame, const QRect& area, const TYuvLayer& layer, QPoint at,
               int maxValue) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    T* out = Row<T>(frame, 0, y);
    for (int x = area.left(); x <= area.right(); ++x) {
      const std::ptrdiff_t i = LayerIndex(layer, at, x, y);
      // Pixels with alpha 0 are skipped and keep the frame's value.
      if (const int alpha = layer.A[i]) out[x] = Over<T>(layer.Y[i], alpha, 255, out[x], maxValue);
    }
  }
}

// Each chroma sample takes its block's average: the sums over the block's pixels that the layer
// covers, the rest of the block (alpha 0) keeping the old colour.
template <typename T>
void BlendChroma(const TAVPicture& frame, const TYuvLayout& layout, int width, int height,
                 const QRect& area, const TYuvLayer& layer, QPoint at, int maxValue) {
  const int sx = layout.ChromaShiftX, sy = layout.ChromaShiftY;
  const int step = layout.Interleaved ? 2 : 1;
  // Covers every chroma row the area touches. For 4:2:0 (sy = 1), area rows 5 to 8 give cy from 2
  // to 4.
  for (int cy = area.top() >> sy; cy <= area.bottom() >> sy; ++cy) {
    // The block is clipped to the frame, not to the area. With a height of 5 and sy = 1, block 2
    // covers row 4 only.
    const int blockTop = cy << sy, blockBottom = std::min(height, (cy + 1) << sy);
    const int top = std::max(blockTop, area.top());
    const int bottom = std::min(blockBottom, area.bottom() + 1);
    T* u = Row<T>(frame, 1, cy);
    // In NV12, V sits right after U in plane 1, so samples step by 2.
    T* v = layout.Interleaved ? u + 1 : Row<T>(frame, 2, cy);
    for (int cx = area.left() >> sx; cx <= area.right() >> sx; ++cx) {
      const int blockLeft = cx << sx, blockRight = std::min(width, (cx + 1) << sx);
      const int left = std::max(blockLeft, area.left());
      const int right = std::min(blockRight, area.right() + 1);
      int alpha = 0, sumU = 0, sumV = 0;
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
          const std::ptrdiff_t i = LayerIndex(layer, at, x, y);
          alpha += layer.A[i];
          sumU += layer.U[i];
          sumV += layer.V[i];
        }
      // A block that the layer does not cover at all stays untouched.
      if (!alpha) continue;
      // The weight counts every pixel of the block, so uncovered pixels act as alpha 0. In a 2×2
      // block with one opaque pixel, whole = 1020 and the old value keeps 765/1020, which is three
      // quarters.
      const int whole = 255 * (blockRight - blockLeft) * (blockBottom - blockTop);
      T& outU = u[cx * step];
      T& outV = v[cx * step];
      outU = Over<T>(sumU, alpha, whole, outU, maxValue);
      outV = Over<T>(sumV, alpha, whole, outV, maxValue);
    }
  }
}

}  // namespace

std::optional<TYuvLayout> YuvLayoutOf(int pixFmt) {
  switch (pixFmt) {
    // The fields are shift X, shift Y, depth, interleaved and full-range format, in that order.
    case AV_PIX_FMT_YUV420P: return TYuvLayout{1, 1, 8, false, false};
    case AV_PIX_FMT_YUVJ420P: return TYuvLayout{1, 1, 8, false, true};
    case AV_PIX_FMT_YUV422P: return TYuvLayout{1, 0, 8, false, false};
    case AV_PIX_FMT_YUVJ422P: return TYuvLayout{1, 0, 8, false, true};
    case AV_PIX_FMT_YUV444P: return TYuvLayout{0, 0, 8, false, false};
    case AV_PIX_FMT_YUVJ444P: return TYuvLayout{0, 0, 8, false, true};
    case AV_PIX_FMT_NV12: return TYuvLayout{1, 1, 8, true, false};
    case AV_PIX_FMT_YUV420P10LE: return TYuvLayout{1, 1, 10, false, false};
    case AV_PIX_FMT_YUV422P10LE: return TYuvLayout{1, 0, 10, false, false};
    case AV_PIX_FMT_YUV444P10LE: return TYuvLayout{0, 0, 10, false, false};
    default: return std::nullopt;
  }
}

TYuvColours YuvColoursOf(const TYuvLayout& layout, int colorSpace, int colorRange) {
  TYuvColours colours;
  switch (colorSpace) {
    // Only Kr and Kb are set here; MakeYuvLayer derives Kg as 1 − Kr − Kb.
    case AVCOL_SPC_BT709: colours.Kr = 0.2126, colours.Kb = 0.0722; break;
    case AVCOL_SPC_FCC: colours.Kr = 0.30, colours.Kb = 0.11; break;
    case AVCOL_SPC_SMPTE240M: colours.Kr = 0.212, colours.Kb = 0.087; break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: colours.Kr = 0.2627, colours.Kb = 0.0593; break;
    default: break;  // BT.601 (BT470BG, SMPTE170M) and the unspecified ones
  }
  // Full range applies when the format is a yuvj one or when the frame is tagged as JPEG range.
  colours.FullRange = layout.FullRangeFormat || colorRange == AVCOL_RANGE_JPEG;
  colours.Depth = layout.Depth;
  return colours;
}

TYuvLayer MakeYuvLayer(const QImage& premultiplied, const TYuvColours& colours) {
  TYuvLayer layer;
  layer.Width = premultiplied.width();
  layer.Height = premultiplied.height();
  layer.Colours = colours;
  const size_t count = size_t(layer.Width) * size_t(layer.Height);
  layer.A.resize(count);
  layer.Y.resize(count);
  layer.U.resize(count);
  layer.V.resize(count);
  // Scales the 8-bit constants. For depth 10, shift is 2, so the luma offset is 16<<2 = 64 and the
  // luma scale is 219<<2 = 876.
  const int shift = colours.Depth - 8;
  const double maxValue = (1 << colours.Depth) - 1;
  const double lumaOffset = colours.FullRange ? 0 : 16 << shift;
  const double lumaScale = colours.FullRange ? maxValue : 219 << shift;
  const double chromaOffset = 128 << shift;
  const double chromaScale = colours.FullRange ? maxValue : 224 << shift;
  const double kr = colours.Kr, kb = colours.Kb, kg = 1 - kr - kb;
  // Alpha times the colour's sample: the offsets scale with alpha, the premultiplied colour
  // already carries it.
  size_t i = 0;
  for (int y = 0; y < layer.Height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y));
    for (int x = 0; x < layer.Width; ++x, ++i) {
      const int alpha = qAlpha(row[x]);
      layer.A[i] = std::uint8_t(alpha);
      // Y, U and V stay 0 from resize, and the blend never reads them when alpha is 0.
      if (!alpha) continue;
      const double r = qRed(row[x]) / 255.0, g = qGreen(row[x]) / 255.0, b = qBlue(row[x]) / 255.0;
      const double luma = kr * r + kg * g + kb * b;
      // The colour is already premultiplied, so 255·scale·luma already carries alpha, while the
      // offset is multiplied by alpha. Opaque white at 8 bits in limited range gives 255·16 +
      // 255·219 = 255·235, which blends to 235.
      layer.Y[i] = std::int32_t(std::lround(alpha * lumaOffset + 255 * lumaScale * luma));
      layer.U[i] = std::int32_t(
          std::lround(alpha * chromaOffset + 255 * chromaScale * (b - luma) / (2 * (1 - kb))));
      layer.V[i] = std::int32_t(
          std::lround(alpha * chromaOffset + 255 * chromaScale * (r - luma) / (2 * (1 - kr))));
    }
  }
  return layer;
}

void BlendYuvLayer(const TAVPicture& frame, const TYuvLayout& layout, int width, int height,
                   const TYuvLayer& layer, QPoint at) {
  // Clips the layer's rectangle to the frame, so a layer that lies wholly outside the frame gives
  // an empty area.
  const QRect area =
      QRect(at, QSize(layer.Width, layer.Height)).intersected(QRect(0, 0, width, height));
  if (area.isEmpty()) return;
  const int maxValue = (1 << layout.Depth) - 1;
  if (layout.Depth > 8) {
    BlendLuma<std::uint16_t>(frame, area, layer, at, maxValue);
    BlendChroma<std::uint16_t>(frame, layout, width, height, area, layer, at, maxValue);
  } else {
    BlendLuma<std::uint8_t>(frame, area, layer, at, maxValue);
    BlendChroma<std::uint8_t>(frame, layout, width, height, area, layer, at, maxValue);
  }
}

}  // namespace kino::app
