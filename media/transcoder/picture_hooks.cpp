// Hooks on the way into the filters and into the encoders: audio frames as they are, pictures
// in their own pixel format (frame hooks) or as RGB bitmaps (video hooks), on working copies
// that the frame then carries on.
#include <cstring>
#include <exception>

#include "media/support/deinterlace.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {
namespace {

bool SamePicture(const TAVPicture& a, const TAVPicture& b) {
  return std::memcmp(a.data, b.data, sizeof a.data) == 0 &&
         std::memcmp(a.linesize, b.linesize, sizeof a.linesize) == 0;
}

// A frame hook may point the picture at planes of its own: they are copied into the working
// copy, which the frame owns, rather than handed on as memory nobody keeps alive.
void TakeBackPicture(const TAVPicture& laid, const TAVPicture& hooked, AVPixelFormat format,
                     int width, int height) {
  if (SamePicture(laid, hooked)) return;
  av::av_image_copy(const_cast<std::uint8_t**>(laid.data), const_cast<int*>(laid.linesize),
                    const_cast<const std::uint8_t**>(hooked.data), hooked.linesize, format, width,
                    height);
}

// Bytes of the samples of a frame: samples x channels x bytes per sample.
int SampleBytes(int samples, int channels, int format) {
  return samples * channels * av::av_get_bytes_per_sample(static_cast<AVSampleFormat>(format));
}

// Hooks change samples in place: the frame must not share them with another holder (a second
// output fed from the same filter output, a decoder keeping them).
bool MakeWritable(TObject* sender, AVFrame* frame) {
  if (av::av_frame_make_writable(frame) >= 0) return true;
  GlobalLogger()->Log(sender, llError, "hook buf malloc error.");
  return false;
}

}  // namespace

bool TCustomFFmpeg::HasAudioHook() const { return FOnInputAudioHook || FOnOutputAudioHook; }

bool TCustomFFmpeg::HasVideoHook() const { return FOnInputVideoHook || FOnOutputVideoHook; }

bool TCustomFFmpeg::HasFrameHook() const { return FOnInputFrameHook || FOnOutputFrameHook; }

bool TCustomFFmpeg::HasPostHooks() const { return PostHooks() != 0; }

void TCustomFFmpeg::SetVideoHookBitsPixel(int bits) {
  FInputVideoHook.SetBitsPixel(bits);
  FOutputVideoHook.Converter.SetBitsPixel(bits);
  TCustomFFmpegOpt::SetVideoHookBitsPixel(bits);
}

void TCustomFFmpeg::InputAudioHook(TInputStream* ist, AVFrame* frame) {
  if (!FOnInputAudioHook || !MakeWritable(this, frame)) return;
  const AVCodecContext* dec = ist->dec_ctx.get();
  const int channels = dec->ch_layout.nb_channels;
  FOnInputAudioHook(this, ist->pts, frame, SampleBytes(frame->nb_samples, channels, dec->sample_fmt),
                    dec->sample_rate, channels, dec->sample_fmt);
}

void TCustomFFmpeg::OutputAudioHook(TOutputStream* ost, AVFrame* frame, std::int64_t ptsUs) {
  if (!FOnOutputAudioHook || !MakeWritable(this, frame)) return;
  const AVCodecContext* enc = ost->enc_ctx.get();
  const int channels = enc->ch_layout.nb_channels;
  FOnOutputAudioHook(this, ptsUs, frame, SampleBytes(frame->nb_samples, channels, enc->sample_fmt),
                     enc->sample_rate, channels, enc->sample_fmt);
}

bool TCustomFFmpeg::PrepareInputPicture(AVFrame* frame, TAVPicture& picture) {
  const auto format = static_cast<AVPixelFormat>(frame->format);
  switch (FInputPictureBuf.Prepare(format, frame->width, frame->height, picture)) {
    case THookPictureBuffer::hbSizeError:
      GlobalLogger()->Log(this, llError, "avpicture_get_size() returns error.");
      return false;
    case THookPictureBuffer::hbAllocError:
      GlobalLogger()->Log(this, llError, "memory malloc error in pre_process_video_frame().");
      return false;
    case THookPictureBuffer::hbOk: break;
  }
  // A picture that cannot be deinterlaced is still copied: the hooks must never draw into the
  // decoder's own memory, which later pictures may be predicted from.
  if (Fdo_deinterlace && DeinterlacePicture(picture, PictureOf(*frame), format, frame->width,
                                            frame->height) >= 0)
    return true;
  if (Fdo_deinterlace) GlobalLogger()->Log(this, llWarning, "Deinterlacing failed.");
  CopyFrameToPicture(*frame, picture);
  return true;
}

