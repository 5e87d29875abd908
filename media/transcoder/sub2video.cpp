// The canvas that turns bitmap subtitles into video for a filtergraph: a transparent picture
// with the subtitle's rectangles drawn in their palette colours, pushed at the subtitle's start
// and cleared at its end; read packets keep the canvas moving (heartbeat).
#include <cstring>

#include "media/support/entry_tables.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {
namespace {

void DrawRectangle(AVFrame* canvas, const AVSubtitleRect* r) {
  if (r->type != SUBTITLE_BITMAP) {
    av::av_log(nullptr, AV_LOG_WARNING, "sub2video: non-bitmap subtitle\n");
    return;
  }
  if (r->x < 0 || r->y < 0 || r->w < 0 || r->h < 0 || r->x + r->w > canvas->width ||
      r->y + r->h > canvas->height || !r->data[0] || !r->data[1]) {
    av::av_log(nullptr, AV_LOG_WARNING, "sub2video: rectangle overflowing\n");
    return;
  }
  const auto* palette = reinterpret_cast<const std::uint32_t*>(r->data[1]);
  for (int y = 0; y < r->h; ++y) {
    const std::uint8_t* src = r->data[0] + static_cast<std::ptrdiff_t>(y) * r->linesize[0];
    auto* dst = reinterpret_cast<std::uint32_t*>(
        canvas->data[0] + static_cast<std::ptrdiff_t>(r->y + y) * canvas->linesize[0]);
    for (int x = 0; x < r->w; ++x) dst[r->x + x] = palette[src[x]];
  }
}

}  // namespace

int TCustomFFmpeg::Sub2VideoBlank(TInputStream* ist) {
  AVFrame* frame = ist->sub2video.frame.get();
  av::av_frame_unref(frame);
  frame->width = ist->sub2video.w;
  frame->height = ist->sub2video.h;
  frame->format = AV_PIX_FMT_RGB32;
  const int ret = av::av_frame_get_buffer(frame, 32);
  if (ret < 0) {
    av::av_log(nullptr, AV_LOG_ERROR, "Impossible to get a blank canvas.\n");
    return ret;
  }
  for (int y = 0; y < frame->height; ++y)
    std::memset(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0], 0,
                static_cast<size_t>(frame->width) * 4);
  return 0;
}

void TCustomFFmpeg::Sub2VideoPush(TInputStream* ist, std::int64_t pts) {
  AVFrame* frame = ist->sub2video.frame.get();
  frame->pts = pts;
  ist->sub2video.last_pts = pts;
  for (TInputFilter* ifilter : ist->filters)
    if (ifilter->filter)
      if (av::av_buffersrc_add_frame_flags(ifilter->filter, frame,
                                           AV_BUFFERSRC_FLAG_KEEP_REF | AV_BUFFERSRC_FLAG_PUSH) < 0)
        continue;  // a graph that ended takes no canvas
}

// With a subtitle: drawn at its start, cleared at its end. Without: the canvas is cleared at
// the end of the last one.
void TCustomFFmpeg::Sub2VideoUpdate(TInputStream* ist, const AVSubtitle* sub) {
  if (!ist->sub2video.frame) return;
  const AVRational tb = ist->st->time_base;
  std::int64_t pts;
  std::int64_t endPts;
  if (sub) {
    pts = av::av_rescale_q(sub->pts + sub->start_display_time * 1000LL, AV_TIME_BASE_Q, tb);
    endPts = av::av_rescale_q(sub->pts + sub->end_display_time * 1000LL, AV_TIME_BASE_Q, tb);
  } else {
    pts = ist->sub2video.end_pts;
    endPts = INT64_MAX;
  }
  if (Sub2VideoBlank(ist) < 0) return;
  if (sub)
    for (unsigned i = 0; i < sub->num_rects; ++i)
      DrawRectangle(ist->sub2video.frame.get(), sub->rects[i]);
  Sub2VideoPush(ist, pts);
  ist->sub2video.end_pts = endPts;
}

void TCustomFFmpeg::Sub2VideoHeartbeat(TInputStream* ist, std::int64_t pts) {
  if (pts == AV_NOPTS_VALUE) return;
  const TInputFile* f = InputFileOf(ist);
  for (int i = 0; i < f->nb_streams; ++i) {
    TInputStream* other = Finput_streams[static_cast<size_t>(f->ist_index + i)].get();
    if (!other->sub2video.frame) continue;
    const std::int64_t t = av::av_rescale_q(pts, ist->st->time_base, other->st->time_base) - 1;
    if (t <= other->sub2video.last_pts) continue;
    if (t >= other->sub2video.end_pts || !other->sub2video.frame->data[0])
      Sub2VideoUpdate(other, nullptr);
    unsigned requests = 0;
    for (TInputFilter* ifilter : other->filters)
      if (ifilter->filter) requests += av::av_buffersrc_get_nb_failed_requests(ifilter->filter);
    if (requests) Sub2VideoPush(other, t);
  }
}

// The end of a canvas stream: cleared at the end of the last subtitle, then the end of stream.
void TCustomFFmpeg::Sub2VideoFlush(TInputStream* ist) {
  if (ist->sub2video.frame && ist->sub2video.end_pts < INT64_MAX)
    Sub2VideoUpdate(ist, nullptr);
  SendEofToFilters(ist);
}

}  // namespace kino
