// Video decoding: the predicted times per picture, the input picture path, size and format
// changes, and the filter inputs.
#include <deque>

#include "media/support/av_helpers.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"
#include "media/transcoder/send_receive.h"

namespace kino {
namespace {

// Returns "none" when libavutil has no name for the value, so the log never formats a null
// pointer.
const char* PixelFormatName(int format) {
  const char* name = av::av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  return name ? name : "none";
}

}  // namespace

// Decoding starts from the predicted times, and the packet's dts is overwritten with the predicted
// one in the stream time base. gotOutput reports whether at least one picture came out.
int TCustomFFmpeg::DecodeVideo(TInputStream* ist, AVPacket* pkt, bool& gotOutput) {
  if (!AllocateDecoderFrames(ist)) return AVERROR(ENOMEM);
  ist->pts = ist->next_pts;
  ist->dts = ist->next_dts;
  if (pkt)
    pkt->dts = ist->dts == AV_NOPTS_VALUE
                   ? AV_NOPTS_VALUE
                   : av::av_rescale_q(ist->dts, AV_TIME_BASE_Q, ist->st->time_base);
  TDecodeCount count;
  // Draining: the predicted decoding time of every step, oldest first. Pictures the decoder
  // gives without a time take them in order, so the last pictures keep their places.
  std::deque<std::int64_t> drainTimes;
  const int ret = SendAndReceive(
      ist->dec_ctx.get(), pkt, ist->decoded_frame.get(), count, [&](AVFrame* frame) {
        // While draining, each picture after the first starts from the times that the previous
        // picture's AdvanceVideoTimes call moved forward.
        if (!pkt && count.frames > 1) {
          ist->pts = ist->next_pts;
          ist->dts = ist->next_dts;
        }
        std::int64_t fallback = AV_NOPTS_VALUE;
        if (!pkt) {
          // Each step's prediction is queued, and each picture without a timestamp takes the
          // oldest unused one: three unstamped pictures predicted at 0, 40000 and 80000 get those
          // times in that order.
          drainTimes.push_back(ist->dts);
          if (frame->best_effort_timestamp == AV_NOPTS_VALUE) {
            fallback = drainTimes.front();
            drainTimes.pop_front();
          }
        }
        const int result = ProcessVideoFrame(ist, frame, fallback);
        // Without a packet, VideoFrameDuration falls back to one frame period, for example 40000
        // µs at 25 fps.
        if (!pkt) AdvanceVideoTimes(ist, nullptr, true);
        return result;
      });
  Fdecode_error_stat[1] += count.errors;
  gotOutput = count.frames > 0;
  // With a packet, times advance once per packet using its own duration.
  if (pkt) AdvanceVideoTimes(ist, pkt, gotOutput);
  // Filters get end of stream only after every drained picture has been sent.
  if (!pkt) SendEofToFilters(ist);
  return ret;
}

// When dts or the duration is unknown, next_dts becomes unknown rather than staying put. next_pts
// moves only when a picture came out.
void TCustomFFmpeg::AdvanceVideoTimes(TInputStream* ist, const AVPacket* pkt, bool gotFrame) {
  const std::int64_t duration = VideoFrameDuration(ist, pkt);
  if (ist->dts != AV_NOPTS_VALUE && duration)
    ist->next_dts += duration;
  else
    ist->next_dts = AV_NOPTS_VALUE;
  if (gotFrame && ist->next_pts != AV_NOPTS_VALUE) ist->next_pts += duration;
}

// The picture's pts is its best-effort stamp, else the fallback converted to the stream time base.
// The stream's current and next pts follow it in microseconds.
int TCustomFFmpeg::ProcessVideoFrame(TInputStream* ist, AVFrame* frame, std::int64_t fallback) {
  ++Fdecode_error_stat[0];
  if (ist->top_field_first >= 0) frame->top_field_first = ist->top_field_first;
  std::int64_t best = frame->best_effort_timestamp;
  if (best == AV_NOPTS_VALUE && fallback != AV_NOPTS_VALUE)
    best = av::av_rescale_q(fallback, AV_TIME_BASE_Q, ist->st->time_base);
  frame->pts = best;
  if (best != AV_NOPTS_VALUE)
    ist->next_pts = ist->pts = av::av_rescale_q(best, ist->st->time_base, AV_TIME_BASE_Q);
  if (Fdebug_ts)
    GlobalLogger()->LogFmt(
        this, llInfo,
        "decoder -> ist_index:%d type:video frame_pts:%s frame_pts_time:%s best_effort_ts:%lld "
        "best_effort_ts_time:%s keyframe:%d frame_type:%d",
        InputFileOf(ist)->ist_index + ist->st->index, TsToStr(frame->pts).c_str(),
        TsToTimeStr(frame->pts, ist->st->time_base).c_str(), static_cast<long long>(best),
        TsToTimeStr(best, ist->st->time_base).c_str(), frame->key_frame,
        static_cast<int>(frame->pict_type));
  ++ist->frame_number;
  PreProcessVideoFrame(ist, frame);
  // A nonzero stream aspect ratio overrides the one the decoder set on the picture.
  if (ist->st->sample_aspect_ratio.num) frame->sample_aspect_ratio = ist->st->sample_aspect_ratio;
  // Any difference from the last recorded size or format counts as a change, including the first
  // picture when the recorded values differ.
  if (frame->width != ist->resample_width || frame->height != ist->resample_height ||
      frame->format != ist->resample_pix_fmt)
    VideoFrameChanged(ist, frame);
  return SendFrameToFilters(ist, frame, true);
}

// The new values are recorded so that later pictures with the same properties do not trigger
// again. Without reinit_filters the graphs keep their old configuration.
void TCustomFFmpeg::VideoFrameChanged(TInputStream* ist, AVFrame* frame) {
  GlobalLogger()->LogFmt(this, llInfo,
                         "Input stream #%d:%d frame changed from size:%dx%d fmt:%s to size:%dx%d "
                         "fmt:%s",
                         ist->file_index, ist->st->index, ist->resample_width,
                         ist->resample_height, PixelFormatName(ist->resample_pix_fmt),
                         frame->width, frame->height, PixelFormatName(frame->format));
  ist->resample_width = frame->width;
  ist->resample_height = frame->height;
  ist->resample_pix_fmt = frame->format;
  if (ist->reinit_filters) ReconfigureStreamGraphs(ist);
}

}  // namespace kino
