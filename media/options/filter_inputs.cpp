// Graph inputs: the buffer source fed by an input stream with its exact parameters, and the
// filters that input options imply (forced frame rate, deinterlacing, -async, -vol, trims). A
// subtitle stream feeding a video input is drawn on a canvas first.
#include <algorithm>
#include <cstring>

#include "media/options/autorotate.h"
#include "media/options/ffmpeg_opt.h"
#include "media/options/filter_chain.h"
#include "media/options/format_text.h"
#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "media/support/logger.h"

namespace kino {
namespace {

// Smallest canvas for sub2video, used when neither the decoder nor any video stream of the file
// gives a size.
constexpr int kDefaultCanvasWidth = 720;
constexpr int kDefaultCanvasHeight = 576;

std::string StreamName(const char* format, const TInputStream& ist) {
  return FormatText(format, ist.file_index, ist.st->index);
}

std::string SourceName(const TFilterGraph& fg, const TInputStream& ist) {
  return FormatText("graph %d input from stream %d:%d", fg.index, ist.file_index, ist.st->index);
}

std::string AudioArgs(const AVCodecContext& dec) {
  const char* format = av::av_get_sample_fmt_name(dec.sample_fmt);
  // The time base is one over the sample rate, so one tick is one sample; 48000 Hz gives
  // "time_base=1/48000:sample_rate=48000".
  std::string args = FormatText("time_base=%d/%d:sample_rate=%d:sample_fmt=%s", 1, dec.sample_rate,
                                dec.sample_rate, format ? format : "");
  // A native layout with a non-zero mask is passed as its mask. Otherwise only the count is
  // passed, for example ":channels=6" for an unordered six-channel layout.
  if (dec.ch_layout.order == AV_CHANNEL_ORDER_NATIVE && dec.ch_layout.u.mask)
    args += ":channel_layout=" + ChannelLayoutText(dec.ch_layout);
  else
    args += FormatText(":channels=%d", dec.ch_layout.nb_channels);
  return args;
}

}  // namespace

int TCustomFFmpegOpt::ConfigureInputFilter(TFilterGraph* fg, TInputFilter* ifilter,
                                           AVFilterInOut* in, bool init) {
  ifilter->name = DescribeFilterLink(in->filter_ctx, in->pad_idx, true);
  // The switch is on the type of the graph pad this input feeds, not on the stream's type; the
  // helpers check that the stream fits the pad.
  switch (InputPadType(in->filter_ctx, in->pad_idx)) {
    case AVMEDIA_TYPE_VIDEO: return ConfigureInputVideoFilter(fg, ifilter, in);
    case AVMEDIA_TYPE_AUDIO: return ConfigureInputAudioFilter(fg, ifilter, in, init);
    // Only video and audio pads are handled; any other pad type throws.
    default: throw EAssertionFailed("Never occur");
  }
}

int TCustomFFmpegOpt::ConfigureInputVideoFilter(TFilterGraph* fg, TInputFilter* ifilter,
                                                AVFilterInOut* in) {
  TInputStream* ist = ifilter->ist;
  const AVMediaType type = ist->st->codecpar->codec_type;
  // Subtitle streams are let through, but only after PrepareSub2video has given them a picture
  // size and pixel format.
  if (type == AVMEDIA_TYPE_AUDIO) {
    GlobalLogger()->Log(this, llError, "Cannot connect video filter to audio input");
    return AVERROR(EINVAL);
  }
  if (type == AVMEDIA_TYPE_SUBTITLE) {
    const int ret = PrepareSub2video(ist);
    if (ret < 0) return ret;
  }
  const TInputFile& f = *Finput_files.at(static_cast<size_t>(ist->file_index));
  // A forced input rate makes the buffer's time base its inverse, so each frame lasts one tick.
  // For example, 25/1 gives time_base=1/25, and setpts=N below then stamps frames 0, 1, 2 and so
  // on.
  const bool forced = ist->framerate.num != 0;
  const AVRational tb = forced ? av_inv_q(ist->framerate) : ist->st->time_base;
  const AVRational fr =
      forced ? ist->framerate : av::av_guess_frame_rate(f.ctx.get(), ist->st, nullptr);
  // The stream's aspect ratio comes first, else the decoder's. A zero denominator is replaced by
  // 0/1 so the argument stays a valid ratio.
  AVRational sar = ist->st->sample_aspect_ratio.num ? ist->st->sample_aspect_ratio
                                                    : ist->dec_ctx->sample_aspect_ratio;
  if (!sar.den) sar = AVRational{0, 1};
  // 5.1 ignores the source's scaler parameter (with a warning): the graph's scaler options
  // serve the scalers it inserts.
  std::string args = FormatText("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                                ist->resample_width, ist->resample_height, ist->resample_pix_fmt,
                                tb.num, tb.den, sar.num, sar.den);
  // A rate with a zero part is left out, for example a guess of 0/1.
  if (fr.num && fr.den) args += FormatText(":frame_rate=%d/%d", fr.num, fr.den);

  AVFilterGraph* graph = fg->graph.get();
  // The graph owns the buffer source; ifilter->filter only points at it, and later steps feed
  // frames through that pointer.
  int ret =
      av::avfilter_graph_create_filter(&ifilter->filter, av::avfilter_get_by_name("buffer"),
                                       SourceName(*fg, *ist).c_str(), args.c_str(), nullptr, graph);
  if (ret < 0) return ret;
  TFilterChainEnd end{ifilter->filter, 0};
  // Rotation comes straight after the source, before the CFR and deinterlace filters and before
  // any filter of the user's.
  if (ist->autorotate && (ret = AppendRotation(graph, end, *ist)) < 0) return ret;
  if (forced) {
    ret = AppendFilter(graph, end, "setpts",
                       StreamName("force CFR for input from stream %d:%d", *ist), "N");
    if (ret < 0) return ret;
  }
  if (Fdo_deinterlace && !DeinterlacesBeforeFilters()) {
    // yadif gets no arguments and so runs with its default settings.
    ret = AppendFilter(graph, end, "yadif", StreamName("deinterlace input from stream %d:%d", *ist),
                       "");
    if (ret < 0) return ret;
  }
  return FinishInputChain(graph, end, f, *ist, in);
}

// The turn the stream's display matrix asks for, before any filter of the user's. Angles that
// are not a multiple of 90 degrees are left alone.
int TCustomFFmpegOpt::AppendRotation(AVFilterGraph* graph, TFilterChainEnd& end,
                                     const TInputStream& ist) {
  size_t size = 0;
  // The display matrix is nine 32-bit integers. Missing or shorter side data leaves the picture
  // unturned.
  const std::uint8_t* data =
      av::av_stream_get_side_data(ist.st, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!data || size < 9 * sizeof(std::int32_t)) return 0;
  std::int32_t matrix[9];
  // Copied into a local array rather than read in place from the side data bytes.
  std::memcpy(matrix, data, sizeof matrix);
  const double turn = DisplayMatrixTurn(matrix);
  std::vector<TRotationFilter> filters;
  // RotationFilters fills the list for the turn and returns false for an angle off the 90-degree
  // grid.
  if (!RotationFilters(turn, filters)) {
    GlobalLogger()->LogFmt(this, llWarning,
                           "Stream #%d:%d asks to be turned by %.1f degrees, which is not a "
                           "multiple of 90; it is left as stored",
                           ist.file_index, ist.st->index, turn);
    return 0;
  }
  for (const TRotationFilter& f : filters) {
    const std::string name = FormatText("auto-rotate %s for input stream %d:%d", f.filter,
                                        ist.file_index, ist.st->index);
    const int ret = AppendFilter(graph, end, f.filter, name, f.args);
    if (ret < 0) return ret;
  }
  return 0;
}

int TCustomFFmpegOpt::ConfigureInputAudioFilter(TFilterGraph* fg, TInputFilter* ifilter,
                                                AVFilterInOut* in, bool init) {
  TInputStream* ist = ifilter->ist;
  if (ist->st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
    GlobalLogger()->Log(this, llError, "Cannot connect audio filter to non audio input");
    return AVERROR(EINVAL);
  }
  AVFilterGraph* graph = fg->graph.get();
  // abuffer takes the decoder's sample format, rate and channel layout, as written by AudioArgs.
  int ret = av::avfilter_graph_create_filter(&ifilter->filter, av::avfilter_get_by_name("abuffer"),
                                             SourceName(*fg, *ist).c_str(),
                                             AudioArgs(*ist->dec_ctx).c_str(), nullptr, graph);
  if (ret < 0) return ret;
  TFilterChainEnd end{ifilter->filter, 0};
  if (Faudio_sync_method > 0) {
    // The drift threshold always goes along: the stored single never equals the default 0.1.
    std::string args = FormatText("async=%d", Faudio_sync_method) +
                       ":min_hard_comp=" + FixedText(Faudio_drift_threshold);
    // When init is set, the resampler's output timestamps start at 0.
    if (init) args += ":first_pts=0";
    ret = AppendForwardedFilter(fg, end, *ist, "-async", "aresample", args);
    if (ret < 0) return ret;
  }
  // 256 stands for unchanged volume, so -vol 512 gives "volume=2.000000".
  if (Faudio_volume != 256) {
    av::av_log(nullptr, AV_LOG_WARNING,
               "-vol has been deprecated. Use the volume audio filter instead.\n");
    ret = AppendForwardedFilter(fg, end, *ist, "-vol", "volume", FixedText(Faudio_volume / 256.0));
    if (ret < 0) return ret;
  }
  return FinishInputChain(graph, end, *Finput_files.at(static_cast<size_t>(ist->file_index)), *ist,
                          in);
}

// A filter that an input option stands for, logged as its -af equivalent.
int TCustomFFmpegOpt::AppendForwardedFilter(TFilterGraph* fg, TFilterChainEnd& end,
                                            const TInputStream& ist, const char* option,
                                            const char* filter, const std::string& args) {
  GlobalLogger()->LogFmt(this, llInfo, "%s is forwarded to lavfi similarly to -af %s=%s.", option,
                         filter, args.c_str());
  const std::string name = FormatText("graph %d %s for input stream %d:%d", fg->index, filter,
                                      ist.file_index, ist.st->index);
  return AppendFilter(fg->graph.get(), end, filter, name, args);
}

// The input file's -t (and, with accurate seeking after -ss, a start at 0), then the graph's pad.
int TCustomFFmpegOpt::FinishInputChain(AVFilterGraph* graph, TFilterChainEnd& end,
                                       const TInputFile& f, const TInputStream& ist,
                                       AVFilterInOut* in) {
  // With accurate seeking after an input -ss, the trim starts at timestamp 0. Otherwise no start
  // is given and only -t limits the chain.
  const std::int64_t start = f.start_time != AV_NOPTS_VALUE && f.accurate_seek ? 0 : AV_NOPTS_VALUE;
  const int ret = InsertTrim(graph, end, f.recording_time, start,
                             StreamName("trim for input stream %d:%d", ist));
  if (ret < 0) return ret;
  // The last filter of the chain feeds the graph pad that in describes.
  return av::avfilter_link(end.filter, static_cast<unsigned>(end.pad), in->filter_ctx,
                           static_cast<unsigned>(in->pad_idx));
}

// A subtitle stream feeding a video input is drawn on a canvas of the subtitle decoder's size,
// else of the largest video of its file, else at least 720x576.
int TCustomFFmpegOpt::PrepareSub2video(TInputStream* ist) {
  AVCodecContext* dec = ist->dec_ctx.get();
  int w = dec->width;
  int h = dec->height;
  // Only runs when the decoder lacks a width or a height.
  if (!(w && h)) {
    AVFormatContext* s = Finput_files.at(static_cast<size_t>(ist->file_index))->ctx.get();
    for (unsigned i = 0; i < s->nb_streams; ++i) {
      const AVCodecParameters* par = s->streams[i]->codecpar;
      if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      // Width and height are maxed separately, so streams of 1280x720 and 640x1080 give a
      // 1280x1080 canvas.
      w = std::max(w, par->width);
      h = std::max(h, par->height);
    }
    // Defaults fill only a dimension that is still zero; for example, w=1920 with h=0 becomes
    // 1920x576.
    if (!(w && h)) {
      w = std::max(w, kDefaultCanvasWidth);
      h = std::max(h, kDefaultCanvasHeight);
    }
    av::av_log(s, AV_LOG_INFO, "sub2video: using %dx%d canvas\n", w, h);
  }
  // The size goes to the sub2video state, the decoder context and the resample size, so the buffer
  // source args describe the canvas.
  ist->sub2video.w = dec->width = ist->resample_width = w;
  ist->sub2video.h = dec->height = ist->resample_height = h;
  // Packed 32-bit RGB with alpha, as the canvas is drawn.
  ist->resample_pix_fmt = dec->pix_fmt = AV_PIX_FMT_RGB32;
  // The canvas frame is allocated here; allocation failure is reported as ENOMEM.
  ist->sub2video.frame.reset(av::av_frame_alloc());
  return ist->sub2video.frame ? 0 : AVERROR(ENOMEM);
}

}  // namespace kino
