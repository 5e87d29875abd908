/*
 * Turns values into the text that filter arguments expect, and grows filter chains one filter at a
 * time. Each chain builder holds a TFilterChainEnd. AppendFilter and InsertTrim each create a
 * filter in the graph, link the end's output pad to the new filter's first input pad, then move
 * the end to the new filter's pad 0. Calls must therefore come in the order the filters should
 * run. Both return 0 or a negative library code, and on failure the end stays where it was.
 */
#include "media/options/filter_chain.h"

#include <charconv>

#include "media/options/format_text.h"
#include "media/support/entry_tables.h"

namespace kino {

std::string FixedText(double value) {
  char text[64];
  // Fixed notation with six decimals, so 0.1 gives "0.100000". A value whose digits do not fit in
  // 64 characters, such as 1e60, falls back to "0.000000".
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0.000000");
}

std::string ChannelLayoutText(const AVChannelLayout& layout) {
  if (layout.order == AV_CHANNEL_ORDER_NATIVE)
    return FormatText("0x%llx", static_cast<unsigned long long>(layout.u.mask));
  char text[128] = {};
  // A layout the library cannot describe yields an empty string rather than partial text.
  if (av::av_channel_layout_describe(&layout, text, sizeof text) < 0) return std::string();
  return text;
}

std::string DescribeFilterLink(const AVFilterContext* ctx, int pad, bool input) {
  const AVFilterPad* pads = input ? ctx->input_pads : ctx->output_pads;
  const unsigned count = input ? ctx->nb_inputs : ctx->nb_outputs;
  std::string name = ctx->filter->name;
  // With one pad on that side only the filter's name shows, so "scale" stays "scale". With several
  // pads the pad's name is appended after a colon.
  if (count > 1) name += std::string(":") + av::avfilter_pad_get_name(pads, pad);
  return name;
}

AVMediaType OutputPadType(const AVFilterContext* ctx, int pad) {
  return av::avfilter_pad_get_type(ctx->output_pads, pad);
}

AVMediaType InputPadType(const AVFilterContext* ctx, int pad) {
  return av::avfilter_pad_get_type(ctx->input_pads, pad);
}

int AppendFilter(AVFilterGraph* graph, TFilterChainEnd& end, const char* filterName,
                 const std::string& instanceName, const std::string& args) {
  const AVFilter* filter = av::avfilter_get_by_name(filterName);
  if (!filter) return AVERROR_FILTER_NOT_FOUND;
  AVFilterContext* ctx = nullptr;
  // The filter is created already initialised from args. If the link below fails, the new filter
  // is left in the graph and end is not moved.
  int ret = av::avfilter_graph_create_filter(&ctx, filter, instanceName.c_str(), args.c_str(),
                                             nullptr, graph);
  if (ret < 0) return ret;
  ret = av::avfilter_link(end.filter, static_cast<unsigned>(end.pad), ctx, 0);
  if (ret < 0) return ret;
  end = TFilterChainEnd{ctx, 0};
  return 0;
}

int InsertTrim(AVFilterGraph* graph, TFilterChainEnd& end, std::int64_t duration,
               std::int64_t start, const std::string& instanceName) {
  // Both values at their unset markers mean there is nothing to limit, so no filter is added and
  // end is untouched.
  if (duration == INT64_MAX && start == AV_NOPTS_VALUE) return 0;
  const char* name = OutputPadType(end.filter, end.pad) == AVMEDIA_TYPE_AUDIO ? "atrim" : "trim";
  const AVFilter* trim = av::avfilter_get_by_name(name);
  if (!trim) {
    av::av_log(nullptr, AV_LOG_ERROR, "%s filter not present, cannot limit recording time.\n",
               name);
    return AVERROR_FILTER_NOT_FOUND;
  }
  // Allocated without initialising it, so the integer options can be set before avfilter_init_str
  // runs.
  AVFilterContext* ctx = av::avfilter_graph_alloc_filter(graph, trim, instanceName.c_str());
  if (!ctx) return AVERROR(ENOMEM);
  int ret = 0;
  // Only the limits that are set are passed; the trim keeps its own default for the other one.
  if (duration != INT64_MAX)
    ret = av::av_opt_set_int(ctx, "durationi", duration, AV_OPT_SEARCH_CHILDREN);
  if (ret >= 0 && start != AV_NOPTS_VALUE)
    ret = av::av_opt_set_int(ctx, "starti", start, AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) {
    av::av_log(ctx, AV_LOG_ERROR, "Error configuring the %s filter\n", name);
    return ret;
  }
  ret = av::avfilter_init_str(ctx, nullptr);
  if (ret < 0) return ret;
  ret = av::avfilter_link(end.filter, static_cast<unsigned>(end.pad), ctx, 0);
  if (ret < 0) return ret;
  end = TFilterChainEnd{ctx, 0};
  return 0;
}

}  // namespace kino
