// The picture format converter: turns a picture of any pixel format into a bitmap of a chosen
// depth at the same size, and back, with the scaler. Used for the decoder's bitmaps and for the
// transcoder's video hooks and preview. One converter serves one thread at a time.
//
// Round trip of a video hook: PictureToRGB(picture, format, w, h, true); draw on Bitmap();
// BitmapToRGB(); then, unless RGBPictureRef() is the caller's own picture (no conversion was
// needed, so the drawing already reached it), RGBToPicture(picture, format, w, h).
#pragma once

#include <cstdint>
#include <string>

#include "media/support/bitmap.h"
#include "media/support/ffmpeg.h"
#include "media/support/ffmpeg_ptr.h"
#include "media/support/picture.h"

namespace kino {

// The window system's bitmap descriptor of the last converted picture.
struct TDIB {
  std::int32_t bmType = 0;
  std::int32_t bmWidth = 0;
  std::int32_t bmHeight = 0;
  std::int32_t bmWidthBytes = 0;  // bytes from one row to the next, top row first
  std::uint16_t bmPlanes = 0;
  std::uint16_t bmBitsPixel = 0;
  void* bmBits = nullptr;
};

class TFormatConverter {
 public:
  static constexpr int kDefaultSwsFlags = SWS_BICUBIC;

  TFormatConverter();
  ~TFormatConverter();
  TFormatConverter(const TFormatConverter&) = delete;
  TFormatConverter& operator=(const TFormatConverter&) = delete;

  TBitmap& Bitmap() { return FBitmap; }
  const TBitmap& Bitmap() const { return FBitmap; }
  // 8, 15, 16, 24 or 32 (15 reads back 16). Setting the value already read back does nothing;
  // another value raises EComponentError "Invalid BitsPixel %d" and keeps the depth.
  int BitsPixel() const { return FBitsPixel; }
  void SetBitsPixel(int value);
  // A value outside pf8bit..pf32bit raises EComponentError "Invalid PixelFormat %d".
  TBMPPixelFormat BMPPixFmt() const { return FBMPPixFmt; }
  void SetBMPPixFmt(TBMPPixelFormat value);
  // The library pixel format of the bitmap depth.
  AVPixelFormat AVPixFmt() const { return FAVPixFmt; }
  const TDIB* DIB() const { return &FDIB; }
  const TAVPicture* RGBPicture() const { return &FRGBPicture; }
  // The picture the last conversion produced: RGBPicture(), or a copy of the caller's picture
  // when it needed no conversion; null before the first conversion, after a failed one and
  // after a depth change.
  const TAVPicture* RGBPictureRef() const { return FRGBPictureRef; }
  const std::string& LastErrMsg() const { return FLastErrMsg; }
  int sws_flags() const { return Fsws_flags; }
  void Setsws_flags(int value) { Fsws_flags = value; }
  // The cached scaling contexts (null until first needed).
  const SwsContext* toRGB_convert_ctx() const { return FtoRGB_convert_ctx.get(); }
  const SwsContext* fromRGB_convert_ctx() const { return FfromRGB_convert_ctx.get(); }

  // The picture in the bitmap's layout; with AToBitmap also copied into Bitmap(). No pixel is
  // converted or copied when APixFmt is the bitmap's format, the size is even both ways and the
  // first line size is the bitmap's row size: the result then points into APicture. False with
  // LastErrMsg on failure.
  bool PictureToRGB(const TAVPicture& APicture, AVPixelFormat APixFmt, int AWidth, int AHeight,
                    bool AToBitmap);
  // Copy the result picture into Bitmap() and back, row by row. Without a result picture they
  // raise EAssertionFailed.
  void RGBToBitmap();
  void BitmapToRGB();
  // The result picture converted into APicture, a picture of APixFmt and the same size. False
  // with LastErrMsg on failure.
  bool RGBToPicture(const TAVPicture& APicture, AVPixelFormat APixFmt, int AWidth, int AHeight);

 private:
  void ApplyFormat(TBMPPixelFormat format);
  bool CanUseAsIs(const TAVPicture& APicture, AVPixelFormat APixFmt, int AWidth, int AHeight) const;
  bool PrepareRGBBuffer(int AWidth, int AHeight);
  bool ScaleToRGB(const TAVPicture& APicture, AVPixelFormat APixFmt, int AWidth, int AHeight);
  void DescribeResult(int AWidth, int AHeight);
  void CopyRows(bool toBitmap);
  bool FailConversion(const std::string& text);
  bool Fail(const std::string& text);

  AVPixelFormat FAVPixFmt = AV_PIX_FMT_BGRA;
  int FBitsPixel = 32;
  TBitmap FBitmap;
  TBMPPixelFormat FBMPPixFmt = pf32bit;
  TDIB FDIB;
  std::uint8_t* FRGBBuffer = nullptr;
  int FRGBBufSize = 0;
  TAVPicture FRGBPicture;
  TAVPicture FCallerPicture;  // the caller's picture when it is used as it is
  const TAVPicture* FRGBPictureRef = nullptr;
  int Fsws_flags = kDefaultSwsFlags;
  SwsContextPtr FtoRGB_convert_ctx;
  SwsContextPtr FfromRGB_convert_ctx;
  std::string FLastErrMsg;
};

}  // namespace kino
