/*
 * Test frames for YUV blending, with reference colours to compare them against. ReferenceYuv turns
 * RGB into unrounded Y, U and V with the frame's matrix, range and depth. TYuvFrame keeps up to
 * three planes, each row followed by padding bytes. Picture exposes the planes with their padded
 * line sizes to the code under test. Fill, the Y/U/V readers and PaddingIntact then set up the
 * frame and check it.
 */
#include "tests/caption_drawing/yuv_frame.h"

#include <cmath>
#include <cstring>

namespace kino::app::test {

TRefYuv ReferenceYuv(double r, double g, double b, const TYuvColours& colours) {
  // Example: 8-bit limited white gives ey 1 and pb = pr = 0, so (16 + 219) = 235 and U = V = 128;
  // 10-bit limited black gives 16 * 4 = 64 and 128 * 4 = 512.
  const double kr = colours.Kr, kb = colours.Kb, kg = 1 - kr - kb;
  const double ey = (kr * r + kg * g + kb * b) / 255;
  const double pb = (b / 255 - ey) / (2 * (1 - kb));
  const double pr = (r / 255 - ey) / (2 * (1 - kr));
  // scale is 1 at 8 bits and 4 at 10 bits; top is 255 or 1023.
  const double scale = 1 << (colours.Depth - 8);
  const double top = (1 << colours.Depth) - 1;
  if (colours.FullRange) return {ey * top, 128 * scale + pb * top, 128 * scale + pr * top};
  return {(16 + 219 * ey) * scale, (128 + 224 * pb) * scale, (128 + 224 * pr) * scale};
}

TYuvFrame::TYuvFrame(const TYuvLayout& layout, int width, int height)
    : FLayout(layout), FWidth(width), FHeight(height), FBytes(layout.Depth > 8 ? 2 : 1) {
  FUsed[0] = width * FBytes;
  // Interleaved chroma keeps U and V pairs in plane 1, so that plane's row is twice the chroma
  // width and plane 2 gets no bytes.
  FUsed[1] = FUsed[2] = ChromaWidth() * FBytes * (layout.Interleaved ? 2 : 1);
  if (layout.Interleaved) FUsed[2] = 0;
  for (int p = 0; p < 3; ++p) {
    if (!FUsed[p]) continue;
    // Eight spare bytes per row, filled with kPadding, show any write past a row's used width.
    FLine[p] = FUsed[p] + 8;
    FPlanes[p].assign(size_t(FLine[p]) * size_t(p ? ChromaHeight() : height), kPadding);
  }
}

int TYuvFrame::Sample(int plane, int index, int y) const {
  // Rows are FLine bytes apart, not the used width.
  const std::uint8_t* at = FPlanes[plane].data() + size_t(y) * FLine[plane] + size_t(index) * FBytes;
  if (FBytes == 1) return *at;
  std::uint16_t value;
  // Two-byte samples are read in host byte order.
  std::memcpy(&value, at, 2);
  return value;
}

void TYuvFrame::Set(int plane, int index, int y, int value) {
  std::uint8_t* at = FPlanes[plane].data() + size_t(y) * FLine[plane] + size_t(index) * FBytes;
  if (FBytes == 1) {
    *at = std::uint8_t(value);
    return;
  }
  const auto word = std::uint16_t(value);
  std::memcpy(at, &word, 2);
}

void TYuvFrame::Fill(const TRefYuv& colour) {
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x) Set(0, x, y, int(std::lround(colour.Y)));
  for (int cy = 0; cy < ChromaHeight(); ++cy)
    for (int cx = 0; cx < ChromaWidth(); ++cx) {
      // Each chroma sample gets the rounded reference U and V; interleaved frames put U at even
      // and V at odd positions.
      const int u = int(std::lround(colour.U)), v = int(std::lround(colour.V));
      if (FLayout.Interleaved) {
        Set(1, 2 * cx, cy, u);
        Set(1, 2 * cx + 1, cy, v);
      } else {
        Set(1, cx, cy, u);
        Set(2, cx, cy, v);
      }
    }
}

int TYuvFrame::Y(int x, int y) const { return Sample(0, x, y); }
int TYuvFrame::U(int cx, int cy) const {
  return FLayout.Interleaved ? Sample(1, 2 * cx, cy) : Sample(1, cx, cy);
}
int TYuvFrame::V(int cx, int cy) const {
  return FLayout.Interleaved ? Sample(1, 2 * cx + 1, cy) : Sample(2, cx, cy);
}

bool TYuvFrame::PaddingIntact() const {
  for (int p = 0; p < 3; ++p) {
    if (!FUsed[p]) continue;
    // The row count comes from the buffer size, so chroma planes are checked over their own
    // height.
    const size_t rows = FPlanes[p].size() / size_t(FLine[p]);
    for (size_t y = 0; y < rows; ++y)
      for (int i = FUsed[p]; i < FLine[p]; ++i)
        if (FPlanes[p][y * FLine[p] + size_t(i)] != kPadding) return false;
  }
  return true;
}

TAVPicture TYuvFrame::Picture() {
  TAVPicture picture;
  for (int p = 0; p < 3; ++p) {
    if (!FUsed[p]) continue;
    // Plane 2 stays unset for interleaved layouts, and the line size given includes the padding.
    picture.data[p] = FPlanes[p].data();
    picture.linesize[p] = FLine[p];
  }
  return picture;
}

}  // namespace kino::app::test
