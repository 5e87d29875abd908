// Reading one packet of an input: rate emulation, the end of an input, new streams, and the
// time-stamp corrections (wrap, offsets, scale, discontinuities) before decoding.
#include <cinttypes>
#include <cmath>

#include "media/options/format_text.h"
#include "media/support/av_helpers.h"
#include "media/support/entry_tables.h"
#include "media/support/file_names.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {
namespace {

// Rounds to the nearest value, with halves away from zero. AV_ROUND_PASS_MINMAX lets INT64_MIN
// (AV_NOPTS_VALUE) and INT64_MAX through unchanged.
std::int64_t ToMicroseconds(std::int64_t ts, AVRational tb) {
  return av::av_rescale_q_rnd(ts, tb, AV_TIME_BASE_Q,
                              static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// A microsecond delta is converted to tb and subtracted from whichever stamps are set. For
// example, 1000000 µs in 1/90000 is 90000 ticks.
void ShiftPacket(AVPacket* pkt, std::int64_t deltaUs, AVRational tb) {
  const std::int64_t shift = av::av_rescale_q(deltaUs, AV_TIME_BASE_Q, tb);
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts -= shift;
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= shift;
}

// Unset stamps and a scale of 1.0 pass through unchanged. For example, 1000 × 1.5 becomes 1500.
std::int64_t Scaled(std::int64_t ts, double scale) {
  if (ts == AV_NOPTS_VALUE || scale == 1.0) return ts;
  return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(ts) * scale));
}

}  // namespace

// Returns 0 when a packet was handled, the input looped, or a join moved on. Returns EAGAIN when
// nothing was read or the file has just ended.
int TCustomFFmpeg::ReadInputPacket(int fileIndex) {
  TInputFile* f = Finput_files.at(static_cast<size_t>(fileIndex)).get();
  AVPacket* pkt = FPacket.get();
  FLastRead = Now();
  // An input that ended is not read again: after an error a demuxer may go on.
  int ret = f->eof_reached ? AVERROR_EOF : GetInputPacket(f, pkt);
  if (ret == AVERROR(EAGAIN)) {
    // Marks this file as having nothing ready; every file's mark is cleared once any packet
    // arrives.
    f->eagain = 1;
    return ret;
  }
  // At end of file, looping is tried first. Success means the read counts as handled and
  // eof_reached stays 0.
  if (ret == AVERROR_EOF && !f->eof_reached && LoopInputFile(f)) return 0;
  if (ret < 0) {
    // Only real read errors on a file not yet ended are reported. A plain end of file and reads
    // after the end stay silent.
    if (!f->eof_reached && ret != AVERROR_EOF)
      ErrorOrFatal(error_text(FileNameFromLibrary(f->ctx->url), ret));
    f->eof_reached = 1;
    // In join mode, the current join file hands over to the next unless it is the last input. Only
    // the last input, or a file outside the join sequence, is ended.
    if (FJoinMode && fileIndex < static_cast<int>(Finput_files.size()) - 1 &&
        fileIndex == Fjoin_file_index) {
      JoinTransition(fileIndex);
      return 0;
    }
    EndOfInputFile(fileIndex);
    return AVERROR(EAGAIN);
  }
  // The eagain marks of all files and the unavailable flags of the current output range are
  // cleared.
  for (const auto& file : Finput_files) file->eagain = 0;
  for (int i = Fost_from_idx; i <= Fost_to_idx; ++i)
    Foutput_streams[static_cast<size_t>(i)]->unavailable = 0;
  if (Fdo_pkt_dump)
    av::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, pkt, Fdo_hex_dump,
                         f->ctx->streams[pkt->stream_index]);
  ret = ProcessInputPacket(f, pkt);
  // The shared FPacket is unreferenced after each packet so it can be reused for the next read.
  av::av_packet_unref(pkt);
  return ret;
}

// With rate emulation no stream of the file may run ahead of the clock (pauses left out).
int TCustomFFmpeg::GetInputPacket(TInputFile* f, AVPacket* pkt) {
  if (f->rate_emu) {
    const std::int64_t now = Now();
    for (int i = 0; i < f->nb_streams; ++i) {
      const TInputStream* ist = Finput_streams[static_cast<size_t>(f->ist_index + i)].get();
      // Any stream whose dts is ahead of the time elapsed since its start, minus pauses, holds
      // back the whole file. For example, a stream at 2 s after 1.5 s have passed gets EAGAIN.
      if (ist->dts > now - ist->start - FTotalPauseTime) return AVERROR(EAGAIN);
    }
  }
  return av::av_read_frame(f->ctx.get(), pkt);
}

