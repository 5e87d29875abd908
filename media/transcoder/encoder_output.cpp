// What comes out of an encoder: its packets with their stamps in the stream's time base, the
// coded picture's statistics, byte counters, and the audio and subtitle encoders.
#include <cstdio>
#include <cstring>

#include "media/support/av_helpers.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {
namespace {

// Encoders that give their first-pass statistics only when drained (libvpx) have written none
// with packets: their log takes the final statistics.
void WriteFinalPassStats(const TOutputStream* ost) {
  std::FILE* log = ost->logfile.get();
  const char* stats = ost->enc_ctx->stats_out;
  if (log && stats && std::ftell(log) == 0) std::fputs(stats, log);
}

}  // namespace

int TCustomFFmpeg::ReceiveAndWrite(TOutputFile* of, TOutputStream* ost, bool draining) {
  AVCodecContext* enc = ost->enc_ctx.get();
  const bool video = enc->codec_type == AVMEDIA_TYPE_VIDEO;
  AVPacket* pkt = FOutPacket.get();
  int written = 0;
  for (;;) {
    const int ret = av::avcodec_receive_packet(enc, pkt);
    if (ret == AVERROR(EAGAIN)) break;
    if (ret == AVERROR_EOF) {
      WriteFinalPassStats(ost);
      break;
    }
    if (ret < 0)
      EncodingFailed(video ? "Video encoding failed"
                           : draining ? "Audio encoding failed"
                                      : "Audio encoding failed (avcodec_encode_audio2)",
                     ret);
    TakeQualityStats(ost, pkt);
    WritePassStats(ost);
    FinishEncodedPacket(ost, pkt);
    const int size = pkt->size;
    if (video)
      Fvideo_size += size;
    else
      Faudio_size += size;
    WritePacket(of, pkt, ost);
    av::av_packet_unref(pkt);
    if (video && Fvstats_filename && size > 0) WriteVideoStats(ost, size);
    ++written;
  }
  return written;
}

// Stamps from the encoder time base to the stream's; joined inputs keep them increasing.
void TCustomFFmpeg::FinishEncodedPacket(TOutputStream* ost, AVPacket* pkt) {
  const AVCodecContext* enc = ost->enc_ctx.get();
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO && pkt->pts == AV_NOPTS_VALUE &&
      !(ost->enc->capabilities & AV_CODEC_CAP_DELAY))
    pkt->pts = ost->sync_opts;
  // A picture lasts one tick of the encoder's time base (one frame period).
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO && pkt->duration <= 0) pkt->duration = 1;
  av::av_packet_rescale_ts(pkt, enc->time_base, ost->st->time_base);
  if (FJoinMode) KeepIncreasing(ost, pkt);
  if (Fdebug_ts) {
    const AVRational tb = ost->st->time_base;
    GlobalLogger()->LogFmt(this, llInfo,
                           enc->codec_type == AVMEDIA_TYPE_VIDEO
                               ? "encoder -> type:video pkt_pts:%s pkt_pts_time:%s pkt_dts:%s "
                                 "pkt_dts_time:%s"
                               : "encoder . type:audio pkt_pts:%s pkt_pts_time:%s pkt_dts:%s "
                                 "pkt_dts_time:%s",
                           TsToStr(pkt->pts).c_str(), TsToTimeStr(pkt->pts, tb).c_str(),
                           TsToStr(pkt->dts).c_str(), TsToTimeStr(pkt->dts, tb).c_str());
  }
}

// Decoding stamps strictly increasing across joined inputs; a presentation stamp never below
// its decoding stamp (reordered pictures keep their order).
void TCustomFFmpeg::KeepIncreasing(TOutputStream* ost, AVPacket* pkt) {
  if (pkt->dts != AV_NOPTS_VALUE) {
    if (ost->last_dts != AV_NOPTS_VALUE && pkt->dts <= ost->last_dts) pkt->dts = ost->last_dts + 1;
    ost->last_dts = pkt->dts;
  }
  if (pkt->pts != AV_NOPTS_VALUE) {
    if (pkt->dts != AV_NOPTS_VALUE && pkt->pts < pkt->dts) pkt->pts = pkt->dts;
    if (ost->last_pts == AV_NOPTS_VALUE || pkt->pts > ost->last_pts) ost->last_pts = pkt->pts;
  }
}

