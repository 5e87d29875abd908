// Feeding decoded frames into the filtergraphs and taking the filtered frames out towards the
// encoders.
#include <algorithm>
#include <bit>

#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {

// Every filter input of the stream gets the frame (a reference for all but the last, which
// takes it); frames run through the graph at once. A graph that ended refuses nothing.
int TCustomFFmpeg::SendFrameToFilters(TInputStream* ist, AVFrame* frame, bool fatal) {
  int result = 0;
  const size_t count = ist->filters.size();
  for (size_t i = 0; i < count; ++i) {
    AVFilterContext* source = ist->filters[i]->filter;
    if (!source) continue;
    int flags = AV_BUFFERSRC_FLAG_PUSH;
    if (i + 1 < count) flags |= AV_BUFFERSRC_FLAG_KEEP_REF;
    int ret = av::av_buffersrc_add_frame_flags(source, frame, flags);
    if (ret == AVERROR_EOF) ret = 0;
    if (ret < 0) {
      if (fatal) {
        av::av_frame_unref(frame);
        FatalError(error_text("Failed to inject frame into filter network", ret));
      }
      if (!result) result = ret;
    }
  }
  av::av_frame_unref(frame);
  return result;
}

// The end is the end of the last frame, not its start: filters that fill the time line up to the
// end (fps) then give the last picture its full length.
void TCustomFFmpeg::SendEofToFilters(TInputStream* ist) {
  if (FKeepGraphsOpen) return;
  for (TInputFilter* ifilter : ist->filters) {
    AVFilterContext* source = ifilter->filter;
    if (!source) continue;
    std::int64_t end = AV_NOPTS_VALUE;
    if (ist->next_pts != AV_NOPTS_VALUE && source->nb_outputs > 0)
      end = av::av_rescale_q_rnd(
          ist->next_pts, AV_TIME_BASE_Q, source->outputs[0]->time_base,
          static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    av::av_buffersrc_close(source, end, AV_BUFFERSRC_FLAG_PUSH);  // a graph that ended already
  }
}

void TCustomFFmpeg::ReconfigureStreamGraphs(TInputStream* ist) {
  for (TInputFilter* ifilter : ist->filters) {
    TFilterGraph* fg = ifilter->graph;
    if (!fg) continue;
    if (ConfigureFiltergraph(fg) < 0) FatalError("Error reinitializing filters!");
    for (const auto& ofilter : fg->outputs)
      if (ofilter->ost && ofilter->ost->is_avcodec_opened) AfterEncoderOpened(ofilter->ost);
  }
}

int TCustomFFmpeg::DrainFilterOutputs() {
  for (int i = Fost_from_idx; i <= Fost_to_idx; ++i) {
    TOutputStream* ost = Foutput_streams[static_cast<size_t>(i)].get();
    if (!ost->filter || !ost->filter->filter || !ost->encoding_needed) continue;
    const int ret = DrainFilterOutput(ost);
    if (ret < 0) return ret;
  }
  return 0;
}

// The frames the stream's sink holds, without asking the graph for more.
int TCustomFFmpeg::DrainFilterOutput(TOutputStream* ost) {
  if (!ost->filtered_frame) {
    ost->filtered_frame.reset(av::av_frame_alloc());
    if (!ost->filtered_frame) return AVERROR(ENOMEM);
  }
  AVFrame* frame = ost->filtered_frame.get();
  AVFilterContext* sink = ost->filter->filter;
  TOutputFile* of = OutputFileOf(ost);
  AVCodecContext* enc = ost->enc_ctx.get();
  for (;;) {
    const int ret = av::av_buffersink_get_frame_flags(sink, frame, AV_BUFFERSINK_FLAG_NO_REQUEST);
    if (ret < 0) {
      if (ret == AVERROR_EOF && av::av_buffersink_get_type(sink) == AVMEDIA_TYPE_VIDEO)
        EndVideoOutput(of, ost);
      if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
        GlobalLogger()->Log(this, llWarning,
                            error_text("Error in av_buffersink_get_frame_flags()", ret));
      return 0;
    }
    const AVRational sinkTimeBase = av::av_buffersink_get_time_base(sink);
    const bool video = av::av_buffersink_get_type(sink) == AVMEDIA_TYPE_VIDEO;
    // Pictures are placed on the output time line with the fraction of a tick kept.
    const double ticks = video ? EncoderTicks(of, frame, sinkTimeBase, enc->time_base) : 0;
    if (frame->pts != AV_NOPTS_VALUE)
      frame->pts = av::av_rescale_q(frame->pts, sinkTimeBase, enc->time_base) -
                   av::av_rescale_q(OutputStartTime(of), AV_TIME_BASE_Q, enc->time_base);
    switch (av::av_buffersink_get_type(sink)) {
      case AVMEDIA_TYPE_VIDEO:
        if (!ost->frame_aspect_ratio.num) enc->sample_aspect_ratio = frame->sample_aspect_ratio;
        do_video_out(of, ost, frame, frame->pts == AV_NOPTS_VALUE ? ost->sync_opts : ticks);
        break;
      case AVMEDIA_TYPE_AUDIO:
        if (!(ost->enc->capabilities & AV_CODEC_CAP_PARAM_CHANGE) &&
            enc->ch_layout.nb_channels != frame->ch_layout.nb_channels) {
          GlobalLogger()->Log(this, llError,
                              "Audio filter graph output is not normalized and encoder does not "
                              "support parameter changes");
          av::av_frame_unref(frame);
          return 0;
        }
        EncodeAudioFrame(of, ost, frame);
        break;
      default: throw EAssertionFailed("Never occur");
    }
    av::av_frame_unref(frame);
  }
}

// Rescaled into a finer time base (up to 16 more bits) so the fraction survives; a time right on
// a slot boundary is nudged away from zero so it counts as reached.
double TCustomFFmpeg::EncoderTicks(const TOutputFile* of, const AVFrame* frame,
                                   AVRational sinkTimeBase, AVRational encoderTimeBase) const {
  if (frame->pts == AV_NOPTS_VALUE || encoderTimeBase.den <= 0) return 0;
  const int denominatorBits =
      static_cast<int>(std::bit_width(static_cast<unsigned>(encoderTimeBase.den)));
  const int extraBits = std::clamp(30 - denominatorBits, 0, 16);  // the finer one fits 30 bits
  const AVRational fine{encoderTimeBase.num, encoderTimeBase.den << extraBits};
  double ticks = static_cast<double>(av::av_rescale_q(frame->pts, sinkTimeBase, fine) -
                                     av::av_rescale_q(OutputStartTime(of), AV_TIME_BASE_Q, fine));
  ticks /= static_cast<double>(1 << extraBits);
  constexpr double kNudge = 1.0 / (1 << 17);
  return ticks + (ticks > 0 ? kNudge : ticks < 0 ? -kNudge : 0);
}

}  // namespace kino
