// Helpers kept beside the entry tables, used by the engine and the option processing.
#pragma once

#include <cstdint>
#include <string>

#include "media/support/ffmpeg.h"

namespace kino {

// "NOPTS" for the no-time-stamp value, else the integer.
std::string TsToStr(std::int64_t ts);
// "NOPTS", else "%.6g" of the value in seconds.
std::string TsToTimeStr(std::int64_t ts, AVRational timeBase);
// The library's text for an error code (av_strerror).
std::string AVErrorString(int errnum);
// The current position of an I/O context.
std::int64_t AvioTell(AVIOContext* pb);
// The stream's frame rate, corrected by the codec's ticks per frame where the real base rate is
// a field rate. dec may be null.
AVRational GuessStreamFrameRate(const AVStream* st, const AVCodecContext* dec);
// The frame rate of a buffer sink's input; the filter must be a "buffersink".
AVRational BufferSinkFrameRate(const AVFilterContext* sink);
// Frees the codec's private record of a context not opened yet: opening makes it again with the
// codec's defaults (and the options handed to it), so a context waiting to be opened holds only
// the common settings.
void DropCodecPrivateData(AVCodecContext* ctx);
// The same for a muxer whose header is not written yet; RemakeMuxerPrivateData (options) makes it
// again before the header.
void DropMuxerPrivateData(AVFormatContext* oc);
// 1, -1 or 0 at the first difference of two blocks (neither absent, length not 0).
int CompareBytes(const void* a, const void* b, size_t length);

}  // namespace kino
