// Writing a packet: frame limits, bitstream filters, the repair of decoding stamps that do not
// increase, and the interleaved write under the write watchdog.
#include <cinttypes>

#include "media/options/format_text.h"
#include "media/support/av_helpers.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {
namespace {

// This text is appended to the fatal message for a failed interleaved write.
constexpr const char* kSeeLog =
    "Please check error log message(reported by FFLogger) to find out more detail information.";

}  // namespace

void TCustomFFmpeg::WritePacket(TOutputFile* of, AVPacket* pkt, TOutputStream* ost) {
  const AVMediaType type = ost->st->codecpar->codec_type;
  // Stamps are stripped for video whose requested sync method is 255, and for audio when
  // Faudio_sync_method is negative.
  if ((type == AVMEDIA_TYPE_VIDEO && RequestedSyncMethod(ost) == 255) ||
      (type == AVMEDIA_TYPE_AUDIO && Faudio_sync_method < 0))
    pkt->pts = pkt->dts = AV_NOPTS_VALUE;
  // Encoded pictures were counted when they went to the encoder.
  if (!(type == AVMEDIA_TYPE_VIDEO && ost->encoding_needed)) {
    // Here frames are counted per packet. At max_frames the packet is released and nothing is
    // written.
    if (ost->frame_number >= ost->max_frames) {
      av::av_packet_unref(pkt);
      return;
    }
    ++ost->frame_number;
  }
  if (ost->bitstream_filters.empty())
    WriteInterleaved(of, pkt, ost);
  else
    FilterBitstream(pkt, ost, 0);
}

// The packet through the chain from filter `first` on; each packet a filter gives is passed
// on, the last filter's go to the muxer. A null packet drains the chain.
int TCustomFFmpeg::FilterBitstream(AVPacket* pkt, TOutputStream* ost, size_t first) {
  // Past the last filter a packet goes to the muxer. A null drain packet stops here.
  if (first >= ost->bitstream_filters.size()) {
    if (pkt) WriteInterleaved(OutputFileOf(ost), pkt, ost);
    return 0;
  }
  AVBSFContext* bsf = ost->bitstream_filters[first].get();
  int ret = av::av_bsf_send_packet(bsf, pkt);
  // EOF from sending means the filter was already drained; it is treated as success so buffered
  // packets are still received.
  if (ret == AVERROR_EOF) ret = 0;
  PacketPtr out(av::av_packet_alloc());
  if (!out) FatalError("av_buffer_create() failed");
  while (ret >= 0) {
    ret = av::av_bsf_receive_packet(bsf, out.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) {
      ret = 0;
      break;
    }
    // Each received packet goes through the remaining filters before `out` is reset for reuse.
    if (ret >= 0) FilterBitstream(out.get(), ost, first + 1);
    av::av_packet_unref(out.get());
  }
  // After this filter is emptied, the drain passes on to the next one, so the chain flushes in
  // order.
  if (!pkt && ret >= 0) FilterBitstream(nullptr, ost, first + 1);
  if (ret < 0) {
    const std::string text = error_text(
        FormatText("Failed to open bitstream filter %s for stream %d with codec %s",
                   bsf->filter->name, ost->st->index,
                   ost->enc ? ost->enc->name : "copy"),
        ret);
    // With exit_on_error set, ErrorOrFatal ends the task; otherwise the error is only logged.
    ErrorOrFatal(text);
  }
  if (pkt) av::av_packet_unref(pkt);
  return ret;
}

void TCustomFFmpeg::WriteInterleaved(TOutputFile* of, AVPacket* pkt, TOutputStream* ost) {
  AVFormatContext* oc = of->ctx.get();
  const AVMediaType type = ost->st->codecpar->codec_type;
  // Repair applies only to audio and video in formats with timestamps, and only when both this
  // packet and the previous one carry a decoding stamp.
  if (!(oc->oformat->flags & AVFMT_NOTIMESTAMPS) &&
      (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) && pkt->dts != AV_NOPTS_VALUE &&
      ost->last_mux_dts != AV_NOPTS_VALUE) {
    // The smallest allowed dts is last+1, or last itself for TS_NONSTRICT formats. Example: last
    // 100, dts 99, strict, gives max 101. Audio that is off by 2 or less is logged only at debug
    // level.
    const std::int64_t max =
        ost->last_mux_dts + !(oc->oformat->flags & AVFMT_TS_NONSTRICT);
    if (pkt->dts < max) {
      const int level =
          type == AVMEDIA_TYPE_AUDIO && max - pkt->dts <= 2 ? AV_LOG_DEBUG : AV_LOG_WARNING;
      av::av_log(oc, level,
                 "Non-monotonous DTS in output stream %d:%d; previous: %" PRId64
                 ", current: %" PRId64 "; ",
                 ost->file_index, ost->st->index, ost->last_mux_dts, pkt->dts);
      if (Fexit_on_error) {
        av::av_log(nullptr, AV_LOG_FATAL, "aborting.\n");
        av::av_packet_unref(pkt);
        FatalError(FormatText("Non-monotonous DTS in output stream %d:%d; previous: %" PRId64
                              ", current: %" PRId64,
                              ost->file_index, ost->st->index, ost->last_mux_dts, pkt->dts));
      }
      av::av_log(oc, level,
                 "changing to %" PRId64 ". This may result in incorrect timestamps in the output "
                 "file.\n",
                 max);
      // Example: pts 99 is not below dts 99, so it becomes 101. A pts below its dts is left as it
      // is.
      if (pkt->pts >= pkt->dts) pkt->pts = std::max(pkt->pts, max);
      pkt->dts = max;
    }
  }
  // The repaired value is kept, so the next packet is compared against it. A missing dts disables
  // the check for the next packet.
  ost->last_mux_dts = pkt->dts;
  pkt->stream_index = ost->index;
  // end_pts tracks the furthest pts+duration, with a negative duration counted as 0. Example: pts
  // 1000 and duration 40 give 1040.
  if (pkt->pts != AV_NOPTS_VALUE) {
    const std::int64_t end = pkt->pts + std::max<std::int64_t>(pkt->duration, 0);
    if (ost->end_pts == AV_NOPTS_VALUE || end > ost->end_pts) ost->end_pts = end;
  }
  if (Fdebug_ts) {
    const AVRational tb = ost->st->time_base;
    const char* name = av::av_get_media_type_string(type);
    GlobalLogger()->LogFmt(this, llInfo,
                           "muxer <- type:%s pkt_pts:%s pkt_pts_time:%s pkt_dts:%s "
                           "pkt_dts_time:%s size:%d",
                           name ? name : "unknown", TsToStr(pkt->pts).c_str(),
                           TsToTimeStr(pkt->pts, tb).c_str(), TsToStr(pkt->dts).c_str(),
                           TsToTimeStr(pkt->dts, tb).c_str(), pkt->size);
  }
  FLastWrite = Now();
  const int ret = av::av_interleaved_write_frame(oc, pkt);
  // AVERROR_EXIT is not treated as fatal.
  if (ret < 0 && ret != AVERROR_EXIT)
    FatalError(error_text("av_interleaved_write_frame()", ret) + ". " + kSeeLog);
}

}  // namespace kino
