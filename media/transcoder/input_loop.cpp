// -stream_loop: at the end of an input that has loops to go, its decoders give out what they
// hold (the filtergraphs stay open), the input goes back to its start and the next pass is
// stamped after the last.
#include "media/support/entry_tables.h"
#include "media/support/file_names.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {

void TCustomFFmpeg::NotePassTimes(TInputFile* f, const TInputStream* ist, const AVPacket* pkt) {
  ++f->pass_packets;
  const std::int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
  if (ts == AV_NOPTS_VALUE) return;
  const AVRational tb = ist->st->time_base;
  const std::int64_t duration = pkt->duration > 0 ? pkt->duration : 0;
  f->pass_start = std::min(f->pass_start, av::av_rescale_q(ts, tb, AV_TIME_BASE_Q));
  f->pass_end = std::max(f->pass_end, av::av_rescale_q(ts + duration, tb, AV_TIME_BASE_Q));
}

bool TCustomFFmpeg::LoopInputFile(TInputFile* f) {
  if (f->loop == 0) return false;
  // A pass that read nothing would loop for ever.
  if (f->pass_packets == 0 || f->pass_end <= f->pass_start) {
    GlobalLogger()->Log(this, llWarning, "-stream_loop: the input gave no timed packets; it ends");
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
  f->loop_offset += f->pass_end - f->pass_start;
  f->pass_packets = 0;
  if (f->loop > 0) --f->loop;
  return true;
}

}  // namespace kino
