/*
 * Checks the bitmap's row layout and resizing rules, then saves it at each depth and verifies both
 * the BMP header and, through an external decoder, the pixel colours. PutPixel writes each depth's
 * own packing and the decoder's rgb24 output is compared with the colours that were written, so
 * the save path is tested against an independent reader rather than only against itself.
 */
#include "media/support/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/support/bitmap_file.h"
#include "media/support/errors.h"
#include "tests/common/test_env.h"

namespace kino {
namespace {

TEST(Bitmap, RowsArePaddedTo32Bits) {
  const struct {
    int bits, width, row;
  } table[] = {{8, 641, 644},   {16, 641, 1284}, {24, 641, 1924}, {32, 641, 2564},
               {24, 350, 1052}, {8, 1, 4},       {24, 0, 0},      {16, 2, 4}};
  // Each row is its pixel bits rounded up to a multiple of 32: 24 bits by 641 pixels is 1923
  // bytes, padded to 1924; 8 bits by 1 pixel gives 4; a zero width gives 0.
  for (auto c : table) EXPECT_EQ(BitmapRowSize(c.bits, c.width), c.row) << c.bits << " " << c.width;

  TBitmap bitmap(641, 3, pf24bit);
  EXPECT_EQ(bitmap.RowSize(), 1924);
  EXPECT_EQ(bitmap.ByteSize(), 1924u * 3);
  // Rows follow each other top to bottom in memory, one RowSize apart, starting at Bits().
  EXPECT_EQ(bitmap.ScanLine(2) - bitmap.ScanLine(0), 2 * 1924);
  EXPECT_EQ(bitmap.Bits(), bitmap.ScanLine(0));
  // pf15bit still stores 16 bits per pixel, so a 641-pixel row is 1282 bytes, padded to 1284.
  bitmap.SetPixelFormat(pf15bit);
  EXPECT_EQ(bitmap.BitsPixel(), 16);
  EXPECT_EQ(bitmap.RowSize(), 1284);
}

TEST(Bitmap, SameGeometryKeepsMemoryAndContents) {
  TBitmap bitmap(4, 2);
  bitmap.Fill(0x5a);
  // Kept to check that the calls below with the same geometry do not reallocate.
  const std::uint8_t* pixels = bitmap.Bits();
  bitmap.SetSize(4, 2);
  bitmap.SetPixelFormat(pf32bit);
  EXPECT_EQ(bitmap.Bits(), pixels);
  // Byte 15 is the last byte of row 1 at 4 bytes per pixel, so the fill survived both calls.
  EXPECT_EQ(bitmap.ScanLine(1)[15], 0x5a);
  bitmap.SetSize(3, 2);  // a new layout starts black
  // At 3 pixels of 4 bytes, byte 11 is the last byte of row 1 in the new layout.
  EXPECT_EQ(bitmap.ScanLine(1)[11], 0);
  // Row 2 is past the 2-row bitmap, which raises an assertion rather than a component error.
  EXPECT_THROW(bitmap.ScanLine(2), EAssertionFailed);
  EXPECT_THROW(bitmap.SetSize(-1, 2), EComponentError);
  // A size whose byte count overflows is refused like a negative one, and neither failure changes
  // the width.
  EXPECT_THROW(bitmap.SetSize(1 << 30, 1 << 30), EComponentError);
  EXPECT_EQ(bitmap.Width(), 3);
  bitmap.SetSize(0, 0);
  EXPECT_TRUE(bitmap.Empty());
  EXPECT_EQ(bitmap.Bits(), nullptr);
}

// Colours whose components are 0 or 255 survive every depth.
std::uint32_t ColourAt(int x, int y) {
  static const std::uint32_t colours[] = {0x000000, 0xff0000, 0x00ff00, 0x0000ff,
                                          0xffff00, 0x00ffff, 0xff00ff, 0xffffff};
  // Each row shifts the cycle by 3, e.g. x=2, y=1 picks index 5, so colours vary along both axes.
  return colours[(x + 3 * y) % 8];
}

void PutPixel(TBitmap& bitmap, int x, int y, std::uint32_t rgb) {
  const unsigned r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
  // The byte offset of pixel x is x times the bytes per pixel, a single byte for pf8bit.
  std::uint8_t* p = bitmap.ScanLine(y) + x * bitmap.BitsPixel() / 8;
  unsigned v = 0;
  switch (bitmap.PixelFormat()) {
    // The 8-bit packing keeps the top 3 bits of red and green and the top 2 bits of blue.
    case pf8bit: p[0] = std::uint8_t(r >> 5 | (g >> 5) << 3 | (b >> 6) << 6); return;
    // The 5-5-5 and 5-6-5 packings put red in the high bits; the 16-bit value is stored low byte
    // first below.
    case pf15bit: v = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3; break;
    case pf16bit: v = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; break;
    default:
      // 24- and 32-bit pixels are stored blue, green, red, with opaque alpha as the fourth byte at
      // 32 bits.
      p[0] = std::uint8_t(b), p[1] = std::uint8_t(g), p[2] = std::uint8_t(r);
      if (bitmap.PixelFormat() == pf32bit) p[3] = 255;
      return;
  }
  p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8);
}

std::vector<std::uint8_t> ReadFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::uint32_t U32At(const std::vector<std::uint8_t>& d, size_t at) {
  // Reads a little-endian 32-bit value, as the BMP header stores them.
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | std::uint32_t(d[at + 3]) << 24;
}

TEST(Bitmap, SavedFilesDecodeToTheSamePixels) {
  test::TempDir dir;
  const int width = 5, height = 4;
  for (TBMPPixelFormat format : {pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(format);
    TBitmap bitmap(width, height, format);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) PutPixel(bitmap, x, y, ColourAt(x, y));
    const std::string bmp = dir.file("frame.bmp"), raw = dir.file("frame.rgb");
    std::string error;
    ASSERT_TRUE(SaveBitmapToFile(bitmap, bmp, error)) << error;

    const std::vector<std::uint8_t> file = ReadFile(bmp);
    // 54 bytes are the 14-byte file header plus the 40-byte info header of a BMP.
    ASSERT_GE(file.size(), 54u);
    EXPECT_EQ(file[0], 'B');
    // BMP header fields: file size at offset 2, pixel data offset at 10, width at 18, height at 22
    // and bits per pixel at 28.
    EXPECT_EQ(U32At(file, 2), file.size());
    const std::uint32_t offset = U32At(file, 10);
    // The pixel rows run to the end of the file, with nothing after them.
    EXPECT_EQ(offset + bitmap.ByteSize(), file.size());
    EXPECT_EQ(U32At(file, 18), std::uint32_t(width));
    EXPECT_EQ(U32At(file, 22), std::uint32_t(height));  // bottom-up
    EXPECT_EQ(file[28], bitmap.BitsPixel());
    // The first stored row is the bottom one.
    EXPECT_TRUE(std::equal(file.begin() + offset, file.begin() + offset + bitmap.RowSize(),
                           bitmap.ScanLine(height - 1)));

    // An independent decoder reads the colours back at their places.
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -i " + bmp +
                                " -f rawvideo -pix_fmt rgb24 " + raw;
    // Needs an ffmpeg executable on the path; a non-zero exit stops the test before the raw file
    // is read.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<std::uint8_t> rgb = ReadFile(raw);
    ASSERT_EQ(rgb.size(), size_t(width * height * 3));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) {
          // Component c is red, green, then blue, taken from bits 16, 8 and 0 of the colour.
          const int expected = ColourAt(x, y) >> (16 - 8 * c) & 255;
          // Up to 8 of difference is allowed in each component.
          EXPECT_NEAR(rgb[(y * width + x) * 3 + c], expected, 8) << x << "," << y << " " << c;
        }
  }
}

TEST(Bitmap, SavingFailsWithAReason) {
  std::string error;
  // An empty bitmap is refused before any file is opened, and the error names the path.
  EXPECT_FALSE(SaveBitmapToFile(TBitmap(), "/tmp/never.bmp", error));
  EXPECT_EQ(error, "Cannot save an empty bitmap to /tmp/never.bmp");
  // The write failure text joins the path and the system's error message.
  EXPECT_FALSE(SaveBitmapToFile(TBitmap(2, 2), "/nonexistent-folder/a.bmp", error));
  EXPECT_EQ(error, "Cannot write /nonexistent-folder/a.bmp: No such file or directory");
}

}  // namespace
}  // namespace kino
