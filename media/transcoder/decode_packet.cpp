// Decoding one packet of an input stream (or draining its decoder): the predicted times of the
// stream, the type-specific decoding, and the packets of streams that are only copied.
#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {

int TCustomFFmpeg::DecodePacket(TInputStream* ist, AVPacket* pkt) {
  if (!ist->saw_first_ts) StartStreamTimes(ist, pkt);
  if (ist->next_dts == AV_NOPTS_VALUE) ist->next_dts = ist->dts;
  if (ist->next_pts == AV_NOPTS_VALUE) ist->next_pts = ist->pts;
  const AVMediaType type = ist->st->codecpar->codec_type;
  if (pkt && pkt->dts != AV_NOPTS_VALUE) {
    ist->next_dts = ist->dts = av::av_rescale_q(pkt->dts, ist->st->time_base, AV_TIME_BASE_Q);
    if (type != AVMEDIA_TYPE_VIDEO || !ist->decoding_needed) ist->next_pts = ist->pts = ist->dts;
  }
  int ret = 0;
  // Decoding may restamp the packet; copies get it as it was read.
  const std::int64_t readPts = pkt ? pkt->pts : AV_NOPTS_VALUE;
  const std::int64_t readDts = pkt ? pkt->dts : AV_NOPTS_VALUE;
  if (ist->decoding_needed && !ist->decoder_closed) {
    if (!pkt && ist->decoder_flushed) return 0;
    if (!pkt) ist->decoder_flushed = 1;
    bool gotOutput = false;
    switch (type) {
      case AVMEDIA_TYPE_AUDIO: ret = DecodeAudio(ist, pkt, gotOutput); break;
      case AVMEDIA_TYPE_VIDEO: ret = DecodeVideo(ist, pkt, gotOutput); break;
      case AVMEDIA_TYPE_SUBTITLE: ret = DecodeSubtitle(ist, pkt, gotOutput); break;
      default: return -1;
    }
  } else if (!ist->decoding_needed) {
    AdvanceCopyTimes(ist, pkt);
  }
  if (pkt) {
    pkt->pts = readPts;
    pkt->dts = readDts;
    CopyToOutputs(ist, pkt);
  }
  return ret;
}

// The first packet of a stream: a decoding time one reordering delay before 0.
void TCustomFFmpeg::StartStreamTimes(TInputStream* ist, const AVPacket* pkt) {
  const AVRational rate = ist->st->avg_frame_rate;
  ist->dts = rate.num && rate.den
                 ? static_cast<std::int64_t>(-ist->dec_ctx->has_b_frames * AV_TIME_BASE /
                                             av_q2d(rate))
                 : 0;
  ist->pts = 0;
  if (pkt && pkt->pts != AV_NOPTS_VALUE && !ist->decoding_needed) {
    ist->dts += av::av_rescale_q(pkt->pts, ist->st->time_base, AV_TIME_BASE_Q);
    ist->pts = ist->dts;
  }
  ist->saw_first_ts = 1;
}

// The length of one picture: the packet's, else one frame period of the stream.
std::int64_t TCustomFFmpeg::VideoFrameDuration(TInputStream* ist, const AVPacket* pkt) {
  if (pkt && pkt->duration > 0)
    return av::av_rescale_q(pkt->duration, ist->st->time_base, AV_TIME_BASE_Q);
  for (const AVRational rate : {ist->dec_ctx->framerate, ist->st->avg_frame_rate})
    if (rate.num > 0 && rate.den > 0) return av::av_rescale_q(1, av_inv_q(rate), AV_TIME_BASE_Q);
  return 0;
}

void TCustomFFmpeg::AdvanceCopyTimes(TInputStream* ist, const AVPacket* pkt) {
  ist->dts = ist->next_dts;
  const AVCodecParameters* par = ist->st->codecpar;
  if (ist->next_dts != AV_NOPTS_VALUE) {
    switch (par->codec_type) {
      case AVMEDIA_TYPE_AUDIO:
        if (par->sample_rate > 0 && par->frame_size > 0)
          ist->next_dts += static_cast<std::int64_t>(AV_TIME_BASE) * par->frame_size / par->sample_rate;
        else if (pkt && pkt->duration > 0)
          ist->next_dts += av::av_rescale_q(pkt->duration, ist->st->time_base, AV_TIME_BASE_Q);
        break;
      case AVMEDIA_TYPE_VIDEO:
        if (ist->framerate.num) {
          const AVRational tb = av_inv_q(ist->framerate);
          const std::int64_t next = av::av_rescale_q(ist->next_dts, AV_TIME_BASE_Q, tb);
          ist->next_dts = av::av_rescale_q(next + 1, tb, AV_TIME_BASE_Q);
        } else {
          ist->next_dts += VideoFrameDuration(ist, pkt);
        }
        break;
      default: break;
    }
  }
  ist->pts = ist->dts;
  ist->next_pts = ist->next_dts;
}

// Every copying output of this stream whose file has started gets the packet.
void TCustomFFmpeg::CopyToOutputs(TInputStream* ist, const AVPacket* pkt) {
  const int index = InputFileOf(ist)->ist_index + ist->st->index;
  for (const auto& ost : Foutput_streams) {
    if (ost->source_index != index || !ost->stream_copy || ost->finished) continue;
    const TOutputFile* of = OutputFileOf(ost.get());
    if (of->start_time != AV_NOPTS_VALUE && ist->pts < of->start_time) continue;
    CopyPacket(ist, ost.get(), pkt);
  }
}

}  // namespace kino
