#include "model/output_length.h"

#include <algorithm>

#include "media/support/entry_tables.h"
#include "media/support/ffmpeg_ptr.h"

namespace kino::app {
namespace {

// Smaller files are read whole: a seek could land anywhere for a format without an index.
constexpr std::int64_t kReadWholeBytes = 64 << 20;
// How far before the guessed end a big file is read from.
constexpr std::int64_t kTailSpan = 60 * AV_TIME_BASE;

std::int64_t Microseconds(std::int64_t ts, const AVStream* st) {
  return av::av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q);
}

// A seek to the last minute of a big file; where the format cannot, it is read from where it
// stands.
void SeekNearTheEnd(AVFormatContext* context) {
  if (!context->pb || context->duration == AV_NOPTS_VALUE || context->duration <= kTailSpan ||
      av::avio_size(context->pb) < kReadWholeBytes)
    return;
  const std::int64_t start = context->start_time == AV_NOPTS_VALUE ? 0 : context->start_time;
  const std::int64_t target = start + context->duration - kTailSpan;
  av::avformat_seek_file(context, -1, INT64_MIN, target, target, 0);
}

}  // namespace

bool KnowsItsLength(const AVFormatContext* context) {
  return context->duration != AV_NOPTS_VALUE && context->duration >= 0 &&
         context->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
}

std::int64_t MeasuredLength(AVFormatContext* context) {
  // The start is the container's (the first packets may be skipped by the seek).
  std::int64_t first = context->start_time;
  std::int64_t end = AV_NOPTS_VALUE;
  SeekNearTheEnd(context);
  PacketPtr packet(av::av_packet_alloc());
  if (!packet) return -1;
  while (av::av_read_frame(context, packet.get()) >= 0) {
    const AVStream* st = context->streams[packet->stream_index];
    const std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ts != AV_NOPTS_VALUE) {
      const std::int64_t at = Microseconds(ts, st);
      const std::int64_t until = Microseconds(ts + std::max<std::int64_t>(packet->duration, 0), st);
      first = first == AV_NOPTS_VALUE ? at : std::min(first, at);
      end = end == AV_NOPTS_VALUE ? until : std::max(end, until);
    }
    av::av_packet_unref(packet.get());
  }
  if (first == AV_NOPTS_VALUE || end == AV_NOPTS_VALUE) return -1;
  return std::max<std::int64_t>(0, end - first);
}

}  // namespace kino::app
