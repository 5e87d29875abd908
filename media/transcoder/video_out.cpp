// Video output: which picture each slot of the output time line shows (duplication and dropping
// by the sync method, frame_choice.h), forced key frames, field order, hooks, and the encoder's
// packets.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"
#include "media/transcoder/frame_choice.h"

namespace kino {

int TCustomFFmpeg::RequestedSyncMethod(const TOutputStream* ost) const {
  return ost->vsync_method != -1 ? ost->vsync_method : Fvideo_sync_method;
}

int TCustomFFmpeg::VideoSyncMethod(TOutputFile* of, TOutputStream* ost) {
  int method = RequestedSyncMethod(ost);
  if (method != -1) return method;
  const AVOutputFormat* format = of->ctx->oformat;
  const int flags = format->flags;
  // AVI marks the slots it skips, so it keeps a variable rate without stamps of its own.
  if (std::strcmp(format->name, "avi") == 0)
    method = kSyncVfr;
  else if (flags & AVFMT_VARIABLE_FPS)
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

// How long a picture lasts in encoder ticks: the filter output's frame period, at most the
// output's; without filters of the user's own, the length the picture's packet had.
double TCustomFFmpeg::PictureTicks(const TOutputStream* ost, const AVFrame* picture) const {
  const AVCodecContext* enc = ost->enc_ctx.get();
  const double tick = av_q2d(enc->time_base);
  double ticks = 0;
  const AVRational rate = av::av_buffersink_get_frame_rate(ost->filter->filter);
  if (rate.num > 0 && rate.den > 0) ticks = 1 / (av_q2d(rate) * tick);
  const TInputStream* ist = SourceStream(ost);
  if (ist && ist->st->start_time != AV_NOPTS_VALUE && ist->saw_first_ts && ost->frame_rate.num)
    ticks = std::min(ticks, 1 / (av_q2d(ost->frame_rate) * tick));
  if (ist && !ost->user_filters && !HasComplexFiltergraph()) {
    const double own =
        std::rint(static_cast<double>(picture->pkt_duration) * av_q2d(ist->st->time_base) / tick);
    if (own > 0) ticks = own;
  }
  return ticks;
}

bool TCustomFFmpeg::HasComplexFiltergraph() const {
  for (const auto& fg : Ffiltergraphs)
    if (!fg->graph_desc.empty()) return true;
  return false;
}

// A new picture (or, without one, the end of the stream) against the output time line: slots
// before its time repeat the picture shown so far, the rest show it; it is then held for the
// next gap.
void TCustomFFmpeg::do_video_out(TOutputFile* of, TOutputStream* ost, AVFrame* picture,
                                 double time) {
  TSlotChoice choice;
  if (picture) {
    choice = ChooseSlots(VideoSyncMethod(of, ost), time, ost->sync_opts, PictureTicks(ost, picture),
                         ost->frame_number == 0);
    if (choice.skippedInitial)
      GlobalLogger()->LogFmt(this, llDebug, "Not duplicating %d initial frames",
                             static_cast<int>(choice.skippedInitial));
    ost->sync_opts = choice.syncOpts;
  } else {
    choice.slots = choice.heldSlots = EndSlots(ost->recent_held_slots);
  }
  choice.slots = std::max<std::int64_t>(
      0, std::min<std::int64_t>(choice.slots, ost->max_frames - ost->frame_number));
  choice.heldSlots = std::min(choice.heldSlots, choice.slots);
  auto& recent = ost->recent_held_slots;
  std::rotate(recent.rbegin(), recent.rbegin() + 1, recent.rend());
  recent[0] = choice.heldSlots;
  if (!CountDupsAndDrops(ost, choice, picture)) return;
  const bool newShown = EmitSlots(of, ost, choice, picture);
  if (picture) {
    av::av_frame_unref(ost->held_frame.get());
    av::av_frame_move_ref(ost->held_frame.get(), picture);
    ost->held_shown = newShown;
  } else {
    av::av_frame_unref(ost->held_frame.get());
  }
}

// A drop is a picture that leaves without being shown; a dup is every slot beyond a picture's
// first. False when the new picture is refused as a duplication too large.
bool TCustomFFmpeg::CountDupsAndDrops(TOutputStream* ost, const TSlotChoice& choice,
                                      const AVFrame* picture) {
  const bool held = ost->held_frame && ost->held_frame->buf[0];
  const bool heldUnshown = held && !ost->held_shown;
  const bool newShown = picture && (choice.slots > choice.heldSlots || (!held && choice.slots > 0));
  const std::int64_t firstShowings = (heldUnshown && choice.heldSlots > 0 ? 1 : 0) + newShown;
  const std::int64_t dups = choice.slots - firstShowings;
  if (dups > 0 && static_cast<double>(choice.slots) > Fdts_error_threshold * 30) {
    GlobalLogger()->LogFmt(this, llError, "%lld frame duplication too large, skipping",
                           static_cast<long long>(dups));
    ++Fnb_frames_drop;
    return false;
  }
  if (heldUnshown && choice.heldSlots == 0) {
    ++Fnb_frames_drop;
    FShowDupOrDrop = true;
    GlobalLogger()->Log(this, llVerbose, "*** drop!");
  }
  if (dups > 0) {
    Fnb_frames_dup += static_cast<int>(dups);
    FShowDupOrDrop = true;
    GlobalLogger()->LogFmt(this, llVerbose, "*** %d dup!", static_cast<int>(dups));
  }
  return true;
}

// Encodes the chosen slots; true when the new picture was among them.
bool TCustomFFmpeg::EmitSlots(TOutputFile* of, TOutputStream* ost, const TSlotChoice& choice,
                              AVFrame* picture) {
  if (!ost->held_frame) ost->held_frame.reset(av::av_frame_alloc());
  if (!ost->emitted_frame) ost->emitted_frame.reset(av::av_frame_alloc());
  if (!ost->held_frame || !ost->emitted_frame) FatalError("Video encoding failed");
  AVFrame* held = ost->held_frame->buf[0] ? ost->held_frame.get() : nullptr;
  AVFrame* out = ost->emitted_frame.get();
  bool newShown = false;
  for (std::int64_t i = 0; i < choice.slots; ++i) {
    if (FBroken && i > 10) {
      GlobalLogger()->Log(this, llInfo, "break in do_video_out()");
      break;
    }
    AVFrame* source = i < choice.heldSlots && held ? held : picture;
    if (!source) break;
    if (!WithinRecordingTime(ost)) break;
    if (av::av_frame_ref(out, source) < 0) FatalError("Video encoding failed");
    out->pts = ost->sync_opts;
    EncodeVideoPicture(of, ost, out);
    av::av_frame_unref(out);
    if (source == held)
      ost->held_shown = true;
    else
      newShown = true;
    ++ost->sync_opts;
    ++ost->frame_number;
  }
  return newShown;
}

// The end of the filtered pictures: the held one gets the slots recent gaps gave it.
void TCustomFFmpeg::EndVideoOutput(TOutputFile* of, TOutputStream* ost) {
  if (ost->video_ended || ost->encoder_flushed) return;
  ost->video_ended = 1;
  do_video_out(of, ost, nullptr, 0);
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
