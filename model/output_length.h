// The length of a media file measured from its packets, for containers that do not store it
// (raw audio streams: the libraries only guess it from the bit rate).
#pragma once

#include <cstdint>

struct AVFormatContext;

namespace kino::app {

// Whether the container's own length is one to trust.
bool KnowsItsLength(const AVFormatContext* context);
// From the first packet's time to the end of the last packet, in microseconds; -1 when no
// packet has a time. Reads the file to its end (from near the end for big files whose
// format can seek); the context is left at its end.
std::int64_t MeasuredLength(AVFormatContext* context);

}  // namespace kino::app