// The decoders of the file are drained; copies and subtitle outputs fed by it are done.
void TCustomFFmpeg::EndOfInputFile(int fileIndex) {
  const TInputFile* f = Finput_files[static_cast<size_t>(fileIndex)].get();
  for (int i = 0; i < f->nb_streams; ++i) {
    const int index = f->ist_index + i;
    TInputStream* ist = Finput_streams[static_cast<size_t>(index)].get();
    // A null packet drains the decoder. Outputs fed by this stream are finished here only if they
    // are stream copies or subtitles; other encoded outputs are not finished here.
    if (ist->decoding_needed) DecodePacket(ist, nullptr);
    for (int j = Fost_from_idx; j <= Fost_to_idx; ++j) {
      TOutputStream* ost = Foutput_streams[static_cast<size_t>(j)].get();
      if (ost->source_index == index && !ost->finished &&
          (ost->stream_copy || ost->st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE))
        FinishOutputStream(ost);
    }
  }
}

int TCustomFFmpeg::ProcessInputPacket(TInputFile* f, AVPacket* pkt) {
  // The order is: new-stream drop, discard, wrap, file offset, ts_scale, pass shift, pass
  // bookkeeping, discontinuity, then decode. Because scaling follows the offset, the offset is
  // scaled too.
  if (NewStreamPacket(f, pkt)) return 0;
  const size_t index = static_cast<size_t>(f->ist_index + pkt->stream_index);
  TInputStream* ist = Finput_streams[index].get();
  if (ist->discard) return 0;
  if (Fdebug_ts) LogPacketTimes("demuxer", f, ist, pkt);
  CorrectWrap(f, ist, pkt);
  const AVRational tb = ist->st->time_base;
  // f->ts_offset is kept in microseconds and converted to the stream's ticks here.
  const std::int64_t offset = av::av_rescale_q(f->ts_offset, AV_TIME_BASE_Q, tb);
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += offset;
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += offset;
  pkt->pts = Scaled(pkt->pts, ist->ts_scale);
  pkt->dts = Scaled(pkt->dts, ist->ts_scale);
  // Later passes of a looped input are pushed by the measured length of the earlier passes. On the
  // first pass loop_duration is 0, so nothing moves.
  const std::int64_t passes = av::av_rescale_q(f->loop_duration, f->loop_time_base, tb);
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += passes;
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += passes;
  // Noted after the pass shift and before the discontinuity correction.
  NotePassTimes(f, ist, pkt);
  CorrectDiscontinuity(f, ist, pkt);
  // The file's last dts in microseconds is what the next stream's first packet is compared
  // against.
  if (pkt->dts != AV_NOPTS_VALUE) f->last_ts = av::av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q);
  if (Fdebug_ts) LogPacketTimes("demuxer+rivazazir", f, ist, pkt);
  Sub2VideoHeartbeat(ist, pkt->pts);
  const int ret = DecodePacket(ist, pkt);
  // A decoding error goes to ErrorOrFatal; the function returns 0 either way.
  if (ret < 0)
    ErrorOrFatal(FormatText("Error while decoding stream #%d:%d: %s", ist->file_index,
                            ist->st->index, error_text(ret).c_str()));
  return 0;
}

// A packet of a stream that appeared after the file was opened: reported once, dropped.
bool TCustomFFmpeg::NewStreamPacket(TInputFile* f, const AVPacket* pkt) {
  if (pkt->stream_index < f->nb_streams) return false;
  // nb_streams_warn is raised past each reported index. So a second packet of new stream 3 stays
  // silent, while stream 4 is still reported.
  if (pkt->stream_index >= f->nb_streams_warn) {
    const AVStream* st = f->ctx->streams[pkt->stream_index];
    const char* type = av::av_get_media_type_string(st->codecpar->codec_type);
    av::av_log(nullptr, AV_LOG_WARNING, "New %s stream %d:%d at pos:%" PRId64 " and DTS:%ss\n",
               type ? type : "unknown", FileIndexOf(f),
               pkt->stream_index, pkt->pos, TsToTimeStr(pkt->dts, st->time_base).c_str());
    f->nb_streams_warn = pkt->stream_index + 1;
  }
  return true;
}

