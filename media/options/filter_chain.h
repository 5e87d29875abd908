// Building blocks of the filtergraphs: numbers and channel layouts written the way filter
// arguments read them, the names of filter links, and filters appended after the last one of a
// chain (trims included).
#pragma once

#include <cstdint>
#include <string>

#include "media/support/ffmpeg.h"

namespace kino {

// "%f" of a value with a decimal point whatever the locale (the library reads arguments in C).
std::string FixedText(double value);
// A channel layout as the filters take it: "0x%llx" of the mask for a layout in native order,
// else the library's description ("9 channels"), which its parsers also read.
std::string ChannelLayoutText(const AVChannelLayout& layout);
// The filter's name, followed by ":" and the pad's name when the filter has more than one pad
// on that side.
std::string DescribeFilterLink(const AVFilterContext* ctx, int pad, bool input);
AVMediaType OutputPadType(const AVFilterContext* ctx, int pad);
AVMediaType InputPadType(const AVFilterContext* ctx, int pad);

// Where a chain being built ends: the next filter takes this filter's output pad.
struct TFilterChainEnd {
  AVFilterContext* filter = nullptr;
  int pad = 0;
};

// Creates a filter of that type in the graph, links it after end and moves end to it.
// 0 or a library code.
int AppendFilter(AVFilterGraph* graph, TFilterChainEnd& end, const char* filterName,
                 const std::string& instanceName, const std::string& args);
// Limits the chain to [start, start + duration) (microseconds) with "trim", or "atrim" after an
// audio pad. Nothing when the duration is unlimited (INT64_MAX) and there is no start
// (AV_NOPTS_VALUE).
int InsertTrim(AVFilterGraph* graph, TFilterChainEnd& end, std::int64_t duration,
               std::int64_t start, const std::string& instanceName);

}  // namespace kino
