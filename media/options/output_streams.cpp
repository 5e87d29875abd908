// Output streams: the part every type shares (container stream, record, encoder choice, codec
// options, -frames, -bsf, -tag, -q, global headers, scaler and resampler options, the source),
// data, attachment and subtitle streams, and the filter description of a stream.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

#include "media/options/disposition_text.h"
#include "media/options/ffmpeg_opt.h"
#include "media/options/format_text.h"
#include "media/support/av_helpers.h"
#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "media/support/logger.h"

namespace kino {
namespace {

std::int64_t ScalerFlags(SwsContext* sws) {
  // Bicubic is the default when the file group has no scaler option context; otherwise the
  // context's sws_flags value is read into flags.
  std::int64_t flags = SWS_BICUBIC;
  if (sws) av::av_opt_get_int(sws, "sws_flags", 0, &flags);
  return flags;
}

}  // namespace

// The order matters. The encoder is chosen first because its codec id and encoder pick the codec
// options, and the encoder context is then built from that encoder. Limits, bitstream filters and
// codec settings all write into the stream or its context after that. The source input stream is
// enabled last.
TOutputStream* TCustomFFmpegOpt::NewOutputStream(TFileOptionSet* o, AVFormatContext* oc,
                                                 AVMediaType type, int source_index) {
  // An output file must already be registered, because the new stream belongs to the last one.
  Check(o && o->g && oc && !Foutput_files.empty());
  AVStream* st = av::avformat_new_stream(oc, nullptr);
  if (!st) FatalError("Could not alloc stream.");
  // nb_streams already counts the new stream, so the first stream of a file gets index 0.
  const int idx = static_cast<int>(oc->nb_streams) - 1;
  // -streamid values are taken by position; streams beyond the map keep the id the library gave
  // them.
  if (static_cast<size_t>(idx) < o->streamid_map.size()) st->id = o->streamid_map[idx];

  TOutputStream* ost = AppendOutputStream();
  ost->file_index = static_cast<int>(Foutput_files.size()) - 1;
  ost->index = idx;
  ost->st = st;
  st->codecpar->codec_type = type;

  ChooseEncoder(o, oc, ost);
  ost->opts =
      filter_codec_options(o->g->codec_opts.get(), st->codecpar->codec_id, oc, st, ost->enc);
  // Marks opts as already filtered for this stream's codec.
  ost->is_filter_codec_opts = 1;
  CreateEncoderContext(ost);

  ApplyStreamLimits(o, oc, ost);
  ost->bitstream_filters = OpenBitstreamFilters(o, oc, ost);
  ApplyCodecSettings(o, oc, ost);
  ApplyCommandLineStreamOptions(o, oc, ost);

  ost->source_index = source_index;
  if (source_index >= 0) {
    TInputStream* ist = Finput_streams.at(static_cast<size_t>(source_index)).get();
    ost->sync_ist = ist;
    EnableInputStream(ist);
  }
  // No packet has been muxed yet.
  ost->last_mux_dts = AV_NOPTS_VALUE;
  return ost;
}

// -disposition (checked here, set when the streams are initialised), -fps_mode, -bitexact,
// -max_muxing_queue_size.
void TCustomFFmpegOpt::ApplyCommandLineStreamOptions(TFileOptionSet* o, AVFormatContext* oc,
                                                     TOutputStream* ost) {
  // The flags are parsed into a scratch value only to reject bad text early; ost->disposition
  // keeps the text itself.
  MatchPerStreamOption(o->dispositions, oc, ost->st, ost->disposition);
  int flags = 0;
  if (!ost->disposition.empty() && !ApplyDispositionText(ost->disposition, 0, flags))
    FatalErrorFmt("Invalid disposition: %s.", ost->disposition.c_str());
  std::optional<std::string> mode;
  MatchPerStreamOption(o->fps_modes, oc, ost->st, mode);
  // ParseVideoSyncMethod's result is stored and compared in one step; only a matched -fps_mode is
  // checked.
  if (mode && (ost->vsync_method = ParseVideoSyncMethod(*mode)) == kInvalidSyncMethod)
    FatalErrorFmt("Invalid value for -fps_mode: %s.", mode->c_str());
  if (o->bitexact) ost->enc_ctx->flags |= AV_CODEC_FLAG_BITEXACT;
  MatchPerStreamOption(o->max_muxing_queue_size, oc, ost->st, ost->max_muxing_queue_size);
}

TOutputStream* TCustomFFmpegOpt::AppendOutputStream() {
  try {
    // Foutput_streams owns the record; the raw pointer returned stays valid while that entry
    // remains in place.
    Foutput_streams.push_back(std::make_unique<TOutputStream>());
  } catch (const std::bad_alloc&) {
    FatalError("av_mallocz() failed");
  }
  return Foutput_streams.back().get();
}

void TCustomFFmpegOpt::EnableInputStream(TInputStream* ist) {
  // Clearing discard on both the record and the container stream lets the input side deliver this
  // source's packets.
  ist->discard = 0;
  // Every packet that carries data: an empty one would read as the end to a 5.1 decoder.
  ist->st->discard = AVDISCARD_DEFAULT;
}

// 5.1 streams have no codec context: the output stream owns one, made with the encoder's
// defaults. The codec id follows the choice also when no encoder was found for it, so that the
// failure can name the codec.
void TCustomFFmpegOpt::CreateEncoderContext(TOutputStream* ost) {
  // enc is null when no encoder was found or when the stream is copied, and the context is then
  // allocated without one.
  AVCodecContext* ctx = av::avcodec_alloc_context3(ost->enc);
  if (!ctx) FatalError("av_mallocz() failed");
  ost->enc_ctx = ShareCodecContext(ctx);
  DropCodecPrivateData(ctx);  // a queued task waits without it
  ctx->codec_type = ost->st->codecpar->codec_type;
  ctx->codec_id = ost->st->codecpar->codec_id;
  ost->is_avcodec_get_context_defaults = 1;
}

// No -c: the codec is guessed from the muxer and URL, and enc may stay null. A name: the encoder
// must exist and fixes the codec id. "copy": only stream_copy is set, and the codec id stays as
// avformat_new_stream left it.
void TCustomFFmpegOpt::ChooseEncoder(TFileOptionSet* o, AVFormatContext* s, TOutputStream* ost) {
  AVStream* st = ost->st;
  const AVMediaType type = st->codecpar->codec_type;
  std::optional<std::string> name;
  MatchPerStreamOption(o->codec_names, s, st, name);
  if (!name) {
    st->codecpar->codec_id = av::av_guess_codec(s->oformat, nullptr, s->url, nullptr, type);
    ost->enc = av::avcodec_find_encoder(st->codecpar->codec_id);
  } else if (*name != "copy") {
    ost->enc = FindCodecOrFail(*name, type, true);
    st->codecpar->codec_id = ost->enc->id;
  } else {
    ost->stream_copy = 1;
  }
}

void TCustomFFmpegOpt::ApplyStreamLimits(TFileOptionSet* o, AVFormatContext* oc,
                                         TOutputStream* ost) {
  // INT64_MAX means no -frames limit.
  ost->max_frames = INT64_MAX;
  MatchPerStreamOption(o->max_frames, oc, ost->st, ost->max_frames);
  // The warning is given once, for the first non-video stream that meets a -frames entry with no
  // stream specifier.
  if (!FFramesWarned && ost->st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
    for (const auto& pair : o->max_frames) {
      if (!pair.specifier.empty()) continue;
      GlobalLogger()->Log(this, llWarning,
                          "Applying unspecific -frames to non video streams, maybe you meant "
                          "-vframes ?");
      FFramesWarned = true;
      break;
    }
  }
  // -1 is the value kept when no -copypriorss option matches.
  ost->copy_prior_start = -1;
  MatchPerStreamOption(o->copy_prior_start, oc, ost->st, ost->copy_prior_start);
}

// The -bsf chain: one filter context per name, in order. A name may carry options after "="
// ("name=key=value:key=value"), as the library's list syntax has it.
std::vector<std::shared_ptr<AVBSFContext>> TCustomFFmpegOpt::OpenBitstreamFilters(
    TFileOptionSet* o, AVFormatContext* oc, TOutputStream* ost) {
  std::vector<std::shared_ptr<AVBSFContext>> chain;
  std::optional<std::string> list;
  MatchPerStreamOption(o->bitstream_filters, oc, ost->st, list);
  if (!list) return chain;
  size_t start = 0;
  // The loop runs with start equal to size too, so the text after the last comma is processed. An
  // empty item, such as a trailing comma leaves, is looked up by an empty name.
  while (start <= list->size()) {
    const size_t comma = std::min(list->find(',', start), list->size());
    const std::string item = list->substr(start, comma - start);
    start = comma + 1;
    // "noise=amount=10" gives the name "noise"; the option text begins one character past it.
    const std::string name = item.substr(0, item.find('='));
    const AVBitStreamFilter* filter = av::av_bsf_get_by_name(name.c_str());
    if (!filter) FatalErrorFmt("Unknown bitstream filter \"%s\"", name.c_str());
    AVBSFContext* raw = nullptr;
    if (av::av_bsf_alloc(filter, &raw) < 0) FatalError("av_mallocz() failed");
    chain.push_back(ShareBsfContext(raw));
    // Options are accepted only by a filter with a private class. They are applied after the
    // context is in the chain.
    if (name.size() < item.size() &&
        (!filter->priv_class ||
         av::av_set_options_string(raw->priv_data, item.c_str() + name.size() + 1, "=", ":") < 0))
      FatalErrorFmt("Invalid options for bitstream filter \"%s\"", item.c_str());
  }
  return chain;
}

void TCustomFFmpegOpt::ApplyCodecSettings(TFileOptionSet* o, AVFormatContext* oc,
                                          TOutputStream* ost) {
  AVCodecContext* ctx = ost->enc_ctx.get();
  std::optional<std::string> tag;
  MatchPerStreamOption(o->codec_tags, oc, ost->st, tag);
  if (tag) ctx->codec_tag = CodecTagFromText(*tag);

  // -1 marks no -q. Any value from 0 upward turns on fixed quality.
  double qscale = -1.0;
  MatchPerStreamOption(o->qscale, oc, ost->st, qscale);
  if (qscale >= 0) {
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    // The lambda is clamped to INT_MAX before the cast, so a huge -q cannot overflow.
    ctx->global_quality = static_cast<int>(std::min(FF_QP2LAMBDA * qscale, double{INT_MAX}));
  }
  // Muxers that need global headers make the encoder put its headers out of band.
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  ost->sws_flags = ScalerFlags(o->g->sws_opts.get());
  av::av_dict_copy(ost->swr_opts.address(), o->g->swr_opts.get(), 0);
  // Codecs with exactly 24 bits per sample make the resampler produce 24-bit output.
  if (av::av_get_exact_bits_per_sample(ctx->codec_id) == 24)
    av::av_dict_set(ost->swr_opts.address(), "output_sample_bits", "24", 0);
  av::av_dict_copy(ost->resample_opts.address(), o->g->resample_opts.get(), 0);
}

TOutputStream* TCustomFFmpegOpt::NewDataStream(TFileOptionSet* o, AVFormatContext* oc,
                                               int source_index) {
  TOutputStream* ost = NewOutputStream(o, oc, AVMEDIA_TYPE_DATA, source_index);
  if (!ost->stream_copy) FatalError("Data stream encoding not supported yet (only streamcopy)");
  return ost;
}

TOutputStream* TCustomFFmpegOpt::NewAttachmentStream(TFileOptionSet* o, AVFormatContext* oc,
                                                     int source_index) {
  TOutputStream* ost = NewOutputStream(o, oc, AVMEDIA_TYPE_ATTACHMENT, source_index);
  // Attachments are never encoded and are marked finished at once.
  ost->stream_copy = 1;
  ost->finished = 1;
  return ost;
}

TOutputStream* TCustomFFmpegOpt::NewSubtitleStream(TFileOptionSet* o, AVFormatContext* oc,
                                                   int source_index) {
  TOutputStream* ost = NewOutputStream(o, oc, AVMEDIA_TYPE_SUBTITLE, source_index);
  MatchPerStreamOption(o->copy_initial_nonkeyframes, oc, ost->st, ost->copy_initial_nonkeyframes);
  if (!ost->stream_copy) ApplyFrameSize(o, oc, ost);
  return ost;
}

void TCustomFFmpegOpt::ApplyFrameSize(TFileOptionSet* o, AVFormatContext* oc, TOutputStream* ost) {
  std::optional<std::string> size;
  MatchPerStreamOption(o->frame_sizes, oc, ost->st, size);
  AVCodecContext* ctx = ost->enc_ctx.get();
  if (size && av::av_parse_video_size(&ctx->width, &ctx->height, size->c_str()) < 0)
    FatalErrorFmt("Invalid frame size: %s.", size->c_str());
}

std::string TCustomFFmpegOpt::OutputStreamFilters(TFileOptionSet* o, AVFormatContext* oc,
                                                  TOutputStream* ost) {
  std::optional<std::string> filter;
  std::optional<std::string> script;
  MatchPerStreamOption(o->filter_scripts, oc, ost->st, script);
  MatchPerStreamOption(o->filters, oc, ost->st, filter);
  // user_filters is set when either option is given, even when both are given and the process then
  // stops.
  ost->user_filters = filter || script;
  if (filter && script)
    FatalErrorFmt("Both -filter and -filter_script set for output stream #%d:%d.", ost->file_index,
                  ost->st->index);
  if (script) {
    std::string text;
    if (read_library_file(*script, text) < 0) {
      GlobalLogger()->LogFmt(this, llError, "Error opening file %s.", script->c_str());
      FatalError("get_ost_filters() failed");
    }
    return text;
  }
  if (filter) return *filter;
  // Without user filters the graph gets a pass-through: "null" for video and "anull" for every
  // other type.
  return ost->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? "null" : "anull";
}

}  // namespace kino
