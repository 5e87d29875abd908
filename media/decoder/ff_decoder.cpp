// TFFDecoder: life cycle, the owned-file check, reading packets, opening stream decoders, bitmaps.
#include "media/decoder/ff_decoder.h"

#include <algorithm>
#include <strings.h>

#include "media/decoder/decoder_options.h"
#include "media/decoder/str_format.h"
#include "media/support/av_helpers.h"
#include "media/support/entry_tables.h"
#include "media/support/errors.h"

namespace kino {

// The wave record starts in its reset state.
TFFDecoder::TFFDecoder(TObject* AOwner) : TCustomDecoder(AOwner) { ResetWave(); }

TFFDecoder::~TFFDecoder() {
  // Qualified so this class's CloseFile runs in the destructor; the file is closed before the
  // buffers are freed.
  TFFDecoder::CloseFile();
  FreeBuffers();
}

void TFFDecoder::FreeBuffers() {
  // Never loaded (or already unloaded, which frees these first): nothing of the libraries' to free.
  if (!av::av_freep) return;
  // av_freep frees and nulls each pointer and each size goes to 0 with it, so a later FreeBuffers
  // frees nothing twice.
  av::av_freep(&FPicture.Buffer);
  FPicture.Size = 0;
  av::av_freep(&FDeintBuf);
  FDeintSize = 0;
  av::av_freep(&FAudioBuffer);
  FAudioSize = 0;
  av::av_freep(&FResampledBuffer);
  FResampledSize = 0;
  av::av_channel_layout_uninit(&FDesireChannelLayout);
  FPacket.reset();
  FCache.Clear();
  FPicturePending = false;
  FShownFrame.reset();
  FVideoFrame.reset();
  FAudioDecodedFrame.reset();
}

// Everything the libraries allocated for the decoder; its settings stay.
void TFFDecoder::ReleaseLibraryObjects() {
  FreeBuffers();
  // The new converter keeps the old one's bitmap pixel format and scaler flags before the old one
  // is freed.
  auto converter = std::make_unique<TFormatConverter>();
  converter->SetBMPPixFmt(FFormatConv->BMPPixFmt());
  converter->Setsws_flags(FFormatConv->sws_flags());
  FFormatConv = std::move(converter);
  TCustomDecoder::ReleaseLibraryObjects();
}

void TFFDecoder::CloseFile() {
  // Decode state is cleared and the codec contexts freed before the base class closes the format
  // context; FFrameRate {0,0} makes FrameDuration fall back to 40000.
  FSeekIndex = FDesireVideoIndex = -1;
  FFrameRate = {0, 0};
  FEOF = FEOFpkt = false;
  ResetPicture();
  FLastPTS = AV_NOPTS_VALUE;
  ForgetAudioParam();
  FDesireAudioIndex = -1;
  ResetWave();
  FVideoCodec.reset();
  FAudioCodec.reset();
  FVideoCodecStream = FAudioCodecStream = -1;
  FVideoPending = FVideoDraining = FAudioDraining = false;
  FKeep = TKeep::FromKey;
  FServed = false;
  FForward = {};
  TCustomDecoder::CloseFile();
}

void TFFDecoder::AfterOpen() {
  // The scaler flags are copied into the converter here because LoadFile resets the options right
  // after; -1 (unreadable) keeps the converter's current flags.
  const std::int64_t flags = decoder_options::ScalerFlags(Options());
  if (flags >= 0) FFormatConv->Setsws_flags(static_cast<int>(flags));
}

bool TFFDecoder::CheckOwnedFile() {
  if (!CheckFileLoaded()) return false;
  // An attached context both logs a warning and raises EComponentError; the false return is only
  // for no file.
  if (OwnHandle()) return true;
  const std::string text = "file cannot be seeked, handle is readonly.";
  Fail(llWarning, text);
  throw EComponentError(text);
}

std::string TFFDecoder::ClassMsg(const char* op, const std::string& text) const {
  return ClassName() + "." + op + ": " + text;
}

bool TFFDecoder::IsImage2() const {
  const AVFormatContext* ic = FileHandle();
  // Compared case-insensitively; false with no file or no format name.
  return ic && ic->iformat && ic->iformat->name && strcasecmp(ic->iformat->name, "image2") == 0;
}

std::int64_t TFFDecoder::Tell() const {
  AVIOContext* pb = FileHandle() ? FileHandle()->pb : nullptr;
  return pb ? AvioTell(pb) : -1;
}

std::int64_t TFFDecoder::Position() {
  if (!CheckFileLoaded()) return -1;
  if (!FileHandle()->pb) {
    Fail(llWarning, "cannot get position");
    return -1;
  }
  return InputPosition();
}

std::int64_t TFFDecoder::FrameDuration() const {
  // A 0 in either term means unknown, giving 40000 µs (one picture at 25 per second); for
  // 30000/1001 the integer division gives 1001000000 / 30000 = 33366, and a result of 0 is raised
  // to 1.
  if (FFrameRate.num == 0 || FFrameRate.den == 0) return 40000;
  // Never zero: steps by whole pictures must move even at absurd rates.
  return std::max<std::int64_t>(1, 1000000LL * FFrameRate.den / FFrameRate.num);
}

// One read: a packet in FPacket, the first read failure (drain with an empty packet), or the end.
TFFDecoder::TReadStep TFFDecoder::ReadStep(const char* op) {
  // The packet is allocated on first use and reused across reads.
  if (!FPacket) FPacket.reset(av::av_packet_alloc());
  if (!FPacket) {
    Fail(llError, ClassMsg(op, decoder_options::ErrorText("av_packet_alloc()", AVERROR(ENOMEM))));
    return TReadStep::Failed;
  }
  TouchLastRead();
  const int ret = av::av_read_frame(FileHandle(), FPacket.get());
  if (ret >= 0) return TReadStep::Packet;
  // With the non-blocking flag set in LoadFile, EAGAIN means no data yet; it is neither end nor
  // drain and leaves FEOFpkt unchanged.
  if (ret == AVERROR(EAGAIN)) {
    Fail(llInfo, ClassMsg(op, "no data, please try again."));
    return TReadStep::Failed;
  }
  // The first other failure only marks the packet end and asks the caller to drain; the next one
  // is classified below.
  if (!FEOFpkt) {
    FEOFpkt = true;
    return TReadStep::Drain;
  }
  AVIOContext* pb = FileHandle()->pb;
  // EPIPE, AVERROR_EOF or the I/O end flag mark the file end and set FEOF; any other code is
  // reported by number.
  if (ret == AVERROR(EPIPE) || ret == AVERROR_EOF || (pb && av::avio_feof(pb))) {
    Fail(llInfo, ClassMsg(op, "stream eof reached."));
    FEOF = true;
  } else {
    Fail(llInfo, ClassMsg(op, StrFormat("unknown error #%d.", ret)));
  }
  return TReadStep::Failed;
}

bool TFFDecoder::OpenStreamDecoder(CodecContextPtr& ctx, int& ctxStream, int index) {
  // A decoder already open on this stream is reused; otherwise the old one is freed first, so a
  // failure leaves ctx empty and ctxStream -1.
  if (ctx && ctxStream == index) return true;
  ctx.reset();
  ctxStream = -1;
  AVStream* st = FileHandle()->streams[index];
  const AVCodec* codec = av::avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) {
    Fail(llError, StrFormat("Unsupported codec (id=%d) for input file stream #%d",
                            st->codecpar->codec_id, index));
    return false;
  }
  CodecContextPtr fresh(av::avcodec_alloc_context3(codec));
  const std::string openError = StrFormat("Error while opening codec for input file stream #%d", index);
  if (!fresh || av::avcodec_parameters_to_context(fresh.get(), st->codecpar) < 0) {
    Fail(llError, openError);
    return false;
  }
  // Packet timestamps are read in the stream's time base.
  fresh->pkt_timebase = st->time_base;
  if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) fresh->thread_count = 1;
  // Only the codec options meant for this stream and decoder are passed; avcodec_open2 takes what
  // it knows from the dictionary.
  AVDict options = decoder_options::CodecOptions(Options(), FileHandle(), st, codec);
  const int ret = av::avcodec_open2(fresh.get(), codec, options.address());
  if (ret < 0) {
    Fail(llError, openError);
    return false;
  }
  // ctx and ctxStream change together, and only after a successful open.
  ctx = std::move(fresh);
  ctxStream = index;
  return true;
}

