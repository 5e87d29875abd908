// -stream_loop: at the end of an input that has loops to go, its decoders give out what they
// hold (the filtergraphs stay open), the input goes back to its start and the next pass is
// stamped after the last.
#include "media/support/entry_tables.h"
#include "media/support/file_names.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {

void TCustomFFmpeg::NotePassTimes(TInputFile* f, TInputStream* ist, const AVPacket* pkt) {
  ++f->pass_packets;
  if (pkt->pts == AV_NOPTS_VALUE) return;
  const std::int64_t pts = av::av_rescale_q(pkt->pts, ist->st->time_base, AV_TIME_BASE_Q);
  ist->pass_min_pts = std::min(ist->pass_min_pts, pts);
  ist->pass_max_pts = std::max(ist->pass_max_pts, pts);
}

// One frame of the stream: a sound frame of the codec's size, a picture at the frame rate, else
// the smallest step.
std::int64_t TCustomFFmpeg::PassFrameDuration(const TInputStream* ist) {
  const AVCodecParameters* par = ist->st->codecpar;
  if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->frame_size > 0 && par->sample_rate > 0)
    return av::av_rescale(par->frame_size, AV_TIME_BASE, par->sample_rate);
  for (const AVRational rate : {ist->framerate, ist->st->avg_frame_rate})
    if (rate.num > 0 && rate.den > 0) return av::av_rescale_q(1, av_inv_q(rate), AV_TIME_BASE_Q);
  return 1;
}

std::int64_t TCustomFFmpeg::PassLength(const TInputFile* f) {
  std::int64_t length = 0;
  for (int i = 0; i < f->nb_streams; ++i) {
    TInputStream* ist = Finput_streams[static_cast<size_t>(f->ist_index + i)].get();
    if (ist->pass_max_pts < ist->pass_min_pts) continue;
    length = std::max(length, ist->pass_max_pts - ist->pass_min_pts + PassFrameDuration(ist));
    ist->pass_min_pts = INT64_MAX;
    ist->pass_max_pts = INT64_MIN;
  }
  return length;
}

bool TCustomFFmpeg::LoopInputFile(TInputFile* f) {
  if (f->loop == 0) return false;
  // A pass that read nothing would loop for ever.
  if (f->pass_packets == 0) {
    GlobalLogger()->Log(this, llWarning, "-stream_loop: a pass of the input gave no packets; it ends");
    return false;
  }
  AVFormatContext* ic = f->ctx.get();
  std::int64_t start = f->start_time == AV_NOPTS_VALUE ? 0 : f->start_time;
  if (ic->start_time != AV_NOPTS_VALUE) start += ic->start_time;
  FLastRead = Now();
  if (av::avformat_seek_file(ic, -1, INT64_MIN, start, start, 0) < 0) {
    GlobalLogger()->LogFmt(this, llWarning, "%s: seek to start failed; -stream_loop ends here",
                           FileNameFromLibrary(ic->url).c_str());
    f->loop = 0;
    return false;
  }
  FKeepGraphsOpen = true;
  for (int i = 0; i < f->nb_streams; ++i) {
    TInputStream* ist = Finput_streams[static_cast<size_t>(f->ist_index + i)].get();
    if (!ist->decoding_needed || ist->decoder_closed) continue;
    DecodePacket(ist, nullptr);
    av::avcodec_flush_buffers(ist->dec_ctx.get());
    ist->decoder_flushed = 0;
  }
  FKeepGraphsOpen = false;
  f->loop_offset += PassLength(f);
  f->pass_packets = 0;
  if (f->loop > 0) --f->loop;
  return true;
}

}  // namespace kino
