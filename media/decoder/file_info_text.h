// The readable description of an open input: name, format, size, tags, duration, chapters,
// programs and one line per stream. Built from the format context alone; every line ends with
// CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/support/ffmpeg.h"

namespace kino {

std::string FileInfoText(const AVFormatContext* ic);

// The pieces, for the decoder's stream information and for tests.
// Lines of a metadata block ("Metadata:" and one line per tag but "language"), without line ends.
std::vector<std::string> MetadataLines(const AVDictionary* dict, const std::string& indent);
// "%d.%.6d" of a time given in the time base.
std::string StartText(std::int64_t value, AVRational timeBase);
// ", 29.97 fps", ", 25 tbr", ", 90k tbn" (empty when a term is 0).
std::string RateText(AVRational rate, const char* suffix);
// width x sar.num : height x sar.den, reduced.
AVRational DisplayAspect(int width, int height, AVRational sar);
// The size of the input: 0 for formats without a file, else the I/O size, else the size on disk.
std::int64_t InputFileSize(const AVFormatContext* ic);

}  // namespace kino
