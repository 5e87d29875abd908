/*
 * Picks the output type from the file name's extension, ignoring case, and either hands the bitmap
 * to the bitmap writer (.bmp) or converts it to the encoder's pixel format and encodes it as a
 * single PNG or JPEG packet. The bytes of that packet are then written to the file. Each failing
 * step fills errorText and returns false. The frame, codec context, scaler and packet are held in
 * pointer wrappers across the early returns.
 */
#include "media/decoder/picture_file.h"

#include <strings.h>

#include <filesystem>

#include "media/options/error_text.h"
#include "media/support/bitmap_file.h"
#include "media/support/ffmpeg_ptr.h"
#include "media/support/file_gate.h"

namespace kino {
namespace {

struct TPictureType {
  const char* extension;
  AVCodecID codec;  // AV_CODEC_ID_NONE: a bitmap file
  AVPixelFormat format;
};

constexpr TPictureType kPictureTypes[] = {
    {".png", AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24},
    {".jpg", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P},
    {".jpeg", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P},
    {".bmp", AV_CODEC_ID_NONE, AV_PIX_FMT_NONE},
};

// path::extension keeps the dot, which is why the table entries include it; a name without an
// extension, or one ending in a dot, matches nothing.
const TPictureType* PictureTypeOf(const std::string& fileName) {
  const std::string extension = std::filesystem::path(fileName).extension().string();
  for (const TPictureType& type : kPictureTypes)
    if (strcasecmp(extension.c_str(), type.extension) == 0) return &type;
  return nullptr;
}

// The bitmap's rows (B,G,R) in the encoder's format.
FramePtr ConvertedFrame(const TBitmap& bitmap, AVPixelFormat format) {
  FramePtr frame(av::av_frame_alloc());
  if (!frame) return nullptr;
  frame->width = bitmap.Width();
  frame->height = bitmap.Height();
  frame->format = format;
  // The planes are allocated for the width, height and format set just above; alignment 0 lets the
  // library choose.
  if (av::av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  // The scaler keeps the size and changes only the pixel format; the bitmap's rows are read as
  // packed BGR24 with RowSize as the stride.
  SwsContextPtr sws(av::sws_getContext(bitmap.Width(), bitmap.Height(), AV_PIX_FMT_BGR24,
                                       bitmap.Width(), bitmap.Height(), format, SWS_BICUBIC,
                                       nullptr, nullptr, nullptr));
  if (!sws) return nullptr;
  const std::uint8_t* src[4] = {bitmap.Bits(), nullptr, nullptr, nullptr};
  const int srcStride[4] = {bitmap.RowSize(), 0, 0, 0};
  // A result of zero rows or fewer counts as a failure.
  if (av::sws_scale(sws.get(), src, srcStride, 0, bitmap.Height(), frame->data,
                    frame->linesize) <= 0)
    return nullptr;
  return frame;
}

// The encoded picture, or an error text.
bool EncodePicture(const TBitmap& bitmap, const TPictureType& type, PacketPtr& packet,
                   std::string& errorText) {
  const AVCodec* codec = av::avcodec_find_encoder(type.codec);
  CodecContextPtr ctx(codec ? av::avcodec_alloc_context3(codec) : nullptr);
  FramePtr frame = ConvertedFrame(bitmap, type.format);
  packet.reset(av::av_packet_alloc());
  if (!ctx || !frame || !packet) {
    // type.extension + 1 skips the dot, so a failed PNG setup reads "cannot encode the picture as
    // png".
    errorText = "cannot encode the picture as " + std::string(type.extension + 1);
    return false;
  }
  ctx->width = bitmap.Width();
  ctx->height = bitmap.Height();
  ctx->pix_fmt = type.format;
  // The encoder needs a time base to open; a single picture has no timing that depends on it.
  ctx->time_base = {1, 25};
  if (type.codec == AV_CODEC_ID_MJPEG) {  // fine quality: quantiser 2
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    // With AV_CODEC_FLAG_QSCALE the encoder takes the frame's quality; FF_QP2LAMBDA turns the
    // quantiser into lambda units.
    frame->quality = ctx->global_quality = 2 * FF_QP2LAMBDA;
  }
  int ret = av::avcodec_open2(ctx.get(), codec, nullptr);
  // Sending the frame and then a null frame flushes the encoder, so the one receive returns the
  // finished picture; the first failing step stops the chain and its code goes into the message.
  if (ret >= 0) ret = av::avcodec_send_frame(ctx.get(), frame.get());
  if (ret >= 0) ret = av::avcodec_send_frame(ctx.get(), nullptr);
  if (ret >= 0) ret = av::avcodec_receive_packet(ctx.get(), packet.get());
  if (ret < 0) errorText = error_text("cannot encode the picture", ret);
  return ret >= 0;
}

}  // namespace

bool SavePictureFile(const TBitmap& bitmap, const std::string& fileName, std::string& errorText,
                     bool replace) {
  const TPictureType* type = PictureTypeOf(fileName);
  if (!type) {
    errorText = fileName + ": the picture file's name must end in .png, .jpg, .jpeg or .bmp";
    return false;
  }
  // A .bmp is handed over before the 24-bit check, so that writer applies its own checks to the
  // bitmap.
  if (type->codec == AV_CODEC_ID_NONE)
    return SaveBitmapToFile(bitmap, fileName, errorText, replace);
  if (bitmap.Empty() || bitmap.BitsPixel() != 24) {
    errorText = "no 24-bit picture to write";
    return false;
  }
  PacketPtr packet;
  if (!EncodePicture(bitmap, *type, packet, errorText)) return false;
  // The first option field passes on whether an existing file may be overwritten.
  return WriteThroughGate(fileName, packet->data, static_cast<size_t>(packet->size),
                          {replace, {}}, errorText);
}

}  // namespace kino