// Quality, picture type and squared errors of the coded picture, as the encoder reports them.
void TCustomFFmpeg::TakeQualityStats(TOutputStream* ost, const AVPacket* pkt) {
  size_t size = 0;
  const std::uint8_t* data = av::av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &size);
  if (!data || size < 6) return;
  ost->coded_quality = static_cast<int>(AV_RL32(data));
  ost->coded_pict_type = data[4];
  const int errors = data[5];
  for (int i = 0; i < errors && i < 4 && 8 + 8 * static_cast<size_t>(i + 1) <= size; ++i)
    ost->coded_error[static_cast<size_t>(i)] = AV_RL64(data + 8 + 8 * i);
  ost->has_coded_picture = true;
}

void TCustomFFmpeg::EncodeAudioFrame(TOutputFile* of, TOutputStream* ost, AVFrame* frame) {
  AVCodecContext* enc = ost->enc_ctx.get();
  if (!WithinRecordingTime(ost)) return;
  if (frame->pts == AV_NOPTS_VALUE || Faudio_sync_method < 0) frame->pts = ost->sync_opts;
  ost->sync_opts = frame->pts + frame->nb_samples;
  OutputAudioHook(ost, frame, av::av_rescale_q(frame->pts, enc->time_base, AV_TIME_BASE_Q));
  const int ret = av::avcodec_send_frame(enc, frame);
  if (ret < 0) EncodingFailed("Audio encoding failed (avcodec_encode_audio2)", ret);
  ReceiveAndWrite(of, ost, false);
}

// DVB subtitles go out twice: once to show, once (without rectangles) to clear.
void TCustomFFmpeg::EncodeSubtitle(TOutputFile* of, TOutputStream* ost, AVSubtitle* sub) {
  if (sub->pts == AV_NOPTS_VALUE) {
    ErrorOrFatal("Subtitle packets must have a pts");
    return;
  }
  AVCodecContext* enc = ost->enc_ctx.get();
  if (Fsubtitle_out.empty()) Fsubtitle_out.resize(1048576);
  const bool dvb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  std::int64_t pts = sub->pts;
  if (of->start_time != AV_NOPTS_VALUE) pts -= of->start_time;
  for (int i = 0; i < (dvb ? 2 : 1); ++i) {
    ost->sync_opts = av::av_rescale_q(pts, AV_TIME_BASE_Q, enc->time_base);
    if (!WithinRecordingTime(ost)) return;
    sub->pts = pts + av::av_rescale_q(sub->start_display_time, AVRational{1, 1000}, AV_TIME_BASE_Q);
    sub->end_display_time -= sub->start_display_time;
    sub->start_display_time = 0;
    const unsigned rects = sub->num_rects;
    if (i == 1) sub->num_rects = 0;
    const int size = av::avcodec_encode_subtitle(enc, Fsubtitle_out.data(),
                                                 static_cast<int>(Fsubtitle_out.size()), sub);
    sub->num_rects = rects;
    if (size < 0) FatalError("Subtitle encoding failed");
    PacketPtr pkt(av::av_packet_alloc());
    if (!pkt || av::av_new_packet(pkt.get(), size) < 0) FatalError("Subtitle encoding failed");
    std::memcpy(pkt->data, Fsubtitle_out.data(), static_cast<size_t>(size));
    const AVRational tb = ost->st->time_base;
    pkt->pts = av::av_rescale_q(sub->pts, AV_TIME_BASE_Q, tb);
    pkt->duration = av::av_rescale_q(sub->end_display_time, AVRational{1, 1000}, tb);
    if (dvb) pkt->pts += 90LL * (i == 0 ? sub->start_display_time : sub->end_display_time);
    pkt->dts = pkt->pts;
    Fsubtitle_size += size;
    WritePacket(of, pkt.get(), ost);
  }
}

}  // namespace kino
