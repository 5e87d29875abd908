// Premultiplied ARGB pictures blended straight into YUV frames: only the picture's rectangle is
// touched, in the frame's own colour matrix and range, so a frame is never converted to RGB and
// back for a few captions. Chroma takes the average of its block (premultiplied colour and
// alpha), which equals blending at full resolution and subsampling after.
#pragma once

#include <QImage>
#include <QPoint>
#include <cstdint>
#include <optional>
#include <vector>

#include "media/support/picture.h"

namespace kino::app {

// How a planar YUV format lays out its samples.
struct TYuvLayout {
  int ChromaShiftX = 0, ChromaShiftY = 0;  // log2 of the chroma block's width and height
  int Depth = 8;                           // bits per sample (more than 8: 16-bit words)
  bool Interleaved = false;                // U and V alternate in plane 1 (NV12)
  bool FullRangeFormat = false;            // the yuvj formats
};

// The layouts blended here: 8-bit yuv420p, yuv422p, yuv444p (and their yuvj forms), nv12, and
// little-endian 10-bit yuv420p10, yuv422p10, yuv444p10. None for any other format.
std::optional<TYuvLayout> YuvLayoutOf(int pixFmt);

// The colour conversion of a frame: its matrix (AVColorSpace; unspecified ones take BT.601, as
// the libraries' scaler does), its range and its depth.
struct TYuvColours {
  double Kr = 0.299, Kb = 0.114;
  bool FullRange = false;
  int Depth = 8;
  bool operator==(const TYuvColours&) const = default;
};
TYuvColours YuvColoursOf(const TYuvLayout& layout, int colorSpace, int colorRange);

// A picture's pixels converted once: per pixel its alpha and its premultiplied Y, U and V
// (alpha times the sample value, alpha 0..255).
struct TYuvLayer {
  int Width = 0, Height = 0;
  TYuvColours Colours;
  std::vector<std::uint8_t> A;
  std::vector<std::int32_t> Y, U, V;
};
TYuvLayer MakeYuvLayer(const QImage& premultiplied, const TYuvColours& colours);

// Blends the layer over the frame with its top-left pixel at `at` (anywhere, even partly or
// wholly outside the frame).
void BlendYuvLayer(const TAVPicture& frame, const TYuvLayout& layout, int width, int height,
                   const TYuvLayer& layer, QPoint at);

}  // namespace kino::app