// Linear search; returns -1 for a file not in Finput_files.
int TCustomFFmpeg::FileIndexOf(const TInputFile* f) const {
  for (size_t i = 0; i < Finput_files.size(); ++i)
    if (Finput_files[i].get() == f) return static_cast<int>(i);
  return -1;
}

void TCustomFFmpeg::CorrectWrap(TInputFile* f, TInputStream* ist, AVPacket* pkt) {
  AVFormatContext* ic = f->ctx.get();
  const AVStream* st = ist->st;
  // Runs only while the flag is clear, with a known file start and stamps narrower than 64 bits.
  if (ist->wrap_correction_done || ic->start_time == AV_NOPTS_VALUE || st->pts_wrap_bits >= 64)
    return;
  // On the stream's first packet in a discontinuous format, with the offset still the negated file
  // start, the start is recomputed as the earliest start among streams not discarded. It is used
  // only if later.
  if (ist->next_dts == AV_NOPTS_VALUE && f->ts_offset == -ic->start_time &&
      (ic->iformat->flags & AVFMT_TS_DISCONT)) {
    std::int64_t newStart = INT64_MAX;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
      const AVStream* s = ic->streams[i];
      if (s->discard == AVDISCARD_ALL || s->start_time == AV_NOPTS_VALUE) continue;
      newStart = std::min(newStart, av::av_rescale_q(s->start_time, s->time_base, AV_TIME_BASE_Q));
    }
    if (newStart > ic->start_time && newStart != INT64_MAX) {
      av::av_log(ic, AV_LOG_VERBOSE, "Correcting start time by %" PRId64 "\n",
                 newStart - ic->start_time);
      f->ts_offset = -newStart;
    }
  }
  ist->wrap_correction_done = 1;
  // stime is the file start in the stream's ticks.
  const std::int64_t stime = av::av_rescale_q(ic->start_time, AV_TIME_BASE_Q, st->time_base);
  const std::uint64_t wrap = 1ULL << st->pts_wrap_bits;
  const std::int64_t stime2 = static_cast<std::int64_t>(static_cast<std::uint64_t>(stime) + wrap);
  // If adding one wrap period overflows, no unwrapping is attempted.
  if (stime2 <= stime) return;
  const std::int64_t half = static_cast<std::int64_t>(wrap >> 1);
  // A stamp more than half a wrap period above the start is moved back one period. For example,
  // with 33 bits and stime 900000, dts 8589000000 becomes -934592.
  if (pkt->dts != AV_NOPTS_VALUE && pkt->dts > stime + half) {
    pkt->dts -= static_cast<std::int64_t>(wrap);
    // The flag is cleared again so the next packet is checked as well.
    ist->wrap_correction_done = 0;
  }
  if (pkt->pts != AV_NOPTS_VALUE && pkt->pts > stime + half) {
    pkt->pts -= static_cast<std::int64_t>(wrap);
    ist->wrap_correction_done = 0;
  }
}

