// TFFDecoder: selecting the video stream, decoding pictures and keeping the current one.
#include <algorithm>
#include <cstdint>

#include "media/decoder/codec_name.h"
#include "media/decoder/decoder_options.h"
#include "media/decoder/ff_decoder.h"
#include "media/decoder/str_format.h"
#include "media/support/deinterlace.h"
#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "media/support/utils.h"

namespace kino {
namespace {

constexpr const char* kDecodeOp = "Decode() for video";

// Ticks per frame of the stream's decoder: opened on a scratch context just to ask.
int ProbeTicksPerFrame(const AVStream* st) {
  const AVCodec* codec = av::avcodec_find_decoder(st->codecpar->codec_id);
  CodecContextPtr ctx(codec ? av::avcodec_alloc_context3(codec) : nullptr);
  if (!ctx || av::avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) return 1;
  ctx->thread_count = 1;
  if (av::avcodec_open2(ctx.get(), codec, nullptr) < 0) return 1;
  return ctx->ticks_per_frame > 0 ? ctx->ticks_per_frame : 1;
}

}  // namespace

int TFFDecoder::SelectVideoStream(int AStreamIndex) {
  if (!CheckOwnedFile()) return -1;
  int index = AStreamIndex;
  if (index < 0) {
    index = FDesireVideoIndex >= 0 ? FDesireVideoIndex : FirstVideoStreamIndex();
    if (index < 0) {
      Fail(llError, "no video stream.");
      return -1;
    }
  } else if (index >= StreamCount()) {
    Fail(llError, StrFormat("stream index #%d is invalid.", index));
    return -1;
  } else if (FileHandle()->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
    Fail(llError, StrFormat("stream #%d is not video stream.", index));
    return -1;
  }
  if (index != FDesireVideoIndex) {
    Resync();  // the other stream's packets are read from where the shown picture left the input
    ResetPicture();
    FFrameRate = SelectFrameRate(index);
  }
  FDesireVideoIndex = FSeekIndex = index;
  return index;
}

// The average rate; without it the real base rate, which agrees with the codec's own rate when
// the codec time base is one tick of it (1 / (ticks per frame x rate)).
AVRational TFFDecoder::SelectFrameRate(int index) {
  const AVStream* st = FileHandle()->streams[index];
  if (st->avg_frame_rate.num != 0 && st->avg_frame_rate.den != 0) return st->avg_frame_rate;
  const AVRational r = st->r_frame_rate;
  const AVRational tb = av::av_stream_get_codec_timebase(st);
  if (tb.num == r.den && static_cast<std::int64_t>(tb.den) == std::int64_t{ProbeTicksPerFrame(st)} * r.num)
    return r;
  GlobalLogger()->LogFmt(this, llInfo,
                         "Seems stream %d codec frame rate differs from container frame rate: "
                         "%2.2f (%d/%d) -> %2.2f (%d/%d)",
                         index, static_cast<double>(tb.den) / tb.num, tb.den, tb.num,
                         static_cast<double>(r.num) / r.den, r.num, r.den);
  return r;
}

bool TFFDecoder::OpenVideoDecoder(int index) {
  const AVCodecParameters* par = FileHandle()->streams[index]->codecpar;
  Check(par->codec_type == AVMEDIA_TYPE_VIDEO);
  if (par->width == 0 || par->height == 0) {
    Fail(llError, "frame size of codec is invalid.");
    return false;
  }
  const bool fresh = FVideoCodecStream != index || !FVideoCodec;
  if (fresh) {
    FVideoPending = FVideoDraining = false;
    FSentUpTo = AV_NOPTS_VALUE;
    DropCache();
    FKeep = TKeep::FromKey;
  }
  if (!OpenStreamDecoder(FVideoCodec, FVideoCodecStream, index)) return false;
  if (fresh) FVideoSkipFrame = FVideoCodec->skip_frame;
  return true;
}

bool TFFDecoder::Decode(int AStreamIndex) {
  const bool decoded = NextPicture(AStreamIndex);
  Present();
  return decoded;
}

// The next picture's record; its pixels follow with Present. A kept picture comes first.
bool TFFDecoder::NextPicture(int AStreamIndex) {
  const int index = SelectVideoStream(AStreamIndex);
  if (index < 0) return false;
  if (FPicture.Ready && IsImage2()) return true;
  if (FCache.Behind()) {
    ShowCached(FCache.Cursor() + 1);
    return true;
  }
  FInputAhead = false;
  if (FEOF && FEOFpkt) {
    Fail(llInfo, ClassMsg(kDecodeOp, "stream eof reached."));
    return false;
  }
  if (!OpenVideoDecoder(index)) return false;
  return DecodeVideo(index);
}

// Pictures the decoder still holds come first; then packets are read until one gives a picture.
// After the first read failure the decoder is drained, one picture per call.
bool TFFDecoder::DecodeVideo(int index) {
  for (;;) {
    if (ReceivePicture()) return true;
    switch (ReadStep(kDecodeOp)) {
      case TReadStep::Failed: return false;
      case TReadStep::Drain: SendVideoPacket(nullptr, index); break;
      case TReadStep::Packet:
        if (FPacket->stream_index == index) SendVideoPacket(FPacket.get(), index);
        av::av_packet_unref(FPacket.get());
        break;
    }
  }
}

void TFFDecoder::SendVideoPacket(const AVPacket* pkt, int index) {
  if (!pkt && FVideoDraining) return;
  FVideoPacket = pkt ? TPacketInfo{pkt->dts, pkt->pts, pkt->pos, pkt->stream_index, pkt->flags}
                     : TPacketInfo{AV_NOPTS_VALUE, AV_NOPTS_VALUE, -1, index, 0};
  FVideoCodec->reordered_opaque = FVideoPacket.pts;
  if (pkt && pkt->pts != AV_NOPTS_VALUE)
    FSentUpTo = std::max(FSentUpTo, StreamTimeToUs(pkt->pts));  // none yet (AV_NOPTS_VALUE) is the lowest
  if (FForward.armed && !FForward.released) ApplySkip(pkt);
  av::avcodec_send_packet(FVideoCodec.get(), pkt);  // a damaged packet is skipped
  FVideoDraining = FVideoDraining || !pkt;
  FVideoPending = true;
}

bool TFFDecoder::ReceivePicture() {
  if (!FVideoPending) return false;
  if (!FVideoFrame) FVideoFrame.reset(av::av_frame_alloc());
  if (!FVideoFrame) return FVideoPending = false;
  const int ret = av::avcodec_receive_frame(FVideoCodec.get(), FVideoFrame.get());
  if (ret < 0) return FVideoPending = false;  // wants a packet, drained, or a damaged picture
  const AVFrame& frame = *FVideoFrame;
  GlobalLogger()->LogFmt(this, llDebug, "pkt.st_idx=%d, dts=%lld, pts=%lld, flags=%d, pict_type=%d(%s)",
                         FVideoPacket.stream, static_cast<long long>(FVideoPacket.dts),
                         static_cast<long long>(FVideoPacket.pts), FVideoPacket.flags,
                         frame.pict_type, PictureTypeName(frame.pict_type).c_str());
  const bool stored = RecordPicture(frame);
  if (stored)
    KeepPicture();
  else
    DropCache();  // the kept pictures would have a gap
  av::av_frame_unref(FVideoFrame.get());
  // A second picture from the same packet must not take the packet's stamps again.
  FVideoPacket.dts = FVideoPacket.pts = AV_NOPTS_VALUE;
  return stored;
}

TAVPicture TFFDecoder::DeinterlaceFrame(const AVFrame& frame) {
  const TAVPicture planes = PictureOf(frame);
  const auto format = static_cast<AVPixelFormat>(frame.format);
  const int size = av::av_image_get_buffer_size(format, frame.width, frame.height, 1);
  if (size > FDeintSize) {
    av::av_freep(&FDeintBuf);
    FDeintBuf = static_cast<std::uint8_t*>(av::av_malloc(size));
    FDeintSize = FDeintBuf ? size : 0;
    if (!FDeintBuf) {
      Log(llError, "deinterlace buffer malloc error.");
      FDeinterlace = false;
      return planes;
    }
  }
  TAVPicture out;
  if (size < 0 ||
      av::av_image_fill_arrays(out.data, out.linesize, FDeintBuf, format, frame.width, frame.height, 1) < 0 ||
      DeinterlacePicture(out, planes, format, frame.width, frame.height) < 0) {
    Log(llError, "deinterlacing failed.");
    FDeinterlace = false;
    return planes;
  }
  return out;
}

bool TFFDecoder::GrowPictureBuffer(const AVFrame& frame) {
  const int size = av::av_image_get_buffer_size(static_cast<AVPixelFormat>(frame.format), frame.width,
                                                frame.height, 1);
  if (size < 0) {
    Fail(llError, ClassMsg(kDecodeOp, decoder_options::ErrorText("picture size", size)));
    return false;
  }
  if (FPicture.Size >= size) return true;
  av::av_freep(&FPicture.Buffer);
  FPicture.Size = 0;
  FPicture.Buffer = static_cast<std::uint8_t*>(av::av_malloc(size));
  if (!FPicture.Buffer) {
    Fail(llError, ClassMsg(kDecodeOp, decoder_options::ErrorText("picture buffer", AVERROR(ENOMEM))));
    return false;
  }
  FPicture.Size = size;
  return true;
}

// The record of a decoded picture. Its pixels are copied by Present, once the operation knows
// the picture is the one it hands out: the pictures a step passes over are never copied.
bool TFFDecoder::RecordPicture(const AVFrame& frame) {
  if (!GrowPictureBuffer(frame)) return false;
  const auto format = static_cast<AVPixelFormat>(frame.format);
  FPicture.PixFmt = format;
  FPicture.Width = frame.width;
  FPicture.Height = frame.height;
  FPicture.IsKeyFrame = frame.key_frame != 0;
  FPicture.IsInterlaced = frame.interlaced_frame != 0;
  FPicture.IsTopFieldFirst = frame.top_field_first != 0;
  FPicture.PictureType = frame.pict_type;
  FPicture.PTS = PictureTime(frame);
  FPicture.OriginalDTS = FVideoPacket.dts;
  FPicture.OriginalPTS = FVideoPacket.pts;
  FPicture.StreamIndex = FVideoPacket.stream;
  FPicture.Position = FVideoPacket.pos;
  FPicture.Ready = true;
  FPicturePending = true;
  return true;
}

// Copies the shown picture's pixels (deinterlaced when asked) into the picture buffer.
void TFFDecoder::Present() {
  if (!FPicturePending) return;
  FPicturePending = false;
  const AVFrame* shown = FCache.Cursor() >= 0 ? FCache[FCache.Cursor()].frame.get() : FShownFrame.get();
  if (!shown || !shown->data[0]) return;
  const AVFrame& frame = *shown;
  const TAVPicture planes = FDeinterlace ? DeinterlaceFrame(frame) : PictureOf(frame);
  const auto format = static_cast<AVPixelFormat>(frame.format);
  av::av_image_fill_arrays(FPicture.Picture.data, FPicture.Picture.linesize, FPicture.Buffer, format,
                           frame.width, frame.height, 1);
  av::av_image_copy(FPicture.Picture.data, FPicture.Picture.linesize,
                    const_cast<const std::uint8_t**>(planes.data), planes.linesize, format,
                    frame.width, frame.height);
  if (FShownFrame) av::av_frame_unref(FShownFrame.get());
}

std::int64_t TFFDecoder::StreamTimeToUs(std::int64_t t) const {
  const AVStream* st = FileHandle()->streams[FVideoCodecStream];
  if (st->start_time != AV_NOPTS_VALUE) t -= st->start_time;
  return av::av_rescale_q(t, st->time_base, AVRational{1, 1000000});
}

// The packet's decoding stamp, else the stamp of the packet that started the picture, else the
// packet's presentation stamp; while draining without any, extrapolated from the last two.
std::int64_t TFFDecoder::PictureTime(const AVFrame& frame) {
  std::int64_t t = FVideoPacket.dts;
  if (t == AV_NOPTS_VALUE) t = frame.reordered_opaque;
  if (t == AV_NOPTS_VALUE) t = FVideoPacket.pts;
  std::int64_t estimate = AV_NOPTS_VALUE;
  if (t == AV_NOPTS_VALUE && FEOFpkt && FLastPTS != AV_NOPTS_VALUE && FPicture.PTS != AV_NOPTS_VALUE)
    estimate = 2 * FPicture.PTS - FLastPTS;
  if (FPicture.PTS != AV_NOPTS_VALUE) FLastPTS = FPicture.PTS;
  if (t == AV_NOPTS_VALUE) return estimate;
  const std::int64_t pts = StreamTimeToUs(t);
  GlobalLogger()->LogFmt(this, llDebug, "decode PTS: %0.3f", pts / 1000000.0);
  return pts;
}

void TFFDecoder::ResetPicture() {
  if (FPicture.PTS != AV_NOPTS_VALUE) FLastPTS = FPicture.PTS;
  FPicture.PixFmt = FPicture.Width = FPicture.Height = -1;
  FPicture.IsKeyFrame = FPicture.IsInterlaced = FPicture.IsTopFieldFirst = false;
  FPicture.PictureType = AV_PICTURE_TYPE_NONE;
  FPicture.PTS = FPicture.OriginalDTS = FPicture.OriginalPTS = AV_NOPTS_VALUE;
  FPicture.StreamIndex = -1;
  FPicture.Position = -1;
  FPicture.Ready = false;
  FPicturePending = false;
  FInputAhead = false;
  if (FShownFrame) av::av_frame_unref(FShownFrame.get());
  DropCache();
}

}  // namespace kino
