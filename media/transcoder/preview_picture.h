// A frame scaled for a preview window, and the size it is scaled to.
#pragma once

#include <cstdint>
#include <vector>

namespace kino {

struct TPreviewSize {
  int Width = 0;
  int Height = 0;
  bool Empty() const { return Width <= 0 || Height <= 0; }
  bool operator==(const TPreviewSize&) const = default;
};

// The largest size with the source's shape inside the area, never larger than the source and
// at least 1x1; empty for an empty source or area.
TPreviewSize FitPreview(TPreviewSize source, TPreviewSize area);

// 32-bit pixels, bytes B, G, R, A (a toolkit image can paint straight from the rows). Whoever
// made it never writes into it once it is handed over.
struct TPreviewPicture {
  int Width = 0;
  int Height = 0;
  int Stride = 0;  // bytes from one row to the next
  bool Alpha = false;  // the source has an alpha channel; otherwise A is 255
  TPreviewSize Source;
  std::vector<std::uint8_t> Pixels;

  const std::uint8_t* Row(int y) const { return Pixels.data() + std::size_t(y) * Stride; }
};

}  // namespace kino
