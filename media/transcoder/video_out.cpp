// Video output: how many times a filtered picture is emitted against the output time line
// (duplication and dropping by the sync method), forced key frames, field order, hooks, and
// the encoder's packets.
#include <cmath>

#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {
namespace {

constexpr int kSyncPassthrough = 0;
constexpr int kSyncCfr = 1;
constexpr int kSyncVfr = 2;
constexpr int kSyncVscfr = 254;  // constant rate without duplicating up to the first picture
constexpr int kSyncDrop = 255;

}  // namespace

int TCustomFFmpeg::RequestedSyncMethod(const TOutputStream* ost) const {
  return ost->vsync_method != -1 ? ost->vsync_method : Fvideo_sync_method;
}

int TCustomFFmpeg::VideoSyncMethod(TOutputFile* of, TOutputStream* ost) {
  int method = RequestedSyncMethod(ost);
  if (method != -1) return method;
  const int flags = of->ctx->oformat->flags;
  if (flags & AVFMT_VARIABLE_FPS)
    method = (flags & AVFMT_NOTIMESTAMPS) ? kSyncPassthrough : kSyncVfr;
  else
    method = kSyncCfr;
  const TInputStream* ist = SourceStream(ost);
  if (method == kSyncCfr && ist) {
    const TInputFile* f = InputFileOf(ist);
    if (f->ctx->nb_streams == 1 && f->input_ts_offset == 0) method = kSyncVscfr;
  }
  if (method == kSyncCfr && Fcopy_ts) method = kSyncVscfr;
  return method;
}

void TCustomFFmpeg::do_video_out(TOutputFile* of, TOutputStream* ost, AVFrame* picture) {
  AVCodecContext* enc = ost->enc_ctx.get();
  const TInputStream* ist = SourceStream(ost);
  double duration = 0;
  if (ist && ist->st->start_time != AV_NOPTS_VALUE && ist->saw_first_ts && ost->frame_rate.num)
    duration = 1 / (av_q2d(ost->frame_rate) * av_q2d(enc->time_base));
  const int method = VideoSyncMethod(of, ost);
  if (method == kSyncPassthrough && ost->sync_ist) {
    const double seconds =
        static_cast<double>(ost->sync_ist->pts - OutputStartTime(of)) / AV_TIME_BASE;
    picture->pts = std::llrint(seconds / av_q2d(enc->time_base));
  }
  const double syncIpts = static_cast<double>(picture->pts);
  double delta = syncIpts - static_cast<double>(ost->sync_opts) + duration;
  std::int64_t frames = 1;
  switch (method) {
    case kSyncPassthrough:
    case kSyncDrop: ost->sync_opts = std::llrint(syncIpts); break;
    case kSyncVscfr:
    case kSyncCfr:
      if (method == kSyncVscfr && ost->frame_number == 0 && delta - duration >= 0.5) {
        GlobalLogger()->LogFmt(this, llDebug, "Not duplicating %d initial frames",
                               static_cast<int>(std::lrint(delta - duration)));
        delta = duration;
        ost->sync_opts = std::llrint(syncIpts);
      }
      if (delta < -1.1)
        frames = 0;
      else if (delta > 1.1)
        frames = std::llrint(delta);
      break;
    case kSyncVfr:
      if (delta <= -0.6)
        frames = 0;
      else if (delta > 0.6)
        ost->sync_opts = std::llrint(syncIpts);
      break;
    default: throw EAssertionFailed("Never occur");
  }
  frames = std::min(frames, ost->max_frames - ost->frame_number);
  if (frames <= 0) {
    ++Fnb_frames_drop;
    FShowDupOrDrop = true;
    GlobalLogger()->Log(this, llVerbose, "*** drop!");
    return;
  }
  if (frames > 1) {
    if (static_cast<double>(frames) > Fdts_error_threshold * 30) {
      GlobalLogger()->LogFmt(this, llError, "%lld frame duplication too large, skipping",
                             static_cast<long long>(frames - 1));
      ++Fnb_frames_drop;
      return;
    }
    Fnb_frames_dup += static_cast<int>(frames - 1);
    FShowDupOrDrop = true;
    GlobalLogger()->LogFmt(this, llVerbose, "*** %d dup!", static_cast<int>(frames - 1));
  }
  for (std::int64_t i = 0; i < frames; ++i) {
    if (FBroken && i > 10) {
      GlobalLogger()->Log(this, llInfo, "break in do_video_out()");
      break;
    }
    picture->pts = ost->sync_opts;
    if (!WithinRecordingTime(ost)) return;
    EncodeVideoPicture(of, ost, picture);
    ++ost->sync_opts;
    ++ost->frame_number;
  }
}

// Field order, quality and picture type of the picture as the encoder is to take it.
void TCustomFFmpeg::PrepareVideoPicture(TOutputStream* ost, AVFrame* picture) {
  AVCodecContext* enc = ost->enc_ctx.get();
  if ((enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) &&
      ost->top_field_first >= 0)
    picture->top_field_first = ost->top_field_first;
  if (picture->interlaced_frame) {
    if (enc->codec_id == AV_CODEC_ID_MJPEG)
      enc->field_order = picture->top_field_first ? AV_FIELD_TT : AV_FIELD_BB;
    else
      enc->field_order = picture->top_field_first ? AV_FIELD_TB : AV_FIELD_BT;
  } else {
    enc->field_order = AV_FIELD_PROGRESSIVE;
  }
  picture->quality = enc->global_quality;
  picture->pict_type = AV_PICTURE_TYPE_NONE;
  if (ForceKeyFrame(ost, picture)) {
    picture->pict_type = AV_PICTURE_TYPE_I;
    GlobalLogger()->LogFmt(this, llDebug, "Forced keyframe at time %f",
                           picture->pts * av_q2d(enc->time_base));
  }
}

void TCustomFFmpeg::EncodeVideoPicture(TOutputFile* of, TOutputStream* ost, AVFrame* picture) {
  PrepareVideoPicture(ost, picture);
  const std::int64_t ptsUs =
      av::av_rescale_q(picture->pts, ost->enc_ctx->time_base, AV_TIME_BASE_Q);
  OutputVideoHooks(ost, picture, ost->frame_number + 1, ptsUs);
  const int ret = av::avcodec_send_frame(ost->enc_ctx.get(), picture);
  if (ret < 0) EncodingFailed("Video encoding failed", ret);
  ReceiveAndWrite(of, ost, false);
}

void TCustomFFmpeg::EncodingFailed(const char* message, int /*code*/) { FatalError(message); }

}  // namespace kino
