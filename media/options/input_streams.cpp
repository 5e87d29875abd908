// The input streams of an opened input: one record per stream with its decoder, its decoder
// context and the per-stream input options.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "media/options/ffmpeg_opt.h"
#include "media/support/av_helpers.h"
#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "media/support/logger.h"

namespace kino {

// A -tag text: a C integer (decimal, 0x hexadecimal, 0 octal), or, when characters follow the
// number, the first four characters as a little-endian four-character code.
std::uint32_t CodecTagFromText(const std::string& text) {
  // strtoul with base 0 takes the C prefixes, so "0x10" and "020" both give 16. An empty text
  // stops at once on its terminator and gives 0.
  char* next = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &next, 0);
  // Only text that is wholly a number takes this branch. "12x" stops at 'x' and goes on below as
  // the code '1', '2', 'x', 0.
  if (*next == '\0') return static_cast<std::uint32_t>(value);
  unsigned char code[4] = {};
  // Up to four bytes are copied and the rest stay zero; "abcd" puts 'a' in the low byte and 'd' in
  // the high byte.
  std::memcpy(code, text.data(), std::min<size_t>(4, text.size()));
  return static_cast<std::uint32_t>(code[0]) | static_cast<std::uint32_t>(code[1]) << 8 |
         static_cast<std::uint32_t>(code[2]) << 16 | static_cast<std::uint32_t>(code[3]) << 24;
}

// Streams are appended in container order, so stream i of this file lands at Finput_streams[first
// + i], where first is the list's size before the call.
void TCustomFFmpegOpt::AddInputStreams(TFileOptionSet* o, AVFormatContext* ic, int fileIndex) {
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    std::unique_ptr<TInputStream> ist;
    try {
      ist = std::make_unique<TInputStream>();
    } catch (const std::bad_alloc&) {
      // A failed allocation goes through FatalError instead of letting bad_alloc leave the loop.
      FatalError("av_mallocz() failed");
    }
    SetupInputStream(o, ic, ic->streams[i], fileIndex, *ist);
    Finput_streams.push_back(std::move(ist));
  }
}

void TCustomFFmpegOpt::SetupInputStream(TFileOptionSet* o, AVFormatContext* ic, AVStream* st,
                                        int fileIndex, TInputStream& ist) {
  ist.st = st;
  ist.file_index = fileIndex;
  // Both the record and the container stream are marked discarded; with AVDISCARD_ALL the demuxer
  // drops this stream's packets.
  ist.discard = 1;
  st->discard = AVDISCARD_ALL;  // until an output uses it
  // Defaults are written before each MatchPerStreamOption call, which is handed the field itself
  // to fill.
  ist.ts_scale = 1.0;
  MatchPerStreamOption(o->ts_scale, ic, st, ist.ts_scale);
  std::string tag;
  MatchPerStreamOption(o->codec_tags, ic, st, tag);
  // The tag goes into codecpar before the decoder context is built from codecpar, so the context
  // carries the forced tag too.
  if (!tag.empty()) st->codecpar->codec_tag = CodecTagFromText(tag);
  ist.avdec = ChooseDecoder(o, ic, st);
  ist.opts = filter_codec_options(o->g->codec_opts.get(), st->codecpar->codec_id, ic, st,
                                  ist.avdec);
  // AV_DICT_MULTIKEY adds this entry beside any "flags" entry already present instead of replacing
  // it.
  if (o->bitexact) av::av_dict_set(ist.opts.address(), "flags", "+bitexact", AV_DICT_MULTIKEY);
  // The context is copied from codecpar here, so it must come after the tag change above.
  ist.dec_ctx = NewDecoderContext(ist.avdec, st);
  ist.reinit_filters = -1;
  MatchPerStreamOption(o->reinit_filters, ic, st, ist.reinit_filters);
  ist.filter_in_rescale_delta_last = AV_NOPTS_VALUE;
  // Data streams share the subtitle setup. Attachments and unknown streams get only the common
  // fields, and any other type raises EAssertionFailed.
  switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO: SetupInputVideo(o, ic, ist); break;
    case AVMEDIA_TYPE_AUDIO: SetupInputAudio(o, ic, ist); break;
    case AVMEDIA_TYPE_DATA:
    case AVMEDIA_TYPE_SUBTITLE: SetupInputSubtitle(o, ic, ist); break;
    case AVMEDIA_TYPE_ATTACHMENT:
    case AVMEDIA_TYPE_UNKNOWN: break;
    default: throw EAssertionFailed("Never occur");
  }
}

