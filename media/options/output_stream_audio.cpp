// Audio output streams: channels, sample format and rate, padding, the filter description and
// the channel maps of -map_channel.
#include "media/options/ffmpeg_opt.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"

namespace kino {
namespace {

constexpr size_t kMaxChannelMaps = 32;

}  // namespace

TOutputStream* TCustomFFmpegOpt::NewAudioStream(TFileOptionSet* o, AVFormatContext* oc,
                                                int source_index) {
  TOutputStream* ost = NewOutputStream(o, oc, AVMEDIA_TYPE_AUDIO, source_index);
  if (ost->stream_copy) return ost;
  AVStream* st = ost->st;
  AVCodecContext* ctx = ost->enc_ctx.get();

  int channels = 0;
  MatchPerStreamOption(o->audio_channels, oc, st, channels);
  if (channels < 0) FatalErrorFmt("Invalid number of audio channels: %d", channels);
  if (channels > 0) {
    // A count without a layout; the output filter gives it the default layout.
    av::av_channel_layout_uninit(&ctx->ch_layout);
    ctx->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
    ctx->ch_layout.nb_channels = channels;
  }
  std::optional<std::string> format;
  MatchPerStreamOption(o->sample_fmts, oc, st, format);
  if (format) {
    ctx->sample_fmt = av::av_get_sample_fmt(format->c_str());
    if (ctx->sample_fmt == AV_SAMPLE_FMT_NONE)
      FatalErrorFmt("Invalid sample format \"%s\"", format->c_str());
  }
  MatchPerStreamOption(o->audio_sample_rate, oc, st, ctx->sample_rate);
  MatchPerStreamOption(o->apad, oc, st, ost->apad);
  ost->avfilter = OutputStreamFilters(o, oc, ost);
  ApplyChannelMaps(o, ost);
  return ost;
}

// A map applies to a muted channel or to this stream's source, and to any output pair or this
// stream's; a stream without a source takes only muted channels.
void TCustomFFmpegOpt::ApplyChannelMaps(TFileOptionSet* o, TOutputStream* ost) {
  const TInputStream* ist = ost->source_index >= 0
                                ? Finput_streams.at(static_cast<size_t>(ost->source_index)).get()
                                : nullptr;
  for (const TAudioChannelMap& map : o->audio_channel_maps) {
    const bool source = map.channel_idx == -1 || (ist && map.file_idx == ist->file_index &&
                                                  map.stream_idx == ist->st->index);
    const bool output = (map.ofile_idx == -1 || map.ofile_idx == ost->file_index) &&
                        (map.ostream_idx == -1 || map.ostream_idx == ost->st->index);
    if (!source || !output) continue;
    if (ost->audio_channels_map.size() >= kMaxChannelMaps) {
      GlobalLogger()->LogFmt(this, llFatal, "Max channel mapping for output %d.%d reached",
                             ost->file_index, ost->st->index);
      continue;
    }
    ost->audio_channels_map.push_back(map.channel_idx);
  }
}

}  // namespace kino
