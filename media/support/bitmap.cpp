/*
 * Computes row sizes and 8-bit colours and lays out the pixel memory of TBitmap. Every change of
 * size or depth goes through Relayout, which checks the new layout before any field changes.
 */
#include "media/support/bitmap.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "media/support/errors.h"

namespace kino {

int BitsPerPixel(TBMPPixelFormat format) {
  switch (format) {
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
  }
  // Reached only for a value the switch does not list, such as an int cast to TBMPPixelFormat.
  throw EAssertionFailed();
}

namespace {

std::int64_t RowBytes(int bitsPixel, int width) {
  // Rounds the bits up to whole 32-bit words, then turns words into bytes: 24 bits by width 3 is
  // 72 bits, (72 + 31) / 32 = 3 words, so 12 bytes; 8 bits by width 1 still takes 4 bytes.
  return (static_cast<std::int64_t>(bitsPixel) * width + 31) / 32 * 4;
}

}  // namespace

int BitmapRowSize(int bitsPixel, int width) { return static_cast<int>(RowBytes(bitsPixel, width)); }

std::uint32_t Bitmap8Rgb(std::uint8_t value) {
  // Each channel is scaled to 0..255 with integer division: value 0x41 gives red 1 * 255 / 7 = 36,
  // green 0 and blue 1 * 255 / 3 = 85, while 0xff gives white.
  const std::uint32_t r = (value & 7) * 255 / 7;
  const std::uint32_t g = (value >> 3 & 7) * 255 / 7;
  const std::uint32_t b = (value >> 6) * 255 / 3;
  return 0xff000000u | r << 16 | g << 8 | b;
}

TBitmap::TBitmap(int width, int height, TBMPPixelFormat format) { Relayout(width, height, format); }

void TBitmap::SetSize(int width, int height) {
  if (width != FWidth || height != FHeight) Relayout(width, height, FPixelFormat);
}

void TBitmap::SetPixelFormat(TBMPPixelFormat format) {
  if (format != FPixelFormat) Relayout(FWidth, FHeight, format);
}

std::uint8_t* TBitmap::ScanLine(int row) {
  Check(row >= 0 && row < FHeight && FWidth > 0);
  return FPixels.data() + static_cast<std::size_t>(row) * RowSize();
}

const std::uint8_t* TBitmap::ScanLine(int row) const {
  return const_cast<TBitmap*>(this)->ScanLine(row);
}

void TBitmap::Fill(std::uint8_t value) { std::fill(FPixels.begin(), FPixels.end(), value); }

void TBitmap::Relayout(int width, int height, TBMPPixelFormat format) {
  Check(IsBitmapPixelFormat(format));
  // Rows must stay addressable with an int offset.
  constexpr std::int64_t kMaxBytes = std::numeric_limits<int>::max();
  const std::int64_t bytes =
      RowBytes(BitsPerPixel(format), std::max(width, 0)) * std::max(height, 0);
  // Width is also checked at 32 bits per pixel, so the int row size stays in range for every
  // depth. The throw comes before any field changes, so the bitmap keeps its old layout and
  // contents.
  if (width < 0 || height < 0 || RowBytes(32, width) > kMaxBytes || bytes > kMaxBytes) {
    char text[64];
    std::snprintf(text, sizeof text, "Invalid bitmap size %dx%d", width, height);
    throw EComponentError(text);
  }
  FWidth = width;
  FHeight = height;
  FPixelFormat = format;
  FPixels.assign(static_cast<std::size_t>(bytes), 0);
}

}  // namespace kino
