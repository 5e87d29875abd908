// Which input streams become output streams: unlabelled complex graph outputs, explicit -map
// entries, or the automatic choice of the best video, audio and subtitle stream.
#include <cstdint>

#include "media/options/ffmpeg_opt.h"
#include "media/options/format_text.h"
#include "media/support/entry_tables.h"

namespace kino {
namespace {

AVMediaType PadType(const AVFilterInOut* out) {
  return av::avfilter_pad_get_type(out->filter_ctx->output_pads, out->pad_idx);
}

bool TypeDisabled(const TFileOptionSet* o, AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return o->video_disable != 0;
    case AVMEDIA_TYPE_AUDIO: return o->audio_disable != 0;
    case AVMEDIA_TYPE_SUBTITLE: return o->subtitle_disable != 0;
    case AVMEDIA_TYPE_DATA: return o->data_disable != 0;
    default: return false;
  }
}

// A codec pair whose specifier is exactly "s".
bool SubtitleCodecNamed(const TFileOptionSet* o) {
  for (const TSpecifierValue<std::string>& pair : o->codec_names)
    if (pair.specifier == "s") return true;
  return false;
}

}  // namespace

// Unlabelled outputs of complex graphs take the place of the automatic choice of their type.
void TCustomFFmpegOpt::MapUnlabeledGraphOutputs(TFileOptionSet* o, AVFormatContext* oc) {
  for (const std::unique_ptr<TFilterGraph>& fg : Ffiltergraphs) {
    for (const std::unique_ptr<TOutputFilter>& ofilter : fg->outputs) {
      if (ofilter->ost || !ofilter->out_tmp || ofilter->out_tmp->name) continue;
      switch (PadType(ofilter->out_tmp.get())) {
        case AVMEDIA_TYPE_VIDEO: o->video_disable = 1; break;
        case AVMEDIA_TYPE_AUDIO: o->audio_disable = 1; break;
        case AVMEDIA_TYPE_SUBTITLE: o->subtitle_disable = 1; break;
        default: break;
      }
      InitOutputFilter(ofilter.get(), o, oc);
    }
  }
}

int TCustomFFmpegOpt::MapOutputStreams(TFileOptionSet* o, AVFormatContext* oc, bool joining) {
  for (const TStreamMap& map : o->stream_maps) {
    if (map.disabled) continue;
    if (!map.linklabel.empty()) {
      TOutputFilter* ofilter = FindLabelledGraphOutput(map.linklabel);
      if (!ofilter)
        return FailOutput(FormatText("Output with label \"%s\" does not exist in any defined "
                                     "filter graph, or was already used elsewhere.",
                                     map.linklabel.c_str()));
      InitOutputFilter(ofilter, o, oc);
      continue;
    }
    if (joining && map.file_index != 0) continue;
    const int source = InputStreamIndex(map.file_index, map.stream_index);
    const AVMediaType type = Finput_streams[static_cast<size_t>(source)]->st->codecpar->codec_type;
    if (TypeDisabled(o, type)) continue;
    TOutputStream* ost = NewStreamOfType(o, oc, type, source);
    if (!ost)
      return FailOutput(FormatText("Cannot map stream #%d:%d - unsupported type.",
                                   map.file_index, map.stream_index));
    ost->sync_ist = Finput_streams[static_cast<size_t>(
                                       InputStreamIndex(map.sync_file_index,
                                                        map.sync_stream_index))].get();
  }
  return 0;
}

TOutputFilter* TCustomFFmpegOpt::FindLabelledGraphOutput(const std::string& label) const {
  for (const std::unique_ptr<TFilterGraph>& fg : Ffiltergraphs)
    for (const std::unique_ptr<TOutputFilter>& ofilter : fg->outputs)
      if (!ofilter->ost && ofilter->out_tmp && ofilter->out_tmp->name &&
          label == ofilter->out_tmp->name)
        return ofilter.get();
  return nullptr;
}

int TCustomFFmpegOpt::InputStreamIndex(int fileIndex, int streamIndex) const {
  return Finput_files[static_cast<size_t>(fileIndex)]->ist_index + streamIndex;
}

