#include "media/support/format_converter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "media/support/av_helpers.h"
#include "media/support/entry_tables.h"
#include "media/support/errors.h"

namespace kino {
namespace {

// Room after the converted picture: some scaler code touches a little past the last row.
constexpr int kBufferPadding = 64;

struct TDepth {
  TBMPPixelFormat format;
  int bitsPixel;
  AVPixelFormat avPixFmt;
};

// The 15- and 16-bit formats keep red in the high bits, the layout of bitmap files and of the
// window system's 16-bit images, so the application can show the pixels as they are.
constexpr TDepth kDepths[] = {
    {pf8bit, 8, AV_PIX_FMT_BGR8},       {pf15bit, 16, AV_PIX_FMT_RGB555LE},
    {pf16bit, 16, AV_PIX_FMT_RGB565LE}, {pf24bit, 24, AV_PIX_FMT_BGR24},
    {pf32bit, 32, AV_PIX_FMT_BGRA},
};

const TDepth& DepthOf(TBMPPixelFormat format) {
  for (const TDepth& depth : kDepths)
    if (depth.format == format) return depth;
  throw EAssertionFailed();
}

// At odd widths the scaler takes the colour of an RGB row's last pixel together with the pixel
// after the row; with full-resolution colour input the last column stays right.
int FlagsFor(int swsFlags, int width) {
  return width % 2 ? swsFlags | SWS_FULL_CHR_H_INP : swsFlags;
}

std::string Printf(const char* format, int a, int b = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace

TFormatConverter::TFormatConverter() { ApplyFormat(pf32bit); }

TFormatConverter::~TFormatConverter() {
  if (FRGBBuffer) av::av_free(FRGBBuffer);
}

void TFormatConverter::SetBitsPixel(int value) {
  if (value == FBitsPixel) return;
  for (const TDepth& depth : kDepths) {
    // The table lists 16 bits twice; 15 is the first of them.
    const int requested = depth.format == pf15bit ? 15 : depth.bitsPixel;
    if (requested == value) return SetBMPPixFmt(depth.format);
  }
  throw EComponentError(Printf("Invalid BitsPixel %d", value));
}

void TFormatConverter::SetBMPPixFmt(TBMPPixelFormat value) {
  if (value == FBMPPixFmt) return;
  if (!IsBitmapPixelFormat(value)) throw EComponentError(Printf("Invalid PixelFormat %d", value));
  ApplyFormat(value);
}

void TFormatConverter::ApplyFormat(TBMPPixelFormat format) {
  FDIB = {};
  FRGBPicture = {};
  FRGBPictureRef = nullptr;
  const TDepth& depth = DepthOf(format);
  FBMPPixFmt = format;
  FBitsPixel = depth.bitsPixel;
  FAVPixFmt = depth.avPixFmt;
  FBitmap.SetPixelFormat(format);
}

bool TFormatConverter::PictureToRGB(const TAVPicture& APicture, AVPixelFormat APixFmt, int AWidth,
                                    int AHeight, bool AToBitmap) {
  Check(APicture.data[0] != nullptr);
  FRGBPictureRef = nullptr;
  if (av::av_image_check_size(AWidth, AHeight, 0, nullptr) < 0)
    return FailConversion(Printf("Invalid picture size %dx%d", AWidth, AHeight));
  FBitmap.SetSize(AWidth, AHeight);
  if (CanUseAsIs(APicture, APixFmt, AWidth, AHeight)) {
    FCallerPicture = APicture;
    FRGBPictureRef = &FCallerPicture;
  } else {
    if (!PrepareRGBBuffer(AWidth, AHeight) || !ScaleToRGB(APicture, APixFmt, AWidth, AHeight))
      return false;
    FRGBPictureRef = &FRGBPicture;
  }
  DescribeResult(AWidth, AHeight);
  if (AToBitmap) RGBToBitmap();
  return true;
}

bool TFormatConverter::CanUseAsIs(const TAVPicture& APicture, AVPixelFormat APixFmt, int AWidth,
                                  int AHeight) const {
  return APixFmt == FAVPixFmt && AWidth % 2 == 0 && AHeight % 2 == 0 &&
         APicture.linesize[0] == BitmapRowSize(FBitsPixel, AWidth);
}

bool TFormatConverter::PrepareRGBBuffer(int AWidth, int AHeight) {
  const int size = av::av_image_get_buffer_size(FAVPixFmt, AWidth, AHeight, 1);
  if (size < 0) return FailConversion("Cannot size the RGB picture: " + AVErrorString(size));
  if (!FRGBBuffer || FRGBBufSize < size) {
    av::av_free(FRGBBuffer);
    FRGBBufSize = 0;
    FRGBBuffer = static_cast<std::uint8_t*>(av::av_malloc(size + kBufferPadding));
    if (!FRGBBuffer) return FailConversion("Cannot allocate the RGB picture");
    FRGBBufSize = size;
  }
  FRGBPicture = {};
  av::av_image_fill_arrays(FRGBPicture.data, FRGBPicture.linesize, FRGBBuffer, FAVPixFmt, AWidth,
                           AHeight, 1);
  return true;
}

bool TFormatConverter::ScaleToRGB(const TAVPicture& APicture, AVPixelFormat APixFmt, int AWidth,
                                  int AHeight) {
  // The scaler aborts the process on a format it does not know, so ask it first.
  if (!av::sws_isSupportedInput(APixFmt))
    return FailConversion("Cannot initialize the toRGB conversion context");
  // The cache frees the context it is given when it cannot reuse it, also when it fails.
  FtoRGB_convert_ctx.reset(av::sws_getCachedContext(
      FtoRGB_convert_ctx.release(), AWidth, AHeight, APixFmt, AWidth, AHeight, FAVPixFmt,
      FlagsFor(Fsws_flags, AWidth), nullptr, nullptr, nullptr));
  if (!FtoRGB_convert_ctx) return FailConversion("Cannot initialize the toRGB conversion context");
  const int rows = av::sws_scale(FtoRGB_convert_ctx.get(), APicture.data, APicture.linesize, 0,
                                 AHeight, FRGBPicture.data, FRGBPicture.linesize);
  if (rows < 0) return FailConversion("Cannot convert the picture to RGB: " + AVErrorString(rows));
  return true;
}

void TFormatConverter::DescribeResult(int AWidth, int AHeight) {
  FDIB = {};
  FDIB.bmWidth = AWidth;
  FDIB.bmHeight = AHeight;
  FDIB.bmWidthBytes = FRGBPictureRef->linesize[0];
  FDIB.bmPlanes = 1;
  FDIB.bmBitsPixel = static_cast<std::uint16_t>(FBitsPixel);
  FDIB.bmBits = FRGBPictureRef->data[0];
}

bool TFormatConverter::FailConversion(const std::string& text) {
  FRGBPictureRef = nullptr;
  FDIB = {};
  FLastErrMsg = text;
  return false;
}

// Bounded by the bitmap as well, in case its owner resized it since the conversion.
void TFormatConverter::CopyRows(bool toBitmap) {
  Check(FRGBPictureRef != nullptr);
  const int rows = std::min(FBitmap.Height(), FDIB.bmHeight);
  const int bytes = std::min(FRGBPictureRef->linesize[0], FBitmap.RowSize());
  for (int row = 0; row < rows; ++row) {
    std::uint8_t* picture =
        FRGBPictureRef->data[0] + static_cast<std::ptrdiff_t>(row) * FRGBPictureRef->linesize[0];
    if (toBitmap)
      std::memcpy(FBitmap.ScanLine(row), picture, bytes);
    else
      std::memcpy(picture, FBitmap.ScanLine(row), bytes);
  }
}

void TFormatConverter::RGBToBitmap() { CopyRows(true); }

void TFormatConverter::BitmapToRGB() { CopyRows(false); }

bool TFormatConverter::RGBToPicture(const TAVPicture& APicture, AVPixelFormat APixFmt, int AWidth,
                                    int AHeight) {
  Check(FRGBPictureRef != nullptr && APicture.data[0] != nullptr);
  // The result picture is only that large: more would read past its memory.
  Check(AWidth == FDIB.bmWidth && AHeight == FDIB.bmHeight);
  // The caller's own picture, used as it is, already holds the bitmap's pixels.
  if (APixFmt == FAVPixFmt && APicture.data[0] == FRGBPictureRef->data[0]) return true;
  if (!av::sws_isSupportedOutput(APixFmt))
    return Fail("Cannot initialize the fromRGB conversion context");
  FfromRGB_convert_ctx.reset(av::sws_getCachedContext(
      FfromRGB_convert_ctx.release(), AWidth, AHeight, FAVPixFmt, AWidth, AHeight, APixFmt,
      FlagsFor(Fsws_flags, AWidth), nullptr, nullptr, nullptr));
  if (!FfromRGB_convert_ctx) return Fail("Cannot initialize the fromRGB conversion context");
  const int rows =
      av::sws_scale(FfromRGB_convert_ctx.get(), FRGBPictureRef->data, FRGBPictureRef->linesize, 0,
                    AHeight, APicture.data, APicture.linesize);
  if (rows < 0) return Fail("Cannot convert the RGB picture back: " + AVErrorString(rows));
  return true;
}

bool TFormatConverter::Fail(const std::string& text) {
  FLastErrMsg = text;
  return false;
}

}  // namespace kino
