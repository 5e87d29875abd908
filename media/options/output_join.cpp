// Joining inputs into one output: the first output file's streams are the template; every
// further input gets copies of them (one output file record each, on the same container),
// linked to its own streams by the same maps or automatic rules.
#include "media/options/ffmpeg_opt.h"
#include "media/support/entry_tables.h"

namespace kino {
namespace {

AVDict CopyDict(const AVDict& dict) {
  AVDict copy;
  av::av_dict_copy(copy.address(), dict.get(), 0);
  return copy;
}

// A copy that writes to the same output stream with the same encoder and settings, without a
// source, filter or state of its own yet.
std::unique_ptr<TOutputStream> CopyJoinStream(const TOutputStream& t, int fileIndex) {
  auto c = std::make_unique<TOutputStream>();
  c->file_index = fileIndex;
  c->index = t.index;
  c->st = t.st;
  c->last_mux_dts = t.last_mux_dts;
  c->bitstream_filters = t.bitstream_filters;
  c->enc = t.enc;
  c->enc_ctx = t.enc_ctx;
  c->max_frames = t.max_frames;
  c->frame_rate = t.frame_rate;
  c->force_fps = t.force_fps;
  c->top_field_first = t.top_field_first;
  c->frame_aspect_ratio = t.frame_aspect_ratio;
  c->forced_keyframes = t.forced_keyframes;
  c->audio_channels_map = t.audio_channels_map;
  c->logfile_prefix = t.logfile_prefix;
  c->avfilter = t.avfilter;
  c->user_filters = t.user_filters;
  c->sws_flags = t.sws_flags;
  c->opts = CopyDict(t.opts);
  c->swr_opts = CopyDict(t.swr_opts);
  c->resample_opts = CopyDict(t.resample_opts);
  c->apad = t.apad;
  c->finished = t.finished;
  c->stream_copy = t.stream_copy;
  c->attachment_filename = t.attachment_filename;
  c->copy_initial_nonkeyframes = t.copy_initial_nonkeyframes;
  c->copy_prior_start = t.copy_prior_start;
  c->keep_pix_fmt = t.keep_pix_fmt;
  c->last_pts = t.last_pts;
  c->last_dts = t.last_dts;
  c->is_filter_codec_opts = t.is_filter_codec_opts;
  c->is_avcodec_get_context_defaults = t.is_avcodec_get_context_defaults;
  return c;
}

}  // namespace

int TCustomFFmpegOpt::PrepareJoin(TFileOptionSet* o) {
  const TOutputFile& first = *Foutput_files.front();
  Fnb_output_streams_join = static_cast<int>(Foutput_streams.size()) - first.ost_index;
  for (size_t k = 1; k < Finput_files.size(); ++k) {
    if (!JoinInput(o, static_cast<int>(k))) {
      FJoinMode = false;
      Fnb_output_streams_join = 0;
      return FailOutput("Cannot join files with diffrent steams state");
    }
  }
  std::int64_t total = 0;
  for (const std::unique_ptr<TInputFile>& f : Finput_files)
    if (f->ctx->duration != AV_NOPTS_VALUE) total += f->ctx->duration;
  FOutputDuration = total == 0 ? -1 : total;
  return 0;
}

// Copies the template streams for input k and links them; false when one that needs a source
// finds none.
bool TCustomFFmpegOpt::JoinInput(TFileOptionSet* o, int k) {
  const TOutputFile& first = *Foutput_files.front();
  const int fileIndex = static_cast<int>(Foutput_files.size());
  const int firstCopy = static_cast<int>(Foutput_streams.size());
  std::vector<bool> needsSource;
  for (int i = 0; i < Fnb_output_streams_join; ++i) {
    const TOutputStream& t = *Foutput_streams[static_cast<size_t>(first.ost_index + i)];
    needsSource.push_back(t.source_index >= 0);
    Foutput_streams.push_back(CopyJoinStream(t, fileIndex));
  }
  LinkJoinCopies(o, k, firstCopy, needsSource);
  for (int i = 0; i < Fnb_output_streams_join; ++i)
    if (needsSource[static_cast<size_t>(i)] &&
        Foutput_streams[static_cast<size_t>(firstCopy + i)]->source_index < 0)
      return false;
  auto of = std::make_unique<TOutputFile>();
  of->ctx = first.ctx;
  of->opts = CopyDict(first.opts);
  of->ost_index = firstCopy;
  of->recording_time = first.recording_time;
  of->start_time = first.start_time;
  of->limit_filesize = first.limit_filesize;
  of->shortest = first.shortest;
  Foutput_files.push_back(std::move(of));
  return true;
}

void TCustomFFmpegOpt::LinkJoinCopies(TFileOptionSet* o, int k, int firstCopy,
                                      const std::vector<bool>& needsSource) {
  const TInputFile& in = *Finput_files[static_cast<size_t>(k)];
  if (!o->stream_maps.empty()) {
    for (const TStreamMap& map : o->stream_maps) {
      if (map.disabled || !map.linklabel.empty() || map.file_index != k) continue;
      TInputStream* sync = Finput_streams[static_cast<size_t>(
          InputStreamIndex(map.sync_file_index, map.sync_stream_index))].get();
      LinkJoinCopy(InputStreamIndex(k, map.stream_index), sync, firstCopy, needsSource);
    }
    return;
  }
  const TStreamChoice choice = ChooseInputStreams(o, Foutput_files.front()->ctx.get(), in.ist_index,
                                                  in.ist_index + in.nb_streams);
  for (int source : {choice.video, choice.audio, choice.subtitle})
    if (source >= 0)
      LinkJoinCopy(source, Finput_streams[static_cast<size_t>(source)].get(), firstCopy,
                   needsSource);
}

// Links the first unlinked copy of the source's media type to it and enables the source.
void TCustomFFmpegOpt::LinkJoinCopy(int source, TInputStream* sync, int firstCopy,
                                    const std::vector<bool>& needsSource) {
  TInputStream& ist = *Finput_streams[static_cast<size_t>(source)];
  for (size_t i = 0; i < needsSource.size(); ++i) {
    TOutputStream& copy = *Foutput_streams[static_cast<size_t>(firstCopy) + i];
    if (!needsSource[i] || copy.source_index >= 0 ||
        copy.st->codecpar->codec_type != ist.st->codecpar->codec_type)
      continue;
    copy.source_index = source;
    copy.sync_ist = sync;
    EnableInputStream(&ist);
    return;
  }
}

}  // namespace kino
