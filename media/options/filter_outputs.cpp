// Graph outputs: the buffer sink that feeds an output stream, and before it the filters that
// the stream's encoder settings and the output file's options imply (scale, pixel formats,
// channel maps, audio formats, padding, trims).
#include "media/options/ffmpeg_opt.h"
#include "media/options/filter_chain.h"
#include "media/options/filter_formats.h"
#include "media/options/format_text.h"
#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "media/support/logger.h"

namespace kino {
namespace {

std::string OutputName(const char* format, const TOutputStream& ost) {
  return FormatText(format, ost.file_index, ost.index);
}

// True when the output file has any video stream; -apad is applied only then.
bool HasVideoStream(const AVFormatContext* s) {
  for (unsigned i = 0; i < s->nb_streams; ++i)
    if (s->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return true;
  return false;
}

// "sample_fmts=...:sample_rates=...:channel_layouts=...:" for the lists there are.
std::string AudioFormatArgs(const AVCodecContext& ctx, const AVCodec* codec) {
  std::string args;
  const std::pair<const char*, std::string> lists[] = {
      {"sample_fmts", SampleFormatList(&ctx, codec)},
      {"sample_rates", SampleRateList(&ctx, codec)},
      {"channel_layouts", ChannelLayoutList(&ctx, codec)}};
  // Empty lists are left out, and the trailing colon stays. A context with only a known rate gives
  // "sample_rates=48000:".
  for (const auto& [key, list] : lists)
    if (!list.empty()) args += std::string(key) + "=" + list + ":";
  return args;
}

}  // namespace

int TCustomFFmpegOpt::ConfigureOutputFilter(TFilterGraph* fg, TOutputFilter* ofilter,
                                            AVFilterInOut* out) {
  if (!ofilter->ost) return AVERROR(EINVAL);  // a complex graph output nothing was mapped to
  ofilter->name = DescribeFilterLink(out->filter_ctx, out->pad_idx, false);
  switch (OutputPadType(out->filter_ctx, out->pad_idx)) {
    case AVMEDIA_TYPE_VIDEO: return ConfigureOutputVideoFilter(fg, ofilter, out);
    case AVMEDIA_TYPE_AUDIO: return ConfigureOutputAudioFilter(fg, ofilter, out);
    // Only video and audio pads are handled; any other pad type throws.
    default: throw EAssertionFailed("Never occur");
  }
}

int TCustomFFmpegOpt::ConfigureOutputVideoFilter(TFilterGraph* fg, TOutputFilter* ofilter,
                                                 AVFilterInOut* out) {
  TOutputStream* ost = ofilter->ost;
  const TOutputFile& of = *Foutput_files.at(static_cast<size_t>(ost->file_index));
  AVFilterGraph* graph = fg->graph.get();
  AVCodecContext* ctx = ost->enc_ctx.get();
  int ret = av::avfilter_graph_create_filter(
      &ofilter->filter, av::avfilter_get_by_name("buffersink"),
      OutputName("output stream %d:%d", *ost).c_str(), nullptr, nullptr, graph);
  if (ret < 0) return ret;
  // Output chains start at the graph's output pad and grow towards the sink, which is linked last.
  TFilterChainEnd end{out->filter_ctx, out->pad_idx};
  // Scaling happens when either dimension is set, and a zero in the other is passed through. For
  // example, 1280 by 0 gives "1280:0:0x" followed by sws_flags in hex.
  if (ctx->width || ctx->height) {
    const std::string args =
        FormatText("%d:%d:0x%X", ctx->width, ctx->height, static_cast<unsigned>(ost->sws_flags));
    ret =
        AppendFilter(graph, end, "scale", OutputName("scaler for output stream %d:%d", *ost), args);
    if (ret < 0) return ret;
  }
  // This may also set strict on ctx and switch off the graph's automatic conversion (with
  // keep_pix_fmt), so it runs after the scale filter is placed.
  const std::string formats =
      PixelFormatList(ctx, ost->enc, ost->opts.get(), ost->keep_pix_fmt != 0, graph);
  if (!formats.empty()) {
    ret = AppendFilter(graph, end, "format",
                       OutputName("pixel format for output stream %d:%d", *ost), formats);
    if (ret < 0) return ret;
  }
  return FinishOutputChain(graph, end, of, *ofilter);
}

int TCustomFFmpegOpt::ConfigureOutputAudioFilter(TFilterGraph* fg, TOutputFilter* ofilter,
                                                 AVFilterInOut* out) {
  TOutputStream* ost = ofilter->ost;
  const TOutputFile& of = *Foutput_files.at(static_cast<size_t>(ost->file_index));
  AVFilterGraph* graph = fg->graph.get();
  AVCodecContext* ctx = ost->enc_ctx.get();
  int ret = CreateAudioSink(graph, ofilter);
  if (ret < 0) return ret;
  TFilterChainEnd end{out->filter_ctx, out->pad_idx};
  // The channel map goes before aformat, so the format step sees the mapped channel count.
  if (!ost->audio_channels_map.empty()) {
    ret = AppendChannelMap(graph, end, *ost);
    if (ret < 0) return ret;
  }
  // An unordered layout with a known count is replaced by the default layout for that count.
  // ChannelLayoutList can then print a mask where the library has one.
  if (ctx->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && ctx->ch_layout.nb_channels > 0)
    av::av_channel_layout_default(&ctx->ch_layout, ctx->ch_layout.nb_channels);
  const std::string args = AudioFormatArgs(*ctx, ost->enc);
  if (!args.empty()) {
    ret = AppendFilter(graph, end, "aformat",
                       OutputName("audio format for output stream %d:%d", *ost), args);
    if (ret < 0) return ret;
  }
  // apad is added only when it is set, -shortest is on, and the output file has a video stream;
  // otherwise the option does nothing here.
  if (!ost->apad.empty() && of.shortest && HasVideoStream(of.ctx.get())) {
    GlobalLogger()->LogFmt(this, llInfo, "%s is forwarded to lavfi similarly to -af %s=%s.",
                           "-apad", "apad", ost->apad.c_str());
    ret = AppendFilter(graph, end, "apad", "apad", ost->apad);
    if (ret < 0) return ret;
  }
  return FinishOutputChain(graph, end, of, *ofilter);
}

// The sink takes every channel count; the aformat before it says which one.
int TCustomFFmpegOpt::CreateAudioSink(AVFilterGraph* graph, TOutputFilter* ofilter) {
  const std::string name = OutputName("output stream %d:%d", *ofilter->ost);
  ofilter->filter =
      av::avfilter_graph_alloc_filter(graph, av::avfilter_get_by_name("abuffersink"), name.c_str());
  if (!ofilter->filter) return AVERROR(ENOMEM);
  // The option must be set before avfilter_init_str, which is why the sink is allocated rather
  // than created.
  const int ret =
      av::av_opt_set_int(ofilter->filter, "all_channel_counts", 1, AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) return ret;
  return av::avfilter_init_str(ofilter->filter, nullptr);
}

// -map_channel as a "pan": the default layout of the mapped count, then each mapped channel
// ("|" separates the terms in 5.1).
int TCustomFFmpegOpt::AppendChannelMap(AVFilterGraph* graph, TFilterChainEnd& end,
                                       const TOutputStream& ost) {
  AVChannelLayout layout{};
  // The default layout for the mapped channel count, so 2 channels give the default stereo layout,
  // written as its mask.
  av::av_channel_layout_default(&layout, ost.audio_channels_mapped());
  std::string args = ChannelLayoutText(layout);
  av::av_channel_layout_uninit(&layout);
  for (int i = 0; i < ost.audio_channels_mapped(); ++i)
    if (ost.audio_channels_map[static_cast<size_t>(i)] != -1)
      args += FormatText("|c%d=c%d", i, ost.audio_channels_map[static_cast<size_t>(i)]);
  GlobalLogger()->LogFmt(this, llInfo, "%s is forwarded to lavfi similarly to -af %s=%s.",
                         "-map_channel", "pan", args.c_str());
  return AppendFilter(graph, end, "pan", "pan", args);
}

// The output file's -ss and -t, then the sink.
int TCustomFFmpegOpt::FinishOutputChain(AVFilterGraph* graph, TFilterChainEnd& end,
                                        const TOutputFile& of, const TOutputFilter& ofilter) {
  // Output trims use the file's own -ss as the start, whereas inputs use 0.
  const int ret = InsertTrim(graph, end, of.recording_time, of.start_time,
                             OutputName("trim for output stream %d:%d", *ofilter.ost));
  if (ret < 0) return ret;
  return av::avfilter_link(end.filter, static_cast<unsigned>(end.pad), ofilter.filter, 0);
}

}  // namespace kino
