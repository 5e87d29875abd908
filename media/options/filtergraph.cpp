// Filtergraphs: simple graphs (one input stream, one output stream, the stream's filter text)
// and complex graphs (-filter_complex): building and rebuilding, binding complex graph inputs to
// input streams, and turning complex graph outputs into output streams.
#include <climits>
#include <cstdlib>
#include <new>

#include "media/options/ffmpeg_opt.h"
#include "media/options/filter_chain.h"
#include "media/options/scaler_flags.h"
#include "media/support/entry_tables.h"
#include "media/support/errors.h"

namespace kino {
namespace {

// The open ends of a parsed description, one owner each.
std::vector<FilterInOutPtr> SplitInOut(AVFilterInOut* list) {
  // Each node is cut from its successor before it is wrapped, so every element of the result holds
  // a single node and not the rest of the chain. A null list gives an empty vector.
  std::vector<FilterInOutPtr> items;
  while (list) {
    AVFilterInOut* next = list->next;
    list->next = nullptr;
    items.emplace_back(list);
    list = next;
  }
  return items;
}

// "key=value:key=value" of a dictionary.
std::string OptionListText(const AVDictionary* dict) {
  std::string text;
  const AVDictionaryEntry* e = nullptr;
  // With AV_DICT_IGNORE_SUFFIX and the previous entry passed back, each call returns the next
  // entry, so the loop walks the dictionary in order. For example, {a=1, b=2} gives "a=1:b=2", and
  // an empty dictionary gives an empty string.
  while ((e = av::av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX))) {
    if (!text.empty()) text += ':';
    text += std::string(e->key) + "=" + e->value;
  }
  return text;
}

// The scaler flags of auto-inserted scalers, the resampler options and the thread count of a
// simple graph come from its output stream.
int ApplySimpleGraphOptions(AVFilterGraph* graph, const TOutputStream& ost) {
  char flags[32];
  // The buffer holds "flags=0x" plus the hex digits of a 32-bit value. For example, sws_flags 4
  // gives "flags=0x4".
  std::snprintf(flags, sizeof flags, "flags=0x%X", static_cast<unsigned>(ost.sws_flags));
  graph->scale_sws_opts = av::av_strdup(flags);
  // A failed av_strdup is reported as ENOMEM before any other option is set.
  if (!graph->scale_sws_opts) return AVERROR(ENOMEM);
  const std::string swr = OptionListText(ost.swr_opts.get());
  // When there are no resampler options, the graph's aresample_swr_opts is left as it was.
  if (!swr.empty()) {
    const int ret = av::av_opt_set(graph, "aresample_swr_opts", swr.c_str(), 0);
    if (ret < 0) return ret;
  }
  // The encoder's thread count is only a hint for the graph: a value the graph does not take
  // ("auto") leaves its default.
  if (const AVDictionaryEntry* e = av::av_dict_get(ost.opts.get(), "threads", nullptr, 0))
    av::av_opt_set(graph, "threads", e->value, 0);
  return 0;
}

// Logs the description and returns EINVAL, so callers can return the result directly.
int SimpleGraphShapeError(const std::string& desc) {
  av::av_log(nullptr, AV_LOG_ERROR,
             "Simple filtergraph \"%s\" does not have exactly one input and output.\n",
             desc.c_str());
  return AVERROR(EINVAL);
}

// Keeps a strtoll result within int, so a huge file index becomes INT_MAX and fails the range
// check instead of wrapping. For example, 5000000000 becomes INT_MAX.
int ClampedInt(long long value) {
  return static_cast<int>(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
}

}  // namespace

TFilterGraph* TCustomFFmpegOpt::InitSimpleFiltergraph(TInputStream* ist, TOutputStream* ost) {
  Check(ist && ost);
  try {
    // Both vectors are reserved up front, so the push_backs into them cannot fail for lack of room
    // after ist and ost already point at the new filters.
    Ffiltergraphs.reserve(Ffiltergraphs.size() + 1);
    ist->filters.reserve(ist->filters.size() + 1);
    auto fg = std::make_unique<TFilterGraph>();
    // The index is the position the graph takes in Ffiltergraphs.
    fg->index = static_cast<int>(Ffiltergraphs.size());
    auto input = std::make_unique<TInputFilter>();
    auto output = std::make_unique<TOutputFilter>();
    input->ist = ist;
    input->graph = fg.get();
    output->ost = ost;
    output->graph = fg.get();
    // The streams and the graph point at each other through raw pointers; the filters themselves
    // are owned by fg's vectors.
    ost->filter = output.get();
    ist->filters.push_back(input.get());
    fg->inputs.push_back(std::move(input));
    fg->outputs.push_back(std::move(output));
    Ffiltergraphs.push_back(std::move(fg));
  } catch (const std::bad_alloc&) {
    FatalError("av_mallocz() failed");
  }
  // The new graph is the last element, because it was just appended.
  return Ffiltergraphs.back().get();
}

int TCustomFFmpegOpt::ConfigureComplexFiltergraphs() {
  // Only graphs that have no AVFilterGraph yet are built. The first failure stops the loop and is
  // returned.
  for (const auto& fg : Ffiltergraphs) {
    if (fg->graph) continue;
    const int ret = ConfigureFiltergraph(fg.get());
    if (ret < 0) return ret;
  }
  return 0;
}

int TCustomFFmpegOpt::ConfigureFiltergraph(TFilterGraph* fg) {
  Check(fg != nullptr);
  // An empty description marks a simple graph, whose text is the avfilter of its output stream.
  // init is true on the first build and false on a rebuild.
  const bool simple = fg->graph_desc.empty();
  const bool init = !fg->graph;
  if (simple && (fg->nb_inputs() != 1 || fg->nb_outputs() != 1 || !fg->outputs[0]->ost))
    return SimpleGraphShapeError(fg->graph_desc);
  const std::string refused =
      RefusedScalerFlags(simple ? fg->outputs[0]->ost->avfilter : fg->graph_desc);
  // Scaler flags that RefusedScalerFlags names end the program; they are not reported as an error
  // code.
  if (!refused.empty()) FatalError(refused);
  // The records must not keep filters of the graph about to go, whatever fails below.
  for (const auto& input : fg->inputs) input->filter = nullptr;
  for (const auto& output : fg->outputs) output->filter = nullptr;
  // Replacing the graph frees the previous one, if there was one; the filter pointers were cleared
  // above first.
  fg->graph.reset(av::avfilter_graph_alloc());
  if (!fg->graph) return AVERROR(ENOMEM);
  AVFilterGraph* graph = fg->graph.get();
  const std::string desc = simple ? fg->outputs[0]->ost->avfilter : fg->graph_desc;
  if (simple) {
    const int ret = ApplySimpleGraphOptions(graph, *fg->outputs[0]->ost);
    if (ret < 0) return ret;
  }
  AVFilterInOut* openInputs = nullptr;
  AVFilterInOut* openOutputs = nullptr;
  int ret = av::avfilter_graph_parse2(graph, desc.c_str(), &openInputs, &openOutputs);
  // The open ends are split before ret is checked, so they are owned and released even when
  // parsing fails.
  std::vector<FilterInOutPtr> inputs = SplitInOut(openInputs);
  std::vector<FilterInOutPtr> outputs = SplitInOut(openOutputs);
  if (ret < 0) return ret;
  if (simple && (inputs.size() != 1 || outputs.size() != 1)) return SimpleGraphShapeError(desc);
  // Complex inputs are bound to streams only on the first build. On a rebuild, fg->inputs already
  // holds one record per parsed open input, in the same order.
  if (!simple && init)
    for (const FilterInOutPtr& in : inputs) BindComplexInput(fg, in.get());
  if (inputs.size() != fg->inputs.size()) return AVERROR(EINVAL);
  for (size_t i = 0; i < inputs.size(); ++i) {
    ret = ConfigureInputFilter(fg, fg->inputs[i].get(), inputs[i].get(), init);
    if (ret < 0) return ret;
  }
  // Outputs are wired now for simple graphs and for rebuilt complex graphs. On the first build of
  // a complex graph only the open outputs are kept, and avfilter_graph_config waits until they are
  // mapped.
  if (simple || !init) {
    if (outputs.size() != fg->outputs.size()) return AVERROR(EINVAL);
    for (size_t i = 0; i < outputs.size(); ++i) {
      ret = ConfigureOutputFilter(fg, fg->outputs[i].get(), outputs[i].get());
      if (ret < 0) return ret;
    }
    ret = av::avfilter_graph_config(graph, nullptr);
    if (ret < 0) return ret;
  } else {
    // Connected when the output file maps them (InitOutputFilter).
    for (FilterInOutPtr& out : outputs) {
      auto ofilter = std::make_unique<TOutputFilter>();
      ofilter->graph = fg;
      ofilter->out_tmp = std::move(out);
      fg->outputs.push_back(std::move(ofilter));
    }
  }
  // This is set after every successful build, whether first or later.
  fg->reconfiguration = 1;
  return 0;
}

// An input of a complex graph: "[file:specifier]" names the stream, an unlabelled input takes
// the first stream of its type that no output uses yet.
void TCustomFFmpegOpt::BindComplexInput(TFilterGraph* fg, AVFilterInOut* in) {
  // A pad that is neither video nor audio ends the program through FatalError.
  const AVMediaType type = InputPadType(in->filter_ctx, in->pad_idx);
  if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
    FatalError("Only video and audio filters supported currently.");
  TInputStream* ist = in->name ? LabelledInputStream(fg, in->name, type) : nullptr;
  // An unlabelled pad takes the first entry of Finput_streams with the pad's type whose discard is
  // still set.
  if (!in->name) {
    for (const auto& candidate : Finput_streams)
      if (candidate->st->codecpar->codec_type == type && candidate->discard) {
        ist = candidate.get();
        break;
      }
    if (!ist)
      FatalErrorFmt("Cannot find a matching stream for unlabeled input pad %d on filter %s",
                    in->pad_idx, in->filter_ctx->name);
  }
  EnableInputStream(ist);
  // Each bound pad adds one, so a stream that feeds two pads is counted twice.
  ++ist->decoding_needed;
  try {
    auto ifilter = std::make_unique<TInputFilter>();
    ifilter->ist = ist;
    ifilter->graph = fg;
    ist->filters.push_back(ifilter.get());
    fg->inputs.push_back(std::move(ifilter));
  } catch (const std::bad_alloc&) {
    FatalError("av_mallocz() failed");
  }
}

TInputStream* TCustomFFmpegOpt::LabelledInputStream(TFilterGraph* fg, const char* label,
                                                    AVMediaType type) {
  char* rest = nullptr;
  // Base 0 reads the leading number and leaves rest at what follows. For example, "1:a:0" gives
  // file 1 and specifier "a:0", while "1" alone gives an empty specifier.
  const int file = ClampedInt(std::strtoll(label, &rest, 0));
  if (file < 0 || static_cast<size_t>(file) >= Finput_files.size())
    FatalErrorFmt("Invalid file index %d in filtergraph description %s.", file,
                  fg->graph_desc.c_str());
  const std::string spec = *rest == ':' ? rest + 1 : rest;
  const TInputFile& f = *Finput_files[static_cast<size_t>(file)];
  AVFormatContext* s = f.ctx.get();
  for (unsigned i = 0; i < s->nb_streams; ++i) {
    const AVMediaType stype = s->streams[i]->codecpar->codec_type;
    // A video pad also accepts subtitle streams.
    if (stype != type && !(stype == AVMEDIA_TYPE_SUBTITLE && type == AVMEDIA_TYPE_VIDEO)) continue;
    if (match_stream_specifier(s, s->streams[i], spec) == 1)
      return Finput_streams.at(static_cast<size_t>(f.ist_index) + i).get();
  }
  FatalErrorFmt("Stream specifier \"%s\" in filtergraph description %s matches no streams.",
                spec.c_str(), fg->graph_desc.c_str());
}

void TCustomFFmpegOpt::InitOutputFilter(TOutputFilter* ofilter, TFileOptionSet* o,
                                        AVFormatContext* oc) {
  // out_tmp is set only by the first build of a complex graph, so this call is made once for each
  // such output.
  Check(ofilter && ofilter->out_tmp && ofilter->graph);
  AVFilterInOut* out = ofilter->out_tmp.get();
  TOutputStream* ost = nullptr;
  // The pad's media type decides whether a video or an audio stream is created in oc.
  switch (OutputPadType(out->filter_ctx, out->pad_idx)) {
    case AVMEDIA_TYPE_VIDEO: ost = NewVideoStream(o, oc, -1); break;
    case AVMEDIA_TYPE_AUDIO: ost = NewAudioStream(o, oc, -1); break;
    default: FatalError("Only video and audio filters are supported currently.");
  }
  ost->filter = ofilter;
  ofilter->ost = ost;
  if (ost->stream_copy)
    FatalErrorFmt(
        "Streamcopy requested for output stream %d:%d, which is fed from a complex "
        "filtergraph. Filtering and streamcopy cannot be used together.",
        ost->file_index, ost->index);
  if (ConfigureOutputFilter(ofilter->graph, ofilter, out) < 0)
    FatalError("Error configuring filter.");
  // Clearing out_tmp marks the output as connected; a second call on the same filter fails the
  // Check above.
  ofilter->out_tmp.reset();
}

}  // namespace kino