bool TCustomFFmpeg::HasInputPictureHooks() const {
  return FOnInputFrameHook || FOnInputVideoHook || HasFrameHookModules();
}

bool TCustomFFmpeg::DeinterlacesBeforeFilters() const {
  return Fdo_deinterlace && HasInputPictureHooks();
}

// Without input hooks -deinterlace is left to the filters, so a picture is never done twice.
void TCustomFFmpeg::PreProcessVideoFrame(TInputStream* ist, AVFrame* frame) {
  if (!HasInputPictureHooks()) return;
  TAVPicture laid;
  if (!PrepareInputPicture(frame, laid)) return;
  const auto format = static_cast<AVPixelFormat>(frame->format);
  const int width = frame->width;
  const int height = frame->height;
  TAVPicture picture = laid;
  if (FOnInputFrameHook)
    FOnInputFrameHook(this, &picture, format, ist->frame_number, width, height, ist->pts);
  TakeBackPicture(laid, picture, format, width, height);
  if (FOnInputVideoHook) {
    bool converted = false;
    RunVideoHook(FInputVideoHook, FOnInputVideoHook, laid, laid, format, width, height,
                 ist->frame_number, ist->pts, converted);
  } else if (HasFrameHookModules()) {
    ProcessFrameHookModules(laid, format, width, height, ist->pts);
  }
  if (!FInputPictureBuf.AttachTo(frame, laid))
    GlobalLogger()->Log(this, llError, "memory malloc error in pre_process_video_frame().");
}

bool TCustomFFmpeg::OutputVideoHookWanted(int frameNumber, std::int64_t pts) {
  if (!FOnOutputVideoHook) return false;
  if (!FOnOutputVideoHookWanted) return true;
  try {
    return FOnOutputVideoHookWanted(this, frameNumber, pts);
  } catch (const std::exception& e) {
    GlobalLogger()->Log(this, llError, std::string("Error occurs VideoHook event: ") + e.what());
  } catch (...) {
    GlobalLogger()->Log(this, llError, "Error occurs VideoHook event: unknown exception");
  }
  return true;
}

bool TCustomFFmpeg::PrepareOutputPicture(AVPixelFormat format, int width, int height,
                                         TAVPicture& picture) {
  switch (FOutputPictureBuf.Prepare(format, width, height, picture)) {
    case THookPictureBuffer::hbSizeError:
      GlobalLogger()->Log(this, llError, "avpicture_get_size() returns error.");
      return false;
    case THookPictureBuffer::hbAllocError:
      GlobalLogger()->Log(this, llError, "hook buf malloc error.");
      return false;
    case THookPictureBuffer::hbOk: break;
  }
  return true;
}

bool TCustomFFmpeg::CopyOutputPicture(AVFrame* frame, TAVPicture& picture) {
  if (!PrepareOutputPicture(static_cast<AVPixelFormat>(frame->format), frame->width,
                            frame->height, picture))
    return false;
  CopyFrameToPicture(*frame, picture);
  if (FOutputPictureBuf.AttachTo(frame, picture)) return true;
  GlobalLogger()->Log(this, llError, "hook buf malloc error.");
  return false;
}

bool TCustomFFmpeg::RunPictureHook(AVFrame* frame, int frameNumber, std::int64_t ptsUs) {
  TPictureHookInfo info;
  info.FrameNumber = frameNumber;
  info.PTS = ptsUs;
  info.PixFmt = frame->format;
  info.Width = frame->width;
  info.Height = frame->height;
  info.ColorSpace = frame->colorspace;
  info.ColorRange = frame->color_range;
  // The copy is made only for a hook that draws, once however often it asks.
  enum { kNotYet, kCopied, kFailed } copy = kNotYet;
  TAVPicture picture;
  info.Writable = [&]() -> TAVPicture* {
    if (copy == kNotYet) copy = CopyOutputPicture(frame, picture) ? kCopied : kFailed;
    return copy == kCopied ? &picture : nullptr;
  };
  try {
    return FOnOutputPictureHook(this, info);
  } catch (const std::exception& e) {
    GlobalLogger()->Log(this, llError, std::string("Error occurs VideoHook event: ") + e.what());
  } catch (...) {
    GlobalLogger()->Log(this, llError, "Error occurs VideoHook event: unknown exception");
  }
  return true;  // it may have drawn part of the picture: the video hook must not draw it again
}