TOutputStream* TCustomFFmpegOpt::NewStreamOfType(TFileOptionSet* o, AVFormatContext* oc,
                                                 AVMediaType type, int source) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return NewVideoStream(o, oc, source);
    case AVMEDIA_TYPE_AUDIO: return NewAudioStream(o, oc, source);
    case AVMEDIA_TYPE_SUBTITLE: return NewSubtitleStream(o, oc, source);
    case AVMEDIA_TYPE_DATA: return NewDataStream(o, oc, source);
    case AVMEDIA_TYPE_ATTACHMENT: return NewAttachmentStream(o, oc, source);
    default: return nullptr;
  }
}

int TCustomFFmpegOpt::SelectOutputStreams(TFileOptionSet* o, AVFormatContext* oc, bool joining) {
  const int end = joining ? Finput_files[0]->nb_streams : static_cast<int>(Finput_streams.size());
  const TStreamChoice choice = ChooseInputStreams(o, oc, 0, end);
  if (choice.video >= 0) NewVideoStream(o, oc, choice.video);
  if (choice.audio >= 0) NewAudioStream(o, oc, choice.audio);
  if (choice.subtitle >= 0) NewSubtitleStream(o, oc, choice.subtitle);
  return 0;
}

// Among the input streams [first, end): the video stream with the largest picture, the audio
// stream with the most channels (the earlier one on a tie) and the first subtitle stream, each
// only where the format and the options let that type be chosen. The format's default codecs
// are the library's guess from the format and the file name (a segment muxer has none of its
// own: "seg%03d.mp4" writes MP4 pieces).
TCustomFFmpegOpt::TStreamChoice TCustomFFmpegOpt::ChooseInputStreams(TFileOptionSet* o,
                                                                     const AVFormatContext* oc,
                                                                     int first, int end) const {
  const AVOutputFormat* fmt = oc->oformat;
  auto guess = [&](AVMediaType type) {
    return av::av_guess_codec(fmt, nullptr, oc->url, nullptr, type);
  };
  TStreamChoice choice;
  const AVCodecID video = guess(AVMEDIA_TYPE_VIDEO);
  if (!o->video_disable && video != AV_CODEC_ID_NONE)
    choice.video = BestVideoStream(fmt, video, first, end);
  if (!o->audio_disable && guess(AVMEDIA_TYPE_AUDIO) != AV_CODEC_ID_NONE) {
    int best = 0;
    for (int i = first; i < end; ++i) {
      const AVCodecParameters* par = Finput_streams[static_cast<size_t>(i)]->st->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->ch_layout.nb_channels > best) {
        best = par->ch_layout.nb_channels;
        choice.audio = i;
      }
    }
  }
  if (!o->subtitle_disable &&
      (guess(AVMEDIA_TYPE_SUBTITLE) != AV_CODEC_ID_NONE || SubtitleCodecNamed(o))) {
    for (int i = first; i < end && choice.subtitle < 0; ++i)
      if (Finput_streams[static_cast<size_t>(i)]->st->codecpar->codec_type ==
          AVMEDIA_TYPE_SUBTITLE)
        choice.subtitle = i;
  }
  return choice;
}

// An attached picture counts as area 1, unless the format takes attached pictures for its
// video codec: then only they qualify.
int TCustomFFmpegOpt::BestVideoStream(const AVOutputFormat* fmt, AVCodecID codec, int first,
                                      int end) const {
  const bool apic = av::avformat_query_codec(fmt, codec, 0) ==
                    static_cast<int>(MKTAG('A', 'P', 'I', 'C'));
  std::int64_t area = 0;
  int best = -1;
  for (int i = first; i < end; ++i) {
    const AVStream* st = Finput_streams[static_cast<size_t>(i)]->st;
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    const bool attached = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    if (apic && !attached) continue;
    std::int64_t size = static_cast<std::int64_t>(st->codecpar->width) * st->codecpar->height;
    if (attached && !apic) size = 1;
    if (size > area) {
      area = size;
      best = i;
    }
  }
  return best;
}

}  // namespace kino
