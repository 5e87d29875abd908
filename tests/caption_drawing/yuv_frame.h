// YUV frames in memory for the blending tests, and the textbook RGB to YUV conversion they are
// judged by. Each row has padding filled with a marker, so writes past a row's end show.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "caption_drawing/yuv_blend.h"

namespace kino::app::test {

inline constexpr std::uint8_t kPadding = 0x5A;

// Y, U and V of an RGB colour (0..255 each) in the colours' units, not rounded.
struct TRefYuv {
  double Y, U, V;
};
TRefYuv ReferenceYuv(double r, double g, double b, const TYuvColours& colours);

class TYuvFrame {
 public:
  TYuvFrame(const TYuvLayout& layout, int width, int height);
  int ChromaWidth() const { return -((-FWidth) >> FLayout.ChromaShiftX); }
  int ChromaHeight() const { return -((-FHeight) >> FLayout.ChromaShiftY); }
  // Every pixel the colour, rounded.
  void Fill(const TRefYuv& colour);
  int Y(int x, int y) const;
  int U(int cx, int cy) const;
  int V(int cx, int cy) const;
  bool PaddingIntact() const;
  TAVPicture Picture();

 private:
  int Sample(int plane, int index, int y) const;
  void Set(int plane, int index, int y, int value);
  TYuvLayout FLayout;
  int FWidth, FHeight;
  int FBytes;            // per sample
  int FLine[3] = {};     // bytes per row, padding included
  int FUsed[3] = {};     // bytes per row without padding
  std::vector<std::uint8_t> FPlanes[3];
};

// Each chroma sample of the frame is the average of expected(x, y) over its block of pixels.
// Stops at the first that is not: call it inside ASSERT_NO_FATAL_FAILURE.
template <class Expected>
void ExpectChromaAverages(const TYuvFrame& frame, const TYuvLayout& layout, int width, int height,
                          const Expected& expected, double tolerance) {
  const int sx = layout.ChromaShiftX, sy = layout.ChromaShiftY;
  for (int cy = 0; cy < frame.ChromaHeight(); ++cy)
    for (int cx = 0; cx < frame.ChromaWidth(); ++cx) {
      double u = 0, v = 0;
      int n = 0;
      for (int y = cy << sy; y < std::min(height, (cy + 1) << sy); ++y)
        for (int x = cx << sx; x < std::min(width, (cx + 1) << sx); ++x, ++n) {
          u += expected(x, y).U;
          v += expected(x, y).V;
        }
      ASSERT_NEAR(frame.U(cx, cy), u / n, tolerance) << cx << "," << cy;
      ASSERT_NEAR(frame.V(cx, cy), v / n, tolerance) << cx << "," << cy;
    }
}

}  // namespace kino::app::test
