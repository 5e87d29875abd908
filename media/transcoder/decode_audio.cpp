// Audio decoding: frames, their times in samples, parameter changes, and the filter inputs.
#include "media/options/format_text.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"
#include "media/transcoder/send_receive.h"

namespace kino {
namespace {

// Decodes audio packets and hands each frame to the filters. DecodeAudio feeds a packet, or
// nullptr to drain, to the decoder through SendAndReceive, and ProcessAudioFrame handles each
// frame it receives. For each frame, ProcessAudioFrame checks the rate, advances the predicted pts
// and dts by the frame's length and runs the input audio hook. It then compares rate, format and
// layout against the stream's resample_* fields, where a change goes through AudioFrameChanged to
// reconfigure the graphs. Last, it picks a time, rescales it to samples and sends the frame on.
// Fdecode_error_stat counts good frames in [0] and errors in [1].
std::string LayoutText(const AVChannelLayout& layout) {
  char text[128] = "unknown";
  if (layout.nb_channels > 0) av::av_channel_layout_describe(&layout, text, sizeof text);
  return text;
}

const char* SampleFormatName(int format) {
  // Yields "none" when the library knows no name for the format.
  const char* name = av::av_get_sample_fmt_name(static_cast<AVSampleFormat>(format));
  return name ? name : "none";
}

}  // namespace

bool TCustomFFmpeg::AllocateDecoderFrames(TInputStream* ist) {
  // Each frame is made once per stream and kept for later packets; false only when an allocation
  // failed.
  if (!ist->decoded_frame) ist->decoded_frame.reset(av::av_frame_alloc());
  if (!ist->filter_frame) ist->filter_frame.reset(av::av_frame_alloc());
  return ist->decoded_frame && ist->filter_frame;
}

void TCustomFFmpeg::MultipleFramesWarning(TInputStream* ist) {
  // Only the first such message per stream is a warning; later ones are verbose.
  GlobalLogger()->LogFmt(this, ist->showed_multi_packet_warning ? llVerbose : llWarning,
                         "Multiple frames in a packet from stream %d", ist->st->index);
  ist->showed_multi_packet_warning = 1;
}

int TCustomFFmpeg::DecodeAudio(TInputStream* ist, AVPacket* pkt, bool& gotOutput) {
  if (!AllocateDecoderFrames(ist)) return AVERROR(ENOMEM);
  // Each packet's first frame starts at the predicted times.
  ist->pts = ist->next_pts;
  ist->dts = ist->next_dts;
  TDecodeCount count;
  const int ret = SendAndReceive(
      ist->dec_ctx.get(), pkt, ist->decoded_frame.get(), count, [&](AVFrame* frame) {
        // From a packet's second frame on, the times are the prediction already advanced by the
        // earlier frames.
        if (count.frames > 1) {
          if (pkt) MultipleFramesWarning(ist);
          ist->pts = ist->next_pts;
          ist->dts = ist->next_dts;
        }
        return ProcessAudioFrame(ist, frame, pkt);
      });
  Fdecode_error_stat[1] += count.errors;
  gotOutput = count.frames > 0;
  // A null packet means the decoder was drained, so the filters get the end of the stream.
  if (!pkt) SendEofToFilters(ist);
  return ret;
}

int TCustomFFmpeg::ProcessAudioFrame(TInputStream* ist, AVFrame* frame, AVPacket* pkt) {
  // A frame without a positive rate counts as an error and is dropped.
  if (frame->sample_rate <= 0) {
    GlobalLogger()->LogFmt(this, llError, "Sample rate %d invalid\n", frame->sample_rate);
    ++Fdecode_error_stat[1];
    av::av_frame_unref(frame);
    return AVERROR_INVALIDDATA;
  }
  ++Fdecode_error_stat[0];
  if (frame->nb_samples <= 0)
    FatalErrorFmt("the decoder \"%s\" return bad result.", ist->dec_ctx->codec->name);
  ist->last_frame_samples = frame->nb_samples;
  // For example, 1024 samples at 44100 Hz give 1024000000 / 44100 = 23219 µs, truncated.
  const std::int64_t length = static_cast<std::int64_t>(AV_TIME_BASE) * frame->nb_samples /
                              frame->sample_rate;
  if (ist->next_pts != AV_NOPTS_VALUE) ist->next_pts += length;
  if (ist->next_dts != AV_NOPTS_VALUE) ist->next_dts += length;
  InputAudioHook(ist, frame);
  if (frame->format != ist->resample_sample_fmt ||
      frame->ch_layout.nb_channels != ist->resample_channels ||
      av::av_channel_layout_compare(&frame->ch_layout, &ist->resample_channel_layout.layout) != 0 ||
      frame->sample_rate != ist->resample_sample_rate)
    AudioFrameChanged(ist, frame);

  // The frame's time: the decoder's, else the packet's (once), else the predicted one.
  AVRational tb = ist->st->time_base;
  if (frame->pts != AV_NOPTS_VALUE) {
    ist->dts = ist->next_dts = ist->pts = ist->next_pts =
        av::av_rescale_q(frame->pts, tb, AV_TIME_BASE_Q);
  } else if (pkt && pkt->pts != AV_NOPTS_VALUE) {
    frame->pts = pkt->pts;
    // The packet's time serves one frame only; later frames of the same packet fall to the
    // predicted dts.
    pkt->pts = AV_NOPTS_VALUE;
  } else {
    frame->pts = ist->dts;
    tb = AV_TIME_BASE_Q;
  }
  if (frame->pts != AV_NOPTS_VALUE) {
    const AVRational sampleTb{1, frame->sample_rate};
    // The remainder is kept in filter_in_rescale_delta_last, so consecutive frames stay on exact
    // sample counts despite rounding.
    frame->pts = av::av_rescale_delta(tb, frame->pts, sampleTb, frame->nb_samples,
                                      &ist->filter_in_rescale_delta_last, sampleTb);
  }
  return SendFrameToFilters(ist, frame, false);
}

void TCustomFFmpeg::AudioFrameChanged(TInputStream* ist, AVFrame* frame) {
  // An unspecified order is replaced by the default layout for the channel count; zero channels
  // end the task.
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    const int channels = frame->ch_layout.nb_channels;
    if (channels <= 0)
      FatalErrorFmt("Unable to find default channel layout for Input Stream #%d.%d",
                    ist->file_index, ist->st->index);
    av::av_channel_layout_uninit(&frame->ch_layout);
    av::av_channel_layout_default(&frame->ch_layout, channels);
  }
  GlobalLogger()->LogFmt(
      this, llInfo,
      "Input stream #%d:%d frame changed from rate:%d fmt:%s ch:%d chl:%s to rate:%d fmt:%s "
      "ch:%d chl:%s",
      ist->file_index, ist->st->index, ist->resample_sample_rate,
      SampleFormatName(ist->resample_sample_fmt), ist->resample_channels,
      LayoutText(ist->resample_channel_layout.layout).c_str(), frame->sample_rate,
      SampleFormatName(frame->format), frame->ch_layout.nb_channels,
      LayoutText(frame->ch_layout).c_str());
  // These become the reference for the next frame's comparison before the graphs are rebuilt.
  ist->resample_sample_fmt = frame->format;
  ist->resample_channels = frame->ch_layout.nb_channels;
  ist->resample_channel_layout.assign(&frame->ch_layout);
  ist->resample_sample_rate = frame->sample_rate;
  ReconfigureStreamGraphs(ist);
}

}  // namespace kino
