// -stream_loop: at the end of an input that has loops to go, its decoders give out what they
// hold (the filtergraphs stay open), the input goes back to its start and the next pass is
// stamped after the passes before, measured in the streams' own time bases as the ffmpeg 5.1
// program measures them (microseconds would round the next pass's stamps a tick away).
#include "media/support/entry_tables.h"
#include "media/support/file_names.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {

// Times are noted with the passes before added, so the span covers every pass read so far.
void TCustomFFmpeg::NotePassTimes(TInputFile* f, TInputStream* ist, const AVPacket* pkt) {
  ++f->pass_packets;
  if (pkt->pts == AV_NOPTS_VALUE) return;
  ist->min_pts = std::min(ist->min_pts, pkt->pts);
  ist->max_pts = std::max(ist->max_pts, pkt->pts);
}

// The stream's last frame in its time base: the samples of the last sound frame decoded, else a
// picture at the frame rate, else one tick.
std::int64_t TCustomFFmpeg::LastFrameDuration(const TInputStream* ist) {
  const AVRational tb = ist->st->time_base;
  const int sampleRate = ist->dec_ctx->sample_rate;
  if (ist->st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && ist->last_frame_samples > 0 &&
      sampleRate > 0)
    return av::av_rescale_q(ist->last_frame_samples, AVRational{1, sampleRate}, tb);
  const std::int64_t picture = PicturePeriod(ist, tb);
  return picture ? picture : 1;
}

// The length of the passes read so far: the longest of the streams' spans plus their last frame,
// kept in the time base of the stream that measured it.
void TCustomFFmpeg::MeasureLoopDuration(TInputFile* f) {
  for (int i = 0; i < f->nb_streams; ++i) {
    const TInputStream* ist = Finput_streams[static_cast<size_t>(f->ist_index + i)].get();
    std::int64_t duration = LastFrameDuration(ist);
    if (ist->max_pts > ist->min_pts &&
        static_cast<std::uint64_t>(ist->max_pts) - static_cast<std::uint64_t>(ist->min_pts) <
            static_cast<std::uint64_t>(INT64_MAX - duration))
      duration += ist->max_pts - ist->min_pts;
    const AVRational tb = ist->st->time_base;
    if (!f->loop_duration ||
        av::av_compare_ts(f->loop_duration, f->loop_time_base, duration, tb) < 0) {
      f->loop_duration = duration;
      f->loop_time_base = tb;
    }
  }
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
  MeasureLoopDuration(f);
  f->pass_packets = 0;
  if (f->loop > 0) --f->loop;
  return true;
}

}  // namespace kino