// The decoder context the transcoder opens: the stream's parameters and time base.
CodecContextPtr TCustomFFmpegOpt::NewDecoderContext(const AVCodec* decoder, AVStream* st) {
  // Both this allocation and the parameter copy report failure through FatalError.
  CodecContextPtr ctx(av::avcodec_alloc_context3(decoder));
  if (!ctx) FatalError("av_mallocz() failed");
  const int ret = av::avcodec_parameters_to_context(ctx.get(), st->codecpar);
  if (ret < 0) FatalError(error_text("avcodec_parameters_to_context", ret));
  // pkt_timebase gives the decoder the unit of this stream's packet timestamps.
  ctx->pkt_timebase = st->time_base;
  DropCodecPrivateData(ctx.get());  // a queued task waits without it
  return ctx;
}

void TCustomFFmpegOpt::SetupInputVideo(TFileOptionSet* o, AVFormatContext* ic, TInputStream& ist) {
  const AVCodecContext* dec = ist.dec_ctx.get();
  // The resample_* fields start from the size and format that the context copied from codecpar.
  ist.resample_height = dec->height;
  ist.resample_width = dec->width;
  ist.resample_pix_fmt = dec->pix_fmt;
  std::string rate;
  MatchPerStreamOption(o->frame_rates, ic, ist.st, rate);
  // An empty rate leaves ist.framerate as it was; text that av_parse_video_rate rejects is fatal.
  if (!rate.empty() && av::av_parse_video_rate(&ist.framerate, rate.c_str()) < 0)
    FatalErrorFmt("Error parsing framerate %s.", rate.c_str());
  ist.top_field_first = -1;
  MatchPerStreamOption(o->top_field_first, ic, ist.st, ist.top_field_first);
  MatchPerStreamOption(o->autorotate, ic, ist.st, ist.autorotate);
}

void TCustomFFmpegOpt::SetupInputAudio(TFileOptionSet* o, AVFormatContext* ic, TInputStream& ist) {
  // INT_MAX lets any channel count be guessed unless the option gives a lower limit.
  ist.guess_layout_max = INT_MAX;
  MatchPerStreamOption(o->guess_layout_max, ic, ist.st, ist.guess_layout_max);
  // The guess runs before the resample_* values are read, so they hold the guessed layout.
  GuessInputChannelLayout(ist);
  const AVCodecContext* dec = ist.dec_ctx.get();
  ist.resample_sample_fmt = dec->sample_fmt;
  ist.resample_sample_rate = dec->sample_rate;
  ist.resample_channels = dec->ch_layout.nb_channels;
  // The layout is copied into the record; a negative result from assign is fatal.
  if (ist.resample_channel_layout.assign(&dec->ch_layout) < 0) FatalError("av_mallocz() failed");
}

void TCustomFFmpegOpt::SetupInputSubtitle(TFileOptionSet* o, AVFormatContext* ic,
                                          TInputStream& ist) {
  MatchPerStreamOption(o->fix_sub_duration, ic, ist.st, ist.fix_sub_duration);
  std::string canvas;
  MatchPerStreamOption(o->canvas_sizes, ic, ist.st, canvas);
  AVCodecContext* dec = ist.dec_ctx.get();
  // The canvas size overwrites the decoder context's width and height; an empty option leaves the
  // values copied from codecpar.
  if (!canvas.empty() && av::av_parse_video_size(&dec->width, &dec->height, canvas.c_str()) < 0)
    FatalErrorFmt("Invalid canvas size: %s.", canvas.c_str());
}

// A stream without a channel layout gets the default one of its channel count, unless the count
// is above -guess_layout_max or has no default (more than 8 channels).
void TCustomFFmpegOpt::GuessInputChannelLayout(TInputStream& ist) {
  AVCodecContext* dec = ist.dec_ctx.get();
  const int channels = dec->ch_layout.nb_channels;
  // Nothing changes when the layout already has an order, the count is zero or less, or the count
  // exceeds the limit. For example, 6 channels with a limit of 2 return here.
  if (dec->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC || channels <= 0 ||
      ist.guess_layout_max < channels)
    return;
  AVChannelLayout guess{};
  av::av_channel_layout_default(&guess, channels);
  // av_channel_layout_default leaves the order unspecified for counts it has no layout for, and
  // both layouts then stay as they were.
  if (guess.order == AV_CHANNEL_ORDER_UNSPEC) return;
  // Each old layout is released before the copy. The decoder context and codecpar both get the
  // guess, so they agree.
  av::av_channel_layout_uninit(&dec->ch_layout);
  av::av_channel_layout_copy(&dec->ch_layout, &guess);
  av::av_channel_layout_uninit(&ist.st->codecpar->ch_layout);
  av::av_channel_layout_copy(&ist.st->codecpar->ch_layout, &guess);
  // The zero-filled buffer receives the layout's name for the warning.
  char text[128] = {};
  av::av_channel_layout_describe(&guess, text, sizeof text);
  GlobalLogger()->LogFmt(this, llWarning, "Guessed Channel Layout for Input Stream #%d.%d : %s",
                         ist.file_index, ist.st->index, text);
}

}  // namespace kino
