// A plain device-independent bitmap: size, depth and pixel rows in memory, top row first, every
// row padded to a multiple of 32 bits. There is no canvas here: the application draws on the
// pixels (it wraps them in an image of its toolkit without copying, and draws text without a
// background). Pixel layouts, as bitmap files and the window system keep them:
//   pf8bit   one byte, blue in the top 2 bits, green in the middle 3, red in the low 3
//            (colours: Bitmap8Rgb)
//   pf15bit  16-bit little-endian x1r5g5b5      pf16bit  16-bit little-endian r5g6b5
//   pf24bit  bytes B, G, R                      pf32bit  bytes B, G, R, A
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kino {

// The window system's pixel format values of the depths a bitmap can have.
enum TBMPPixelFormat : int { pf8bit = 3, pf15bit = 4, pf16bit = 5, pf24bit = 6, pf32bit = 7 };

constexpr bool IsBitmapPixelFormat(int value) { return value >= pf8bit && value <= pf32bit; }
// Bits one pixel takes in memory (a 15-bit pixel takes 16).
int BitsPerPixel(TBMPPixelFormat format);
// Bytes of one row: bits per pixel times width, rounded up to a multiple of 32 bits.
int BitmapRowSize(int bitsPixel, int width);
// The colour of an 8-bit pixel value as 0xffRRGGBB.
std::uint32_t Bitmap8Rgb(std::uint8_t value);

class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(int width, int height, TBMPPixelFormat format = pf32bit);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }
  TBMPPixelFormat PixelFormat() const { return FPixelFormat; }
  int BitsPixel() const { return BitsPerPixel(FPixelFormat); }
  int RowSize() const { return BitmapRowSize(BitsPixel(), FWidth); }
  std::size_t ByteSize() const { return FPixels.size(); }

  // A change of size or depth lays the memory out anew (all bytes 0, which is black); the same
  // size and depth keep the memory and its contents. A negative or overlarge size raises
  // EComponentError "Invalid bitmap size %dx%d".
  void SetSize(int width, int height);
  void SetPixelFormat(TBMPPixelFormat format);

  // Row 0 is the top row. An index outside the bitmap is a failed assertion.
  std::uint8_t* ScanLine(int row);
  const std::uint8_t* ScanLine(int row) const;
  // The first row; rows follow each other RowSize() bytes apart. Null when empty.
  std::uint8_t* Bits() { return FPixels.empty() ? nullptr : FPixels.data(); }
  const std::uint8_t* Bits() const { return FPixels.empty() ? nullptr : FPixels.data(); }
  // Every byte of the pixel memory set to value (0 is black in every depth).
  void Fill(std::uint8_t value);

 private:
  void Relayout(int width, int height, TBMPPixelFormat format);

  int FWidth = 0;
  int FHeight = 0;
  TBMPPixelFormat FPixelFormat = pf32bit;
  std::vector<std::uint8_t> FPixels;
};

}  // namespace kino
