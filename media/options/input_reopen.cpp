// Inputs closed while their task waits: a stand-in keeps what was read of the file (streams,
// programs, chapters, metadata) for building outputs and for the getters, and the file is opened
// again when the task starts; its streams must still be the ones the task was built on.
#include <cstring>
#include <filesystem>
#include <system_error>

#include "media/options/ffmpeg_opt.h"
#include "media/options/format_text.h"
#include "media/support/entry_tables.h"
#include "media/support/file_names.h"
#include "media/support/local_file.h"

namespace kino {
namespace {

// Only a plain local file opened through its demuxer can be opened again as it was.
bool Reopenable(const AVFormatContext* ic) {
  // Formats without a file and custom I/O are rejected first, and the url must then map to an
  // existing regular local file.
  if (!ic || !ic->url || !ic->iformat || (ic->iformat->flags & AVFMT_NOFILE) ||
      (ic->flags & AVFMT_FLAG_CUSTOM_IO))
    return false;
  const std::string path = LocalFilePath(ic->url);
  std::error_code error;
  // The error_code overload makes a filesystem failure count as false instead of throwing.
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

int CopySideData(AVStream* to, const AVStream* from) {
  for (int i = 0; i < from->nb_side_data; ++i) {
    const AVPacketSideData& sd = from->side_data[i];
    // Each side-data entry gets a new buffer of the same size and type. The first allocation
    // failure returns ENOMEM, leaving the earlier copies attached.
    std::uint8_t* data = av::av_stream_new_side_data(to, sd.type, sd.size);
    if (!data) return AVERROR(ENOMEM);
    std::memcpy(data, sd.data, sd.size);
  }
  return 0;
}

int CopyStream(AVFormatContext* to, const AVStream* from) {
  // Streams are appended, so copying them in order keeps the same indices as the source.
  AVStream* st = av::avformat_new_stream(to, nullptr);
  if (!st) return AVERROR(ENOMEM);
  const int ret = av::avcodec_parameters_copy(st->codecpar, from->codecpar);
  if (ret < 0) return ret;
  st->id = from->id;
  st->time_base = from->time_base;
  st->start_time = from->start_time;
  st->duration = from->duration;
  st->nb_frames = from->nb_frames;
  st->disposition = from->disposition;
  st->discard = from->discard;
  st->sample_aspect_ratio = from->sample_aspect_ratio;
  st->avg_frame_rate = from->avg_frame_rate;
  st->r_frame_rate = from->r_frame_rate;
  st->event_flags = from->event_flags;
  st->pts_wrap_bits = from->pts_wrap_bits;
  if (av::av_dict_copy(&st->metadata, from->metadata, 0) < 0) return AVERROR(ENOMEM);
  return CopySideData(st, from);
}

int CopyPrograms(AVFormatContext* to, const AVFormatContext* from) {
  for (unsigned i = 0; i < from->nb_programs; ++i) {
    const AVProgram* source = from->programs[i];
    // Programs are copied after the streams in StandIn, so the stream indexes they add already
    // exist in the copy.
    AVProgram* program = av::av_new_program(to, source->id);
    if (!program) return AVERROR(ENOMEM);
    program->program_num = source->program_num;
    program->discard = source->discard;
    if (av::av_dict_copy(&program->metadata, source->metadata, 0) < 0) return AVERROR(ENOMEM);
    for (unsigned s = 0; s < source->nb_stream_indexes; ++s)
      av::av_program_add_stream_index(to, source->id, source->stream_index[s]);
  }
  return 0;
}

int CopyChapters(AVFormatContext* to, const AVFormatContext* from) {
  for (unsigned i = 0; i < from->nb_chapters; ++i) {
    const AVChapter* source = from->chapters[i];
    auto* chapter = static_cast<AVChapter*>(av::av_mallocz(sizeof(AVChapter)));
    if (!chapter) return AVERROR(ENOMEM);
    chapter->id = source->id;
    chapter->time_base = source->time_base;
    chapter->start = source->start;
    chapter->end = source->end;
    int count = static_cast<int>(to->nb_chapters);
    // av_dynarray_add_nofree takes an int count, which is stored back once the add succeeds. On
    // failure the chapter is not in the array, so it is freed here.
    if (av::av_dynarray_add_nofree(&to->chapters, &count, chapter) < 0) {
      av::av_free(chapter);
      return AVERROR(ENOMEM);
    }
    to->nb_chapters = static_cast<unsigned>(count);
    // Once added, the chapter belongs to the context, so a metadata failure returns without
    // freeing it separately.
    if (av::av_dict_copy(&chapter->metadata, source->metadata, 0) < 0) return AVERROR(ENOMEM);
  }
  return 0;
}

// What an opening of the file is set up with: its flags, the probing limits (which the
// before-find-stream-info event may have set) and the forced codecs.
void CopyOpeningSettings(AVFormatContext* to, const AVFormatContext* from) {
  // StandIn and ReopenInput both use this, so a reopening starts from the settings the first open
  // ended with.
  to->flags = from->flags;
  to->probesize = from->probesize;
  to->max_analyze_duration = from->max_analyze_duration;
  to->fps_probe_size = from->fps_probe_size;
  to->format_probesize = from->format_probesize;
  to->video_codec_id = from->video_codec_id;
  to->audio_codec_id = from->audio_codec_id;
  to->subtitle_codec_id = from->subtitle_codec_id;
  to->video_codec = from->video_codec;
  to->audio_codec = from->audio_codec;
  to->subtitle_codec = from->subtitle_codec;
}

// What was read of an opened input, without its demuxer's state and its file.
InputFileContextPtr StandIn(const AVFormatContext* ic) {
  InputFileContextPtr copy(av::avformat_alloc_context(), InputFileCloser{true});
  if (!copy) return copy;
  AVFormatContext* to = copy.get();
  // The demuxer is kept, so ReopenInput can open the file again with the same one.
  to->iformat = ic->iformat;
  to->url = av::av_strdup(ic->url);
  CopyOpeningSettings(to, ic);
  to->ctx_flags = ic->ctx_flags;
  to->start_time = ic->start_time;
  to->duration = ic->duration;
  to->bit_rate = ic->bit_rate;
  to->start_time_realtime = ic->start_time_realtime;
  to->duration_estimation_method = ic->duration_estimation_method;
  bool ok = to->url && av::av_dict_copy(&to->metadata, ic->metadata, 0) >= 0;
  for (unsigned i = 0; ok && i < ic->nb_streams; ++i) ok = CopyStream(to, ic->streams[i]) >= 0;
  ok = ok && CopyPrograms(to, ic) >= 0 && CopyChapters(to, ic) >= 0;
  if (!ok) copy.reset();
  return copy;
}

std::string ChangedInputText(const std::string& fileName) {
  return FormatText("The input \"%s\" has changed since its task was queued.", fileName.c_str());
}

}  // namespace

std::vector<TStreamShape> StreamShapes(const AVFormatContext* ic) {
  std::vector<TStreamShape> shapes;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVCodecParameters* par = ic->streams[i]->codecpar;
    // Only these fields are compared later, so other parameter changes do not count as a change to
    // the input.
    shapes.push_back({par->codec_type, par->codec_id, par->width, par->height, par->sample_rate,
                      par->ch_layout.nb_channels});
  }
  return shapes;
}

bool SameShapes(const std::vector<TStreamShape>& built, const std::vector<TStreamShape>& now,
                bool forcedCodecs) {
  // Streams are compared by position. When codecs were forced, codec ids are not compared. For
  // example, 2 channels against 6 fails.
  if (built.size() != now.size()) return false;
  for (size_t i = 0; i < built.size(); ++i) {
    const TStreamShape& a = built[i];
    const TStreamShape& b = now[i];
    if (a.type != b.type || (!forcedCodecs && a.codec != b.codec) || a.width != b.width ||
        a.height != b.height || a.sampleRate != b.sampleRate || a.channels != b.channels)
      return false;
  }
  return true;
}

std::vector<std::vector<TStreamShape>> TCustomFFmpegOpt::InputStreamShapes() const {
  std::vector<std::vector<TStreamShape>> shapes;
  // One list per input file, in file order, for ChangedInput to compare later.
  for (const auto& f : Finput_files) shapes.push_back(StreamShapes(f->ctx.get()));
  return shapes;
}

std::string TCustomFFmpegOpt::ChangedInput(
    const std::vector<std::vector<TStreamShape>>& built) const {
  for (size_t i = 0; i < Finput_files.size(); ++i) {
    const TInputFile& f = *Finput_files[i];
    // For example, with shapes for 2 files and 3 files now, the third file is reported. With more
    // shapes than files, the general text is returned.
    if (i >= built.size() ||
        !SameShapes(built[i], StreamShapes(f.ctx.get()), f.reopen.forced_codecs))
      return ChangedInputText(FileNameFromLibrary(f.ctx->url));
  }
  return built.size() == Finput_files.size() ? "" : "The inputs of the task have changed.";
}

bool TCustomFFmpegOpt::CloseInputUntilStart(int fileIndex) {
  if (fileIndex < 0 || fileIndex >= static_cast<int>(Finput_files.size())) return false;
  TInputFile& f = *Finput_files[static_cast<size_t>(fileIndex)];
  // When false is returned, the file stays open: the index is out of range, the file is already
  // closed, or it cannot be reopened.
  if (f.closed || !Reopenable(f.ctx.get())) return false;
  InputFileContextPtr standIn = StandIn(f.ctx.get());
  if (!standIn) return false;  // out of memory: the file stays open, the task still runs
  PointStreamsAt(f, standIn.get());
  f.ctx = std::move(standIn);
  f.closed = true;
  InputFileReplaced(fileIndex);
  return true;
}

void TCustomFFmpegOpt::PointStreamsAt(const TInputFile& f, AVFormatContext* ic) {
  for (int i = 0; i < f.nb_streams; ++i)
    Finput_streams[static_cast<size_t>(f.ist_index + i)]->st = ic->streams[i];
}

int TCustomFFmpegOpt::ReopenClosedInputs() {
  for (size_t i = 0; i < Finput_files.size(); ++i) {
    // The loop stops at the first failure; files before it are reopened and later ones stay
    // closed.
    if (!Finput_files[i]->closed) continue;
    const int ret = ReopenInput(*Finput_files[i]);
    if (ret < 0) return ret;
    InputFileReplaced(static_cast<int>(i));
  }
  return 0;
}

int TCustomFFmpegOpt::ReopenInput(TInputFile& f) {
  const AVFormatContext* built = f.ctx.get();
  const std::string fileName = FileNameFromLibrary(built->url);
  InputFileContextPtr ic(av::avformat_alloc_context());
  if (!ic) return FailReopen("avformat_alloc_context() failed", AVERROR(ENOMEM));
  CopyOpeningSettings(ic.get(), built);
  ic->interrupt_callback = FReadCallback;
  AVDict options;
  // The open works on a copy, so f.reopen.format_opts stays whole for later reopenings.
  av::av_dict_copy(options.address(), f.reopen.format_opts.get(), 0);
  FLastRead = Now();
  // Ownership goes to the call as a raw pointer and is taken back from whatever it leaves in raw.
  AVFormatContext* raw = ic.release();
  int ret = OpenInputUnicodeAware(&raw, built->url, built->iformat, options.address());
  ic.reset(raw);
  if (ret < 0) return FailReopen(error_text(fileName, ret), ret);
  TStreamInfoOptions probe = stream_info_options(ic.get(), f.reopen.codec_opts.get());
  FLastRead = Now();
  ret = av::avformat_find_stream_info(ic.get(), probe.data());
  if (ret < 0)
    return FailReopen(FormatText("%s: could not find codec parameters", fileName.c_str()), ret);
  // Shapes are checked before anything is copied over. A changed file fails with
  // AVERROR_INVALIDDATA.
  if (!SameShapes(StreamShapes(built), StreamShapes(ic.get()), f.reopen.forced_codecs))
    return FailReopen(ChangedInputText(fileName), AVERROR_INVALIDDATA);
  // What building set on the streams (used or not, tags, guessed layouts) goes along.
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    // The discard state and parameters set while building override what probing found.
    ic->streams[i]->discard = built->streams[i]->discard;
    ret = av::avcodec_parameters_copy(ic->streams[i]->codecpar, built->streams[i]->codecpar);
    if (ret < 0) return FailReopen(error_text("avcodec_parameters_copy", ret), ret);
  }
  if (f.reopen.seek) {
    FLastRead = Now();
    const std::int64_t at = f.reopen.seek_timestamp;
    // With stream -1, the timestamp is in microseconds. A failed seek only warns; for example,
    // 2500000 is logged as 2.500.
    if (av::avformat_seek_file(ic.get(), -1, INT64_MIN, at, at, 0) < 0)
      GlobalLogger()->LogFmt(this, llWarning, "%s: could not seek to position %0.3f",
                             fileName.c_str(), static_cast<double>(at) / 1000000);
  }
  PointStreamsAt(f, ic.get());
  f.ctx = std::move(ic);
  f.closed = false;
  return 0;
}

int TCustomFFmpegOpt::FailReopen(const std::string& text, int code) {
  // The message is recorded and logged, and the code is returned unchanged so callers can return
  // it directly.
  FLastErrMsg = text;
  GlobalLogger()->Log(this, llError, text);
  return code;
}

}  // namespace kino
