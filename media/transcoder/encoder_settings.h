// A copy of an encoder context's settings in a fresh, unopened context (5.1 cannot open a
// context a second time): its options, and the fields that are not options (size, formats,
// time base, layouts, matrices, rate-control overrides, subtitle header). The statistics input is the
// caller's to give (it owns that buffer).
#pragma once

#include "media/support/ffmpeg_ptr.h"

namespace kino {

// Null when memory runs out.
CodecContextPtr CloneEncoderSettings(const AVCodecContext* src, const AVCodec* codec);

}  // namespace kino