void TFFDecoder::FlushDecoders() {
  // Both decoders drop their buffered frames, and the pending, draining and sent-up-to marks start
  // over.
  if (FVideoCodec) av::avcodec_flush_buffers(FVideoCodec.get());
  if (FAudioCodec) av::avcodec_flush_buffers(FAudioCodec.get());
  FVideoPending = FVideoDraining = FAudioDraining = false;
  FSentUpTo = AV_NOPTS_VALUE;
}

bool TFFDecoder::CopyToBitmap(TBitmap& ABitmap) {
  if (!FPicture.Ready) {
    Fail(llError, "picture not ready, please decode first");
    return false;
  }
  const auto format = static_cast<AVPixelFormat>(FPicture.PixFmt);
  if (FFormatConv->PictureToRGB(FPicture.Picture, format, FPicture.Width, FPicture.Height, true)) {
    ABitmap = FFormatConv->Bitmap();
    return true;
  }
  // On a failed conversion the bitmap still gets the picture's size in the converter's pixel
  // format, filled with zeros, alongside the false return.
  ABitmap.SetPixelFormat(FFormatConv->BMPPixFmt());
  ABitmap.SetSize(FPicture.Width, FPicture.Height);
  ABitmap.Fill(0);
  Fail(llError, FFormatConv->LastErrMsg());
  return false;
}

const TDIB* TFFDecoder::GetBitmapPtr() {
  if (!FPicture.Ready) {
    Fail(llError, "picture not ready, please decode first");
    return nullptr;
  }
  const auto format = static_cast<AVPixelFormat>(FPicture.PixFmt);
  if (FFormatConv->PictureToRGB(FPicture.Picture, format, FPicture.Width, FPicture.Height, false))
    return FFormatConv->DIB();
  Fail(llError, FFormatConv->LastErrMsg());
  return nullptr;
}

}  // namespace kino
