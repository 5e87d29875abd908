// TFFDecoder: converting decoded sound frames to the wanted layout, rate and 16-bit samples.
#include <cstring>

#include "media/decoder/decoder_options.h"
#include "media/decoder/ff_decoder.h"
#include "media/decoder/str_format.h"
#include "media/support/entry_tables.h"

namespace kino {
namespace {

// av_get_sample_fmt_name gives null for an unknown format, such as the -1 of forgotten parameters,
// so log text shows "none" instead.
const char* SampleFormatName(int format) {
  const char* name = av::av_get_sample_fmt_name(static_cast<AVSampleFormat>(format));
  return name ? name : "none";
}

// The frame's own layout when it names as many channels as the frame has, else the default one.
AVChannelLayout FrameLayout(const AVFrame& frame) {
  AVChannelLayout layout{};
  const int channels = frame.ch_layout.nb_channels;
  // The frame's layout is kept only when it has a known order, passes the check and copies; for
  // example, a 2-channel frame of unspecified order gets the default 2-channel layout. The caller
  // must uninit the result.
  if (frame.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && av::av_channel_layout_check(&frame.ch_layout) &&
      av::av_channel_layout_copy(&layout, &frame.ch_layout) == 0)
    return layout;
  av::av_channel_layout_default(&layout, channels);
  return layout;
}

}  // namespace

void TFFDecoder::TrackFrameFormat(const AVFrame& frame, const AVChannelLayout& layout) {
  const int channels = layout.nb_channels;
  // When all four properties match the last frame there is nothing to do. Before the first frame
  // channels is -1, so this cannot match then.
  if (frame.sample_rate == FAudioParam.freq && channels == FAudioParam.channels &&
      frame.format == FAudioParam.fmt &&
      av::av_channel_layout_compare(&layout, &FAudioParam.channel_layout) == 0)
    return;
  // A change after the first frame is logged and frees the resampler built for the old input, so
  // EnsureResampler builds a new one.
  if (FAudioParam.channels != -1) {
    GlobalLogger()->LogFmt(this, llInfo,
                           "Audio stream #%d frame changed from %d Hz %s %d channels to %d Hz %s %d channels",
                           FAudioParam.st_idx, FAudioParam.freq, SampleFormatName(FAudioParam.fmt),
                           FAudioParam.channels, frame.sample_rate, SampleFormatName(frame.format), channels);
    FreeResampler();
  }
  FAudioParam.freq = frame.sample_rate;
  FAudioParam.channels = channels;
  FAudioParam.fmt = frame.format;
  av::av_channel_layout_uninit(&FAudioParam.channel_layout);
  av::av_channel_layout_copy(&FAudioParam.channel_layout, &layout);
}

// The samples of one frame in the wanted format, appended to the output buffer at offset.
// Returns their size in bytes, or a negative code.
int TFFDecoder::AppendAudioFrame(const AVFrame& frame, int offset) {
  // TrackFrameFormat stores its own copy, so this one is released at once.
  AVChannelLayout layout = FrameLayout(frame);
  TrackFrameFormat(frame, layout);
  av::av_channel_layout_uninit(&layout);
  // SetDesireAudioChannels uninits the wanted layout, leaving zero channels, so the default layout
  // for the wanted count is built here on the next frame.
  if (FDesireChannelLayout.nb_channels == 0)
    av::av_channel_layout_default(&FDesireChannelLayout, FDesireAudioChannels);
  const std::uint8_t* data = nullptr;
  int size = 0;
  // Input already in the wanted rate, channels, format and layout is copied from the first plane
  // as it is; anything else goes through the resampler's own buffer.
  if (FDesireAudioSampleRate == FAudioParam.freq && FDesireAudioChannels == FAudioParam.channels &&
      FDesireAudioSampleFormat == FAudioParam.fmt &&
      av::av_channel_layout_compare(&FDesireChannelLayout, &FAudioParam.channel_layout) == 0) {
    data = frame.data[0];
    // Alignment 1 gives the exact size; for example, 1024 stereo 16-bit samples make 1024 × 2 × 2
    // = 4096 bytes.
    size = av::av_samples_get_buffer_size(nullptr, frame.ch_layout.nb_channels, frame.nb_samples,
                                          static_cast<AVSampleFormat>(frame.format), 1);
  } else {
    size = Resample(frame, data);
  }
  if (size <= 0) return size;
  // The buffer only grows, to exactly offset + size, and earlier frames of the same packet stay in
  // front. If av_realloc fails, the old buffer stays as it was.
  if (!FAudioBuffer || FAudioSize < offset + size) {
    auto* grown = static_cast<std::uint8_t*>(av::av_realloc(FAudioBuffer, offset + size));
    if (!grown) {
      Fail(llError, "av_realloc() failed");
      return AVERROR(ENOMEM);
    }
    FAudioBuffer = grown;
    FAudioSize = offset + size;
  }
  std::memcpy(FAudioBuffer + offset, data, size);
  FWaveInfo.Buffer = FAudioBuffer;
  FWaveInfo.Size = offset + size;
  return size;
}

// One context is built per input format and kept until FreeResampler. Once it is stored in swr_ctx
// it is owned there, so a failed swr_init frees it through FreeResampler; a context left by a
// failed allocation is freed directly.
bool TFFDecoder::EnsureResampler() {
  if (FAudioParam.swr_ctx) return true;
  SwrContext* swr = nullptr;
  if (av::swr_alloc_set_opts2(&swr, &FDesireChannelLayout, FDesireAudioSampleFormat,
                              FDesireAudioSampleRate, &FAudioParam.channel_layout,
                              static_cast<AVSampleFormat>(FAudioParam.fmt), FAudioParam.freq, 0,
                              nullptr) >= 0 &&
      swr) {
    FAudioParam.swr_ctx.reset(swr);
    if (av::swr_init(swr) < 0) {
      Log(llFatal, "swr_init() failed");
      FreeResampler();
    }
  } else if (swr) {
    av::swr_free(&swr);
  }
  if (!FAudioParam.swr_ctx) {
    Fail(llError, StrFormat("Can not resample %d Hz %s %d channels to %d Hz %s %d channels",
                            FAudioParam.freq, SampleFormatName(FAudioParam.fmt), FAudioParam.channels,
                            FDesireAudioSampleRate, SampleFormatName(FDesireAudioSampleFormat),
                            FDesireAudioChannels));
    return false;
  }
  GlobalLogger()->LogFmt(this, llInfo, "need resample %d Hz %s %d channels to %d Hz %s %d channels",
                         FAudioParam.freq, SampleFormatName(FAudioParam.fmt), FAudioParam.channels,
                         FDesireAudioSampleRate, SampleFormatName(FDesireAudioSampleFormat),
                         FDesireAudioChannels);
  return true;
}

// Converts the frame into the resampled buffer; the size in bytes, or a negative code.
int TFFDecoder::Resample(const AVFrame& frame, const std::uint8_t*& data) {
  if (!EnsureResampler()) return -1;
  // The room is the input count scaled to the wanted rate plus 256 samples of slack; for example,
  // 1024 samples from 44100 to 48000 Hz give 1114 + 256 = 1370.
  const int capacity = static_cast<int>(static_cast<std::int64_t>(frame.nb_samples) *
                                        FDesireAudioSampleRate / frame.sample_rate) + 256;
  const int needed = av::av_samples_get_buffer_size(nullptr, FDesireAudioChannels, capacity,
                                                    FDesireAudioSampleFormat, 0);
  // av_fast_malloc reallocates only when needed exceeds the current size, so the buffer is reused
  // across frames. On failure it leaves the pointer null.
  if (needed > 0) av::av_fast_malloc(&FResampledBuffer, &FResampledSize, needed);
  if (needed <= 0 || !FResampledBuffer) {
    Fail(llError, "av_fast_malloc() failed");
    return AVERROR(ENOMEM);
  }
  std::uint8_t* out = FResampledBuffer;
  const int samples = av::swr_convert(FAudioParam.swr_ctx.get(), &out, capacity,
                                      const_cast<const std::uint8_t**>(frame.extended_data),
                                      frame.nb_samples);
  if (samples < 0) {
    Fail(llError, decoder_options::ErrorText("swr_convert() failed", samples));
    return samples;
  }
  // Output that fills all of capacity may have been cut short, so the context is initialised
  // again.
  if (samples == capacity) {
    Fail(llError, "warning: audio buffer is probably too small");
    av::swr_init(FAudioParam.swr_ctx.get());
  }
  data = FResampledBuffer;
  // This is the byte size of the packed output; for example, 1100 stereo 16-bit samples make 1100
  // × 2 × 2 = 4400.
  return samples * FDesireAudioChannels * av::av_get_bytes_per_sample(FDesireAudioSampleFormat);
}

}  // namespace kino
