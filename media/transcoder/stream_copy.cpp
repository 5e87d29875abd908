// Stream copy: a read packet goes to the output unchanged, with its stamps moved to the output
// stream's time base and the output's start, and decoding stamps kept strictly increasing.
#include "media/support/entry_tables.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {
namespace {

// The samples of a sound packet: by its size, else the codec's frame size.
int PacketSamples(const AVCodecParameters* par, int size) {
  const int samples = av::av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(par), size);
  return samples ? samples : par->frame_size;
}

}  // namespace

// How far a copied packet takes its stream, in the copy's time base: its duration, else one
// frame (the samples of a sound packet, a picture at the frame rate).
std::int64_t TCustomFFmpeg::CopiedLength(const TInputStream* ist, const AVPacket* pkt,
                                         AVRational tb) {
  if (pkt->duration > 0) return av::av_rescale_q(pkt->duration, ist->st->time_base, tb);
  const AVCodecParameters* par = ist->st->codecpar;
  if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0)
    return av::av_rescale_q(PacketSamples(par, pkt->size), AVRational{1, par->sample_rate}, tb);
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) return PicturePeriod(ist, tb);
  return 0;
}

void TCustomFFmpeg::CopyPacket(TInputStream* ist, TOutputStream* ost, const AVPacket* pkt) {
  TOutputFile* of = OutputFileOf(ost);
  const TInputFile* f = InputFileOf(ist);
  const AVRational itb = ist->st->time_base;
  const AVRational otb = ost->st->time_base;
  const std::int64_t start = OutputStartTime(of);
  const std::int64_t ostStart = av::av_rescale_q(start, AV_TIME_BASE_Q, otb);
  const std::int64_t istStart = av::av_rescale_q(start, AV_TIME_BASE_Q, itb);

  if (!ost->frame_number && !(pkt->flags & AV_PKT_FLAG_KEY) && !ost->copy_initial_nonkeyframes)
    return;
  if (!ost->frame_number && !ost->copy_prior_start &&
      (pkt->pts == AV_NOPTS_VALUE ? ist->pts < start : pkt->pts < istStart))
    return;
  if (of->recording_time != INT64_MAX && ist->pts >= of->recording_time + start) {
    FinishOutputStream(ost);
    return;
  }
  // Without -copyts the input's times already start at 0 after its start and -ss.
  if (f->recording_time != INT64_MAX) {
    std::int64_t inputStart = 0;
    if (Fcopy_ts) {
      if (f->ctx->start_time != AV_NOPTS_VALUE) inputStart += f->ctx->start_time;
      if (f->start_time != AV_NOPTS_VALUE) inputStart += f->start_time;
    }
    if (ist->pts >= f->recording_time + inputStart) {
      FinishOutputStream(ost);
      return;
    }
  }

  const AVMediaType type = ost->st->codecpar->codec_type;
  if (type == AVMEDIA_TYPE_AUDIO)
    Faudio_size += pkt->size;
  else if (type == AVMEDIA_TYPE_VIDEO)
    Fvideo_size += pkt->size;
  else if (type == AVMEDIA_TYPE_SUBTITLE)
    Fsubtitle_size += pkt->size;
  // The length copied so far, not the time reached: -shortest ends the output there.
  ost->sync_opts += CopiedLength(ist, pkt, ost->enc_ctx->time_base);

  AVPacket* opkt = FCopyPacket.get();
  if (av::av_packet_ref(opkt, pkt) < 0) FatalError("av_buffer_create() failed");
  opkt->pts = pkt->pts != AV_NOPTS_VALUE ? av::av_rescale_q(pkt->pts, itb, otb) - ostStart
                                         : AV_NOPTS_VALUE;
  opkt->dts = (pkt->dts == AV_NOPTS_VALUE ? av::av_rescale_q(ist->dts, AV_TIME_BASE_Q, otb)
                                          : av::av_rescale_q(pkt->dts, itb, otb)) -
              ostStart;
  const AVCodecParameters* ipar = ist->st->codecpar;
  if (type == AVMEDIA_TYPE_AUDIO && pkt->dts != AV_NOPTS_VALUE && ipar->sample_rate > 0) {
    opkt->dts = opkt->pts = av::av_rescale_delta(itb, pkt->dts, AVRational{1, ipar->sample_rate},
                                                 PacketSamples(ipar, pkt->size),
                                                 &ist->filter_in_rescale_delta_last, otb) -
                            ostStart;
  }
  opkt->duration = av::av_rescale_q(pkt->duration, itb, otb);
  opkt->flags = pkt->flags;
  if (opkt->dts != AV_NOPTS_VALUE) {
    if (ost->last_dts != AV_NOPTS_VALUE && opkt->dts <= ost->last_dts) opkt->dts = ost->last_dts + 1;
    if (opkt->pts == AV_NOPTS_VALUE || opkt->pts < opkt->dts) opkt->pts = opkt->dts;
    ost->last_dts = opkt->dts;
  }
  WritePacket(of, opkt, ost);
  av::av_packet_unref(opkt);
}

}  // namespace kino
