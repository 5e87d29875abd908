// Opening an input file: the container, its stream information, the start offset and the file
// record. The input streams are set up in input_streams.cpp.
#include <algorithm>

#include "media/options/ffmpeg_opt.h"
#include "media/options/format_text.h"
#include "media/support/entry_tables.h"
#include "media/support/file_names.h"
#include "media/support/logger.h"

namespace kino {
namespace {

bool FormatHasOption(const AVInputFormat* fmt, const char* name) {
  // With no forced format, or one without private options, the answer is false.
  if (!fmt || !fmt->priv_class) return false;
  const AVClass* cls = fmt->priv_class;
  // AV_OPT_SEARCH_FAKE_OBJ searches the class alone, without a format instance.
  return av::av_opt_find(&cls, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

// The last pair's value, whatever its specifier.
template <typename T>
const T* LastValue(const TSpecList<T>& list) {
  // Later pairs override earlier ones, so the last value given wins for the whole file.
  return list.empty() ? nullptr : &list.back().u;
}

}  // namespace

int TCustomFFmpegOpt::OpenInputFile(TFileOptionSet* o, const std::string& options,
                                    const std::string& fileName, const std::string& presets) {
  const std::string libName = FileNameToLibrary(fileName);
  // Options are parsed into o before anything is opened, so a parse error returns before any
  // record exists.
  int ret = ParseOptionString(o, options, presets, kInputFile, libName, ofInput);
  if (ret < 0) return ret;
  // The list sizes before this attempt mark where a rollback cuts back to.
  const size_t fileCount = Finput_files.size();
  const size_t streamCount = Finput_streams.size();
  // An exception rolls back the new records and is rethrown; a negative result rolls back too.
  // Success returns the new file's index.
  try {
    ret = OpenInputSteps(o, fileName, libName);
  } catch (...) {
    DropInputsFrom(fileCount, streamCount);
    throw;
  }
  if (ret < 0) DropInputsFrom(fileCount, streamCount);
  return ret;
}

// A failed opening leaves the task as it was: records of the file and its streams go again.
void TCustomFFmpegOpt::DropInputsFrom(size_t fileCount, size_t streamCount) noexcept {
  // Stream records go before file records because their st pointers lead into the container a file
  // record holds.
  if (Finput_streams.size() > streamCount) Finput_streams.resize(streamCount);
  if (Finput_files.size() > fileCount) Finput_files.resize(fileCount);
}

int TCustomFFmpegOpt::OpenInputSteps(TFileOptionSet* o, const std::string& fileName,
                                     const std::string& libName) {
  InputFileContextPtr ic;
  TInputReopen reopen;
  ApplyTimeLimits(o);
  int ret = OpenInputContainer(o, fileName, libName, ic, reopen);
  if (ret < 0) return ret;
  // The reopen record keeps its own copy of the codec options and whether any decoder was forced.
  av::av_dict_copy(reopen.codec_opts.address(), o->g->codec_opts.get(), 0);
  reopen.forced_codecs = !o->codec_names.empty();
  ret = ProbeInputStreams(o, ic, fileName);
  if (ret < 0) return ret;
  // ApplyStartFromEnd may set o->start_time, so -sseof with a known duration also turns
  // reopen.seek on.
  if ((ret = ApplyStartFromEnd(o, ic.get(), fileName)) < 0) return ret;
  const std::int64_t timestamp = SeekInputStart(o, ic.get(), fileName);
  reopen.seek = o->start_time != kNoTime;
  reopen.seek_timestamp = timestamp;
  // The file's index and first stream slot are taken before streams are added; firstStream becomes
  // the file's ist_index.
  const int fileIndex = static_cast<int>(Finput_files.size());
  const int firstStream = static_cast<int>(Finput_streams.size());
  AddInputStreams(o, ic.get(), fileIndex);
  av::av_dump_format(ic.get(), fileIndex, fileName.c_str(), 0);
  // ic is moved into the file record here, so every use of ic.get() must come before this line.
  AppendInputFile(o, std::move(ic), timestamp, firstStream);
  Finput_files.back()->reopen = std::move(reopen);
  std::vector<const AVDictionary*> used;
  for (size_t i = static_cast<size_t>(firstStream); i < Finput_streams.size(); ++i)
    used.push_back(Finput_streams[i]->opts.get());
  ret = CheckUnusedCodecOptions(o, used, false, fileIndex, fileName);
  if (ret < 0) return ret;
  DumpAttachments(o, fileIndex);
  return fileIndex;
}

// Forced format, raw-input parameters, forced decoders, interrupt callback, open, unused
// container options.
int TCustomFFmpegOpt::OpenInputContainer(TFileOptionSet* o, const std::string& fileName,
                                         const std::string& libName, InputFileContextPtr& ic,
                                         TInputReopen& reopen) {
  const AVInputFormat* fmt = nullptr;
  if (o->format) {
    // An unknown forced format fails with EINVAL before any context is allocated.
    fmt = av::av_find_input_format(o->format->c_str());
    if (!fmt) return FailOpen(FormatText("Unknown input format: \"%s\"", o->format->c_str()),
                              AVERROR(EINVAL));
  }
  ic.reset(av::avformat_alloc_context());
  if (!ic) return FailOpen("avformat_alloc_context() failed", AVERROR(ENOMEM));
  // Raw-input options and forced decoders are set before the open call, which is handed them.
  SetRawInputOptions(o, fmt);
  SetForcedDecoders(o, ic.get());
  ic->flags |= AVFMT_FLAG_NONBLOCK;
  if (o->bitexact) ic->flags |= AVFMT_FLAG_BITEXACT;
  // FLastRead is restamped before each blocking library call here (open, stream probe, seek);
  // FReadCallback is installed as the context's interrupt callback.
  ic->interrupt_callback = FReadCallback;
  FLastRead = Now();
  // format_opts is copied for reopening before the open call, which receives the dictionary's
  // address. What is left afterwards goes to CheckConsumedOptions.
  av::av_dict_copy(reopen.format_opts.address(), o->g->format_opts.get(), 0);
  // The open call takes the context pointer by address and may replace or clear it, so ownership
  // is handed to it and taken back whatever the result.
  AVFormatContext* raw = ic.release();
  const int ret = OpenInputUnicodeAware(&raw, libName.c_str(), fmt, o->g->format_opts.address());
  ic.reset(raw);
  if (ret < 0) return FailOpen(error_text(fileName, ret), ret);
  CheckConsumedOptions(o->g->format_opts.get());
  return 0;
}

int TCustomFFmpegOpt::FailOpen(const std::string& text, int code) {
  // Stores and logs the message, then returns the code for the caller to pass up.
  FLastErrMsg = text;
  GlobalLogger()->Log(this, llFatal, text);
  return code;
}

void TCustomFFmpegOpt::SetRawInputOptions(TFileOptionSet* o, const AVInputFormat* fmt) {
  AVDictionary** dict = o->g->format_opts.address();
  // Sample rate, video size and pixel format are always passed on. Channels and framerate are
  // passed only when the forced format declares those options.
  if (const int* rate = LastValue(o->audio_sample_rate))
    av::av_dict_set(dict, "sample_rate", std::to_string(*rate).c_str(), 0);
  if (const int* channels = LastValue(o->audio_channels); channels && FormatHasOption(fmt, "channels"))
    av::av_dict_set(dict, "channels", std::to_string(*channels).c_str(), 0);
  if (const std::string* rate = LastValue(o->frame_rates); rate && FormatHasOption(fmt, "framerate"))
    av::av_dict_set(dict, "framerate", rate->c_str(), 0);
  if (const std::string* size = LastValue(o->frame_sizes))
    av::av_dict_set(dict, "video_size", size->c_str(), 0);
  if (const std::string* pixFmt = LastValue(o->frame_pix_fmts))
    av::av_dict_set(dict, "pixel_format", pixFmt->c_str(), 0);
}

// Codec pairs whose specifier is exactly "v", "a" or "s" force the container's decoders.
void TCustomFFmpegOpt::SetForcedDecoders(TFileOptionSet* o, AVFormatContext* ic) {
  const std::string* names[3] = {};
  // Only the exact specifiers "v", "a" and "s" count, and the last such pair wins; "v:0" is not
  // used here.
  for (const TSpecifierValue<std::string>& pair : o->codec_names) {
    if (pair.specifier == "v") names[0] = &pair.u;
    if (pair.specifier == "a") names[1] = &pair.u;
    if (pair.specifier == "s") names[2] = &pair.u;
  }
  if (names[0]) {
    ic->video_codec = FindCodecOrFail(*names[0], AVMEDIA_TYPE_VIDEO, false);
    // The id is copied from the codec that was found.
    ic->video_codec_id = ic->video_codec->id;
  }
  if (names[1]) {
    ic->audio_codec = FindCodecOrFail(*names[1], AVMEDIA_TYPE_AUDIO, false);
    ic->audio_codec_id = ic->audio_codec->id;
  }
  if (names[2]) {
    ic->subtitle_codec = FindCodecOrFail(*names[2], AVMEDIA_TYPE_SUBTITLE, false);
    ic->subtitle_codec_id = ic->subtitle_codec->id;
  }
}

// Forced codec ids, the before-find-stream-info event, the stream information.
int TCustomFFmpegOpt::ProbeInputStreams(TFileOptionSet* o, InputFileContextPtr& ic,
                                        const std::string& fileName) {
  for (unsigned i = 0; i < ic->nb_streams; ++i) ChooseDecoder(o, ic.get(), ic->streams[i]);
  // The per-stream option dictionaries live in probe until avformat_find_stream_info has returned.
  TStreamInfoOptions probe = stream_info_options(ic.get(), o->g->codec_opts.get());
  if (FOnBeforeFindStreamInfo) FOnBeforeFindStreamInfo(this, ic.get());
  FLastRead = Now();
  const int ret = av::avformat_find_stream_info(ic.get(), probe.data());
  if (ret < 0) {
    // On failure the container is closed before the error is returned.
    ic.reset();
    return FailOpen(FormatText("%s: could not find codec parameters", fileName.c_str()), ret);
  }
  return 0;
}

// -sseof: a start before the end, when the length is known (a stream of unknown length keeps
// its start, with a warning).
int TCustomFFmpegOpt::ApplyStartFromEnd(TFileOptionSet* o, AVFormatContext* ic,
                                        const std::string& fileName) {
  if (o->start_time_eof == kNoTime) return 0;
  if (o->start_time != kNoTime) {
    GlobalLogger()->Log(this, llWarning, "Cannot use -ss and -sseof both, using -ss");
    return 0;
  }
  // A zero or positive -sseof value is an error.
  if (o->start_time_eof >= 0)
    return FailOpen("-sseof value must be negative; aborting", AVERROR(EINVAL));
  if (ic->duration <= 0) {
    GlobalLogger()->LogFmt(this, llWarning, "Cannot use -sseof, duration of %s not known",
                           fileName.c_str());
    return 0;
  }
  // Example: duration 60 s (60000000) with -sseof -10 s (-10000000) gives start 50000000, while
  // -sseof -90 s clamps to 0.
  o->start_time = std::max<std::int64_t>(0, o->start_time_eof + ic->duration);
  return 0;
}

// The -ss position in container time; seeks there when -ss was given.
std::int64_t TCustomFFmpegOpt::SeekInputStart(TFileOptionSet* o, AVFormatContext* ic,
                                              const std::string& fileName) {
  // Times here are in microseconds, as the division by 1000000 in the warning shows.
  std::int64_t timestamp = o->start_time == kNoTime ? 0 : o->start_time;
  if (ic->duration != AV_NOPTS_VALUE)
    FInputDuration = std::max<std::int64_t>(FInputDuration, ic->duration - timestamp);
  // The container's own start is added: a 1.4 s start with -ss 10 s seeks to 11.4 s. The sum is
  // returned even without -ss.
  if (ic->start_time != AV_NOPTS_VALUE) timestamp += ic->start_time;
  if (o->start_time != kNoTime) {
    FLastRead = Now();
    // Stream -1 with the window [INT64_MIN, timestamp] asks for a position at or before the
    // target; a failed seek only warns.
    if (av::avformat_seek_file(ic, -1, INT64_MIN, timestamp, timestamp, 0) < 0)
      GlobalLogger()->LogFmt(this, llWarning, "%s: could not seek to position %0.3f",
                             fileName.c_str(), static_cast<double>(timestamp) / 1000000);
  }
  return timestamp;
}

void TCustomFFmpegOpt::AppendInputFile(TFileOptionSet* o, InputFileContextPtr ic,
                                       std::int64_t timestamp, int firstStream) {
  std::unique_ptr<TInputFile> f;
  try {
    f = std::make_unique<TInputFile>();
  } catch (const std::bad_alloc&) {
    FatalError("av_mallocz() failed");
  }
  // nb_streams is read before ic is moved, since ic is empty afterwards.
  f->nb_streams = static_cast<int>(ic->nb_streams);
  f->ctx = std::move(ic);
  f->ist_index = firstStream;
  f->start_time = o->start_time;
  f->recording_time = o->recording_time;
  f->input_ts_offset = o->input_ts_offset;
  // Without copy_ts the input's start is subtracted: a 1.4 s container start with no -ss and no
  // input offset gives ts_offset -1400000.
  f->ts_offset = o->input_ts_offset - (Fcopy_ts ? 0 : timestamp);
  f->rate_emu = o->rate_emu;
  f->accurate_seek = o->accurate_seek;
  f->loop = o->stream_loop;
  Finput_files.push_back(std::move(f));
}

}  // namespace kino
