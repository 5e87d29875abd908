/*
 * Builds a new, unopened encoder context for codec that carries a copy of another context's
 * settings. AVOptions are copied first, then the listed plain fields by value, then the channel
 * layout. Matrices, rate-control overrides and the subtitle header are duplicated so the copy owns
 * its own buffers. Any failed allocation returns null and the partly built context is dropped
 * along with dst.
 */
#include "media/transcoder/encoder_settings.h"

#include <cstring>

#include "media/support/entry_tables.h"

namespace kino {
namespace {

// A null source counts as success and leaves dst unchanged. Otherwise dst gets a fresh copy of
// bytes, and the result is false only when allocation fails.
template <typename T>
bool Duplicate(T*& dst, const T* src, size_t bytes) {
  if (!src) return true;
  dst = static_cast<T*>(av::av_memdup(src, bytes));
  return dst != nullptr;
}

// Only fields stored by value are copied; pointer fields are handled by the caller.
void CopyPlainFields(AVCodecContext* d, const AVCodecContext* s) {
  d->codec_type = s->codec_type;
  d->codec_id = s->codec_id;
  d->codec_tag = s->codec_tag;
  d->time_base = s->time_base;
  d->framerate = s->framerate;
  d->ticks_per_frame = s->ticks_per_frame;
  d->width = s->width;
  d->height = s->height;
  d->pix_fmt = s->pix_fmt;
  d->sample_aspect_ratio = s->sample_aspect_ratio;
  d->field_order = s->field_order;
  d->color_range = s->color_range;
  d->color_primaries = s->color_primaries;
  d->color_trc = s->color_trc;
  d->colorspace = s->colorspace;
  d->chroma_sample_location = s->chroma_sample_location;
  d->bits_per_raw_sample = s->bits_per_raw_sample;
  d->sample_fmt = s->sample_fmt;
  d->sample_rate = s->sample_rate;
  d->flags = s->flags;
  d->flags2 = s->flags2;
  d->global_quality = s->global_quality;
  d->gop_size = s->gop_size;
  d->max_b_frames = s->max_b_frames;
  d->bit_rate = s->bit_rate;
  d->rc_max_rate = s->rc_max_rate;
  d->rc_min_rate = s->rc_min_rate;
  d->rc_buffer_size = s->rc_buffer_size;
  d->intra_dc_precision = s->intra_dc_precision;
  d->strict_std_compliance = s->strict_std_compliance;
}

}  // namespace

CodecContextPtr CloneEncoderSettings(const AVCodecContext* src, const AVCodec* codec) {
  CodecContextPtr dst(av::avcodec_alloc_context3(codec));
  if (!dst || av::av_opt_copy(dst.get(), src) < 0) return nullptr;
  AVCodecContext* d = dst.get();
  CopyPlainFields(d, src);
  if (av::av_channel_layout_copy(&d->ch_layout, &src->ch_layout) < 0) return nullptr;
  // Each quantisation matrix holds 64 entries, one 8×8 block.
  constexpr size_t kMatrixBytes = 64 * sizeof(std::uint16_t);
  if (!Duplicate(d->intra_matrix, src->intra_matrix, kMatrixBytes) ||
      !Duplicate(d->inter_matrix, src->inter_matrix, kMatrixBytes))
    return nullptr;
  // An array with a count of zero or less is skipped. The count is set only after the copy
  // succeeds.
  if (src->rc_override && src->rc_override_count > 0) {
    if (!Duplicate(d->rc_override, src->rc_override,
                   sizeof(RcOverride) * static_cast<size_t>(src->rc_override_count)))
      return nullptr;
    d->rc_override_count = src->rc_override_count;
  }
  if (src->subtitle_header && src->subtitle_header_size > 0) {
    // The header buffer is zeroed and one byte longer, so the copy ends with a NUL that the stored
    // size does not include.
    d->subtitle_header =
        static_cast<std::uint8_t*>(av::av_mallocz(static_cast<size_t>(src->subtitle_header_size) + 1));
    if (!d->subtitle_header) return nullptr;
    std::memcpy(d->subtitle_header, src->subtitle_header,
                static_cast<size_t>(src->subtitle_header_size));
    d->subtitle_header_size = src->subtitle_header_size;
  }
  return dst;
}

}  // namespace kino