void TCustomFFmpeg::CorrectDiscontinuity(TInputFile* f, TInputStream* ist, AVPacket* pkt) {
  if (pkt->dts == AV_NOPTS_VALUE || Fcopy_ts) return;
  const AVRational tb = ist->st->time_base;
  const bool discontinuous = (f->ctx->iformat->flags & AVFMT_TS_DISCONT) != 0;
  const bool subtitle = ist->st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
  // The thresholds are in seconds, converted to microseconds; 10.0 becomes 10000000.
  const auto threshold = static_cast<std::int64_t>(Fdts_delta_threshold * AV_TIME_BASE);
  const std::int64_t pktDts = ToMicroseconds(pkt->dts, tb);
  if (ist->next_dts == AV_NOPTS_VALUE) {
    // For a stream's first packet, only discontinuous formats compare against the last stamp of
    // any stream in the file.
    if (!discontinuous || f->last_ts == AV_NOPTS_VALUE) return;
    const std::int64_t delta = pktDts - f->last_ts;
    // A backward jump beyond the threshold is always corrected; a forward jump is corrected only
    // for non-subtitle streams.
    if (delta < -threshold || (delta > threshold && !subtitle)) {
      // The packet is shifted directly, and later packets get the lowered offset in
      // ProcessInputPacket. For example, a jump of 20 s against a 10 s threshold lowers the offset
      // by 20000000 µs.
      f->ts_offset -= delta;
      GlobalLogger()->LogFmt(this, llDebug,
                             "Inter stream timestamp discontinuity %" PRId64 ", new offset= %" PRId64,
                             delta, f->ts_offset);
      ShiftPacket(pkt, delta, tb);
    }
    return;
  }
  const std::int64_t delta = pktDts - ist->next_dts;
  if (discontinuous) {
    // A packet more than 0.1 s behind the stream's current pts or dts also counts as a jump.
    if (delta < -threshold || (delta > threshold && !subtitle) ||
        pktDts + AV_TIME_BASE / 10 < std::max(ist->pts, ist->dts)) {
      f->ts_offset -= delta;
      GlobalLogger()->LogFmt(this, llDebug,
                             "timestamp discontinuity %" PRId64 ", new offset= %" PRId64, delta,
                             f->ts_offset);
      ShiftPacket(pkt, delta, tb);
    }
    return;
  }
  const auto errorThreshold = static_cast<std::int64_t>(Fdts_error_threshold * AV_TIME_BASE);
  // Other formats keep the offset. A stamp outside the error threshold is dropped to
  // AV_NOPTS_VALUE, and dts and pts are each checked against next_dts.
  if (delta < -errorThreshold || (delta > errorThreshold && !subtitle)) {
    GlobalLogger()->LogFmt(this, llWarning,
                           "DTS %" PRId64 ", next:%" PRId64 " st:%d invalid dropping", pkt->dts,
                           ist->next_dts, pkt->stream_index);
    pkt->dts = AV_NOPTS_VALUE;
  }
  if (pkt->pts != AV_NOPTS_VALUE) {
    const std::int64_t ptsDelta = ToMicroseconds(pkt->pts, tb) - ist->next_dts;
    if (ptsDelta < -errorThreshold || (ptsDelta > errorThreshold && !subtitle)) {
      GlobalLogger()->LogFmt(this, llWarning,
                             "PTS %" PRId64 ", next:%" PRId64 " invalid dropping st:%d", pkt->pts,
                             ist->next_dts, pkt->stream_index);
      pkt->pts = AV_NOPTS_VALUE;
    }
  }
}

void TCustomFFmpeg::LogPacketTimes(const char* stage, TInputFile* f, TInputStream* ist,
                                   const AVPacket* pkt) {
  const AVRational tb = ist->st->time_base;
  const char* type = av::av_get_media_type_string(ist->st->codecpar->codec_type);
  const int index = f->ist_index + pkt->stream_index;
  // Only the "demuxer" stage logs the stream's expected next stamps; any other stage logs just the
  // packet and the offset.
  if (std::string(stage) == "demuxer") {
    GlobalLogger()->LogFmt(
        this, llInfo,
        "demuxer -> ist_index:%d type:%s next_dts:%s next_dts_time:%s next_pts:%s "
        "next_pts_time:%s pkt_pts:%s pkt_pts_time:%s pkt_dts:%s pkt_dts_time:%s off:%s "
        "off_time:%s",
        index, type ? type : "unknown", TsToStr(ist->next_dts).c_str(),
        TsToTimeStr(ist->next_dts, AV_TIME_BASE_Q).c_str(), TsToStr(ist->next_pts).c_str(),
        TsToTimeStr(ist->next_pts, AV_TIME_BASE_Q).c_str(), TsToStr(pkt->pts).c_str(),
        TsToTimeStr(pkt->pts, tb).c_str(), TsToStr(pkt->dts).c_str(),
        TsToTimeStr(pkt->dts, tb).c_str(), TsToStr(f->ts_offset).c_str(),
        TsToTimeStr(f->ts_offset, AV_TIME_BASE_Q).c_str());
    return;
  }
  GlobalLogger()->LogFmt(
      this, llInfo,
      "demuxer+rivazazir -> ist_index:%d type:%s pkt_pts:%s pkt_pts_time:%s pkt_dts:%s "
      "pkt_dts_time:%s off:%s off_time:%s",
      index, type ? type : "unknown", TsToStr(pkt->pts).c_str(), TsToTimeStr(pkt->pts, tb).c_str(),
      TsToStr(pkt->dts).c_str(), TsToTimeStr(pkt->dts, tb).c_str(), TsToStr(f->ts_offset).c_str(),
      TsToTimeStr(f->ts_offset, AV_TIME_BASE_Q).c_str());
}

}  // namespace kino
