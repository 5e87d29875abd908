/*
 * Thin wrappers over the library: timestamp and error text, stream position, frame-rate guesses,
 * freeing the private records of unopened codecs and muxers, and a byte compare. The string
 * helpers format into stack buffers sized by the library's limits.
 */
#include "media/support/av_helpers.h"

#include <cmath>
#include <cstring>

#include "media/support/entry_tables.h"
#include "media/support/errors.h"

namespace kino {

std::string TsToStr(std::int64_t ts) {
  char text[AV_TS_MAX_STRING_SIZE];
  return av_ts_make_string(text, ts);
}

std::string TsToTimeStr(std::int64_t ts, AVRational timeBase) {
  char text[AV_TS_MAX_STRING_SIZE];
  return av_ts_make_time_string(text, ts, &timeBase);
}

std::string AVErrorString(int errnum) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  // av_strerror is an entry that may be absent; without it, or when it fails, a generic message
  // with the number is used.
  if (!av::av_strerror || av::av_strerror(errnum, text, sizeof text) < 0)
    std::snprintf(text, sizeof text, "Error number %d occurred", errnum);
  return text;
}

std::int64_t AvioTell(AVIOContext* pb) { return av::avio_seek(pb, 0, SEEK_CUR); }

AVRational GuessStreamFrameRate(const AVStream* st, const AVCodecContext* dec) {
  const AVRational r = st->r_frame_rate;
  if (!dec || dec->ticks_per_frame <= 1) return r;
  // c is the codec's frame rate, e.g. r 60000/1001 with time base 1001/60000 and 2 ticks gives c
  // 30000/1001; c is kept only if below 0.7 of r and the average rate differs from r by over 10%,
  // so an average of 30000/1001 (ratio 0.5) picks c.
  AVRational c{dec->time_base.den, dec->time_base.num * dec->ticks_per_frame};
  if (c.num <= 0 || c.den <= 0 || r.num == 0 || r.den == 0) return r;
  if (av_q2d(c) >= 0.7 * av_q2d(r)) return r;
  AVRational ratio{};
  av::av_reduce(&ratio.num, &ratio.den,
                static_cast<std::int64_t>(st->avg_frame_rate.num) * r.den,
                static_cast<std::int64_t>(st->avg_frame_rate.den) * r.num, 2147483647);
  return std::fabs(1.0 - (ratio.den ? av_q2d(ratio) : 0.0)) > 0.1 ? c : r;
}

AVRational BufferSinkFrameRate(const AVFilterContext* sink) {
  Check(sink && sink->filter && std::strcmp(sink->filter->name, "buffersink") == 0);
  return av::av_buffersink_get_frame_rate(sink);
}

namespace {

void FreePrivateRecord(void** record, bool hasOptions) {
  // A record with a class may own option values, so they are freed first; av_freep also nulls the
  // pointer.
  if (hasOptions) av::av_opt_free(*record);
  av::av_freep(record);
}

}  // namespace

void DropCodecPrivateData(AVCodecContext* ctx) {
  if (!ctx || !ctx->priv_data || av::avcodec_is_open(ctx)) return;
  FreePrivateRecord(&ctx->priv_data, ctx->codec && ctx->codec->priv_class);
}

void DropMuxerPrivateData(AVFormatContext* oc) {
  if (!oc || !oc->priv_data) return;
  FreePrivateRecord(&oc->priv_data, oc->oformat && oc->oformat->priv_class);
}

int CompareBytes(const void* a, const void* b, size_t length) {
  Check(a && b && length != 0);
  const int result = std::memcmp(a, b, length);
  return result > 0 ? 1 : result < 0 ? -1 : 0;
}

}  // namespace kino
