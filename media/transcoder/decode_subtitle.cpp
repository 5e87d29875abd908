// Subtitle decoding: the held-back subtitle of -fix_sub_duration, the canvas, and the encoders.
#include <utility>

#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {

// Returns the decoder's negative error, or 0 both when a subtitle was handled and when none came
// out. A null pkt means draining: the decoder still needs a packet, so a fresh empty one is
// allocated and released when `empty` goes out of scope.
int TCustomFFmpeg::DecodeSubtitle(TInputStream* ist, AVPacket* pkt, bool& gotOutput) {
  AVSubtitle subtitle{};
  int got = 0;
  PacketPtr empty;
  if (!pkt) {
    empty.reset(av::av_packet_alloc());
    if (!empty) return AVERROR(ENOMEM);
  }
  const int ret =
      av::avcodec_decode_subtitle2(ist->dec_ctx.get(), &subtitle, &got, pkt ? pkt : empty.get());
  // Slot 1 counts failed decodes and slot 0 counts subtitles produced; a call that produces
  // nothing counts in neither.
  if (ret < 0)
    ++Fdecode_error_stat[1];
  else if (got)
    ++Fdecode_error_stat[0];
  if (ret < 0 || !got) {
    // Only at the end of the stream is the held subtitle sent and the video canvas flushed; an
    // ordinary packet without output just returns.
    if (!pkt) {
      // The subtitle held back for its duration is due now.
      if (ist->fix_sub_duration && ist->prev_sub.got_output) {
        ist->prev_sub.got_output = 0;
        // The held subtitle is moved out and the slot reset before emitting, so the rectangles
        // EmitSubtitle frees are no longer referred to by prev_sub.
        AVSubtitle held = ist->prev_sub.subtitle;
        ist->prev_sub.subtitle = AVSubtitle{};
        EmitSubtitle(ist, &held);
      }
      Sub2VideoFlush(ist);
    }
    return ret < 0 ? ret : 0;
  }
  gotOutput = true;
  // HandleSubtitle may turn gotOutput back to false when this subtitle is only held.
  HandleSubtitle(ist, &subtitle, gotOutput);
  return 0;
}

// With -fix_sub_duration the previous subtitle goes out now, shortened to end where this one
// starts; this one waits.
void TCustomFFmpeg::HandleSubtitle(TInputStream* ist, AVSubtitle* subtitle, bool& gotOutput) {
  if (ist->fix_sub_duration) {
    // Starting at 1 means that with nothing held only the swapped-in flag decides whether anything
    // is emitted.
    std::int64_t end = 1;
    TISprev_sub& prev = ist->prev_sub;
    if (prev.got_output) {
      // Gap between the two start times, from microseconds to milliseconds: a held subtitle at
      // 1,000,000 and a new one at 3,500,000 give 2500, so a held duration of 4000 ms is cut to
      // 2500.
      end = av::av_rescale(subtitle->pts - prev.subtitle.pts, 1000, AV_TIME_BASE);
      if (end < prev.subtitle.end_display_time) {
        av::av_log(ist->dec_ctx.get(), AV_LOG_DEBUG, "Subtitle duration reduced from %d to %d\n",
                   static_cast<int>(prev.subtitle.end_display_time), static_cast<int>(end));
        prev.subtitle.end_display_time = static_cast<std::uint32_t>(end);
      }
    }
    // After both swaps the new subtitle and a set flag sit in prev_sub, while *subtitle and got
    // hold what was held before. On the first subtitle got is 0, and only the empty struct swapped
    // out is freed.
    int got = 1;
    std::swap(prev.got_output, got);
    std::swap(*subtitle, prev.subtitle);
    gotOutput = got != 0;
    // A new subtitle that starts at or before the held one drops the held one.
    if (end <= 0 || !got) {
      av::avsubtitle_free(subtitle);
      return;
    }
  }
  EmitSubtitle(ist, subtitle);
}

void TCustomFFmpeg::EmitSubtitle(TInputStream* ist, AVSubtitle* subtitle) {
  // The canvas is updated before the empty-rectangle test, so it sees subtitles that no encoder
  // gets.
  if (ist->sub2video.frame) Sub2VideoUpdate(ist, subtitle);
  if (subtitle->num_rects) {
    const int index = InputFileOf(ist)->ist_index + ist->st->index;
    for (const auto& ost : Foutput_streams) {
      if (ost->source_index != index || !ost->encoding_needed || ost->finished ||
          ost->st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
        continue;
      TOutputFile* of = OutputFileOf(ost.get());
      if (of->start_time != AV_NOPTS_VALUE && ist->pts < of->start_time) continue;
      EncodeSubtitle(of, ost.get(), subtitle);
    }
  }
  // The subtitle is freed on every path, so callers must not use it afterwards.
  av::avsubtitle_free(subtitle);
}

}  // namespace kino
