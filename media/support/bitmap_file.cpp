/*
 * Serializes a TBitmap into the bytes of a .bmp file in memory and hands them to WriteThroughGate,
 * which decides whether the file may be created or replaced. Headers builds the file header, the
 * info header and the colour table or masks. The rows follow from the last scan line up.
 */
#include "media/support/bitmap_file.h"

#include <cstdint>
#include <vector>

#include "media/support/file_gate.h"

namespace kino {
namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

class LittleEndianWriter {
 public:
  // Low byte first. U32 writes its low 16 bits before the high ones, so 0x12345678 comes out as 78
  // 56 34 12.
  void U16(std::uint16_t v) { Bytes({std::uint8_t(v), std::uint8_t(v >> 8)}); }
  void U32(std::uint32_t v) {
    U16(std::uint16_t(v));
    U16(std::uint16_t(v >> 16));
  }
  void Bytes(std::initializer_list<std::uint8_t> bytes) { out.insert(out.end(), bytes); }
  std::vector<std::uint8_t> out;
};

// What follows the info header: the colour table or the colour masks.
std::vector<std::uint32_t> ColourTable(const TBitmap& bitmap) {
  switch (bitmap.PixelFormat()) {
    case pf8bit: {
      std::vector<std::uint32_t> table(256);
      // Masked to 0x00RRGGBB, which written little-endian gives the B, G, R, 0 byte order of a
      // bitmap colour-table entry.
      for (int i = 0; i < 256; ++i) table[i] = Bitmap8Rgb(std::uint8_t(i)) & 0xffffff;
      return table;
    }
    case pf16bit: return {0xf800, 0x07e0, 0x001f};
    default: return {};
  }
}

std::vector<std::uint8_t> Headers(const TBitmap& bitmap) {
  const std::vector<std::uint32_t> table = ColourTable(bitmap);
  // Pixel data starts after both headers and the table. That is byte 54 for plain RGB, 66 with the
  // three 16-bit masks and 1078 with 256 colours.
  const std::uint32_t offset = kFileHeaderSize + kInfoHeaderSize + 4 * table.size();
  // For example, a 2x2 24-bit bitmap has 8-byte rows, so 16 image bytes and a 70-byte file.
  const std::uint32_t imageSize = std::uint32_t(bitmap.RowSize()) * bitmap.Height();
  LittleEndianWriter w;
  w.Bytes({'B', 'M'});
  w.U32(offset + imageSize);
  w.U32(0);  // reserved
  w.U32(offset);
  w.U32(kInfoHeaderSize);
  w.U32(bitmap.Width());
  w.U32(bitmap.Height());  // positive: bottom-up rows
  w.U16(1);                // planes
  w.U16(bitmap.BitsPixel());
  w.U32(bitmap.PixelFormat() == pf16bit ? kBiBitfields : kBiRgb);
  w.U32(imageSize);
  w.U32(2835);  // 72 dots per inch, both ways
  w.U32(2835);
  w.U32(bitmap.PixelFormat() == pf8bit ? 256 : 0);
  w.U32(0);  // all colours important
  for (std::uint32_t entry : table) w.U32(entry);
  return std::move(w.out);
}

}  // namespace

bool SaveBitmapToFile(const TBitmap& bitmap, const std::string& fileName, std::string& errorText,
                      bool replace) {
  // A bitmap with no rows has nothing to address, and ScanLine would fail its assertion.
  if (bitmap.Empty()) {
    errorText = "Cannot save an empty bitmap to " + fileName;
    return false;
  }
  std::vector<std::uint8_t> bytes = Headers(bitmap);
  for (int row = bitmap.Height() - 1; row >= 0; --row)
    bytes.insert(bytes.end(), bitmap.ScanLine(row), bitmap.ScanLine(row) + bitmap.RowSize());
  // No inputs are given to the gate, so only the replace rule and the file type can refuse the
  // name.
  return WriteThroughGate(fileName, bytes.data(), bytes.size(), {replace, {}}, errorText);
}

}  // namespace kino