void TCustomFFmpeg::OutputVideoHooks(TOutputStream* /*ost*/, AVFrame* frame, int frameNumber,
                                     std::int64_t ptsUs) {
  const auto format = static_cast<AVPixelFormat>(frame->format);
  const int width = frame->width;
  const int height = frame->height;
  bool converted = false;
  const bool videoHook = OutputVideoHookWanted(frameNumber, ptsUs) &&
                         !(FOnOutputPictureHook && RunPictureHook(frame, frameNumber, ptsUs));
  TAVPicture laid;
  if ((videoHook || FOnOutputFrameHook) && PrepareOutputPicture(format, width, height, laid))
    HookOutputPicture(frame, laid, videoHook, frameNumber, ptsUs, converted);
  if (HasPostHooks())
    RunPostHooks(PictureOf(*frame), format, width, height, frameNumber, ptsUs, converted);
}

// The video and frame hooks on a working copy of the frame, which then replaces its picture.
void TCustomFFmpeg::HookOutputPicture(AVFrame* frame, const TAVPicture& laid, bool videoHook,
                                      int frameNumber, std::int64_t ptsUs, bool& converted) {
  const auto format = static_cast<AVPixelFormat>(frame->format);
  const int width = frame->width;
  const int height = frame->height;
  TFormatConverter& converter = FOutputVideoHook.Converter;
  // A video hook alone converts straight from the frame and back into the working copy,
  // which the conversion fills whole: no copy first, and none at all without Update.
  if (!FOnOutputFrameHook && format != converter.AVPixFmt()) {
    if (RunVideoHook(converter, FOnOutputVideoHook, PictureOf(*frame), laid, format, width,
                     height, frameNumber, ptsUs, converted) &&
        !FOutputPictureBuf.AttachTo(frame, laid))
      GlobalLogger()->Log(this, llError, "hook buf malloc error.");
    return;
  }
  CopyFrameToPicture(*frame, laid);
  if (videoHook)
    RunVideoHook(converter, FOnOutputVideoHook, laid, laid, format, width, height, frameNumber,
                 ptsUs, converted);
  TAVPicture picture = laid;
  if (FOnOutputFrameHook)
    FOnOutputFrameHook(this, &picture, format, frameNumber, width, height, ptsUs);
  TakeBackPicture(laid, picture, format, width, height);
  if (!FOutputPictureBuf.AttachTo(frame, laid))
    GlobalLogger()->Log(this, llError, "hook buf malloc error.");
}

bool TCustomFFmpeg::RunVideoHook(TFormatConverter& converter, TTaskVideoHookEvent& hook,
                                 const TAVPicture& source, const TAVPicture& target,
                                 AVPixelFormat format, int width, int height, int frameNumber,
                                 std::int64_t pts, bool& converted) {
  converted = converter.PictureToRGB(source, format, width, height, true);
  bool stop = true;
  bool written = false;
  if (!converted) {
    GlobalLogger()->Log(this, llError, converter.LastErrMsg());
  } else {
    bool update = true;
    stop = false;
    try {
      hook(this, &converter.Bitmap(), frameNumber, pts, update, stop);
    } catch (const std::exception& e) {
      GlobalLogger()->Log(this, llError, std::string("Error occurs VideoHook event: ") + e.what());
      update = false;
    } catch (...) {
      GlobalLogger()->Log(this, llError, "Error occurs VideoHook event: unknown exception");
      update = false;
    }
    if (update) {
      converter.BitmapToRGB();
      written = true;
      if (converter.RGBPictureRef() == converter.RGBPicture() &&
          !converter.RGBToPicture(target, format, width, height)) {
        GlobalLogger()->Log(this, llError, converter.LastErrMsg());
        stop = true;
        written = false;
      }
    } else if (HasPostHooks()) {
      converted = false;
    }
  }
  if (stop) hook = nullptr;
  return written;
}

void TCustomFFmpeg::ReleaseHooks() noexcept {
  FInputPictureBuf.Release();
  FOutputPictureBuf.Release();
  std::shared_ptr<TPreviewer> closing;
  {
    std::lock_guard lock(PostHookLock());
    closing = std::move(FOutputVideoHook.Previewer);
  }
}

}  // namespace kino
