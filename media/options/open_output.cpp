// Opening an output file: the container, the output file record, the streams (stream_mapping.cpp),
// attachments (output_attachments.cpp), metadata and chapters (metadata_maps.cpp), the file
// itself and, when inputs are joined, one set of output streams per input (output_join.cpp).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>

#include "media/options/ffmpeg_opt.h"
#include "media/options/format_text.h"
#include "media/support/av_helpers.h"
#include "media/support/entry_tables.h"
#include "media/support/file_names.h"
#include "media/support/local_file.h"
#include "media/support/logger.h"

namespace kino {

int TCustomFFmpegOpt::OpenOutputFile(TFileOptionSet* o, const std::string& options, bool join,
                                     const std::string& fileName, const std::string& presets) {
  const std::string libName = FileNameToLibrary(fileName);
  const int parsed = ParseOptionString(o, options, presets, kOutputFile, libName, ofOutput);
  if (parsed < 0) return parsed;
  if (FJoinMode || (join && Finput_files.size() > 1 && !Foutput_files.empty()))
    return FailOutput("Cannot join more than one output file.");
  const TOutputState before{Foutput_files.size(), Foutput_streams.size(), FOutputDuration};
  int ret = -1;
  try {
    ret = OpenOutputSteps(o, join && Finput_files.size() > 1, fileName, libName);
  } catch (...) {
    DropOutputsFrom(before);
    throw;
  }
  if (ret < 0) {
    DropOutputsFrom(before);
    return ret;
  }
  for (size_t i = before.files; i < Foutput_files.size(); ++i)
    DropMuxerPrivateData(Foutput_files[i]->ctx.get());
  return ret;
}

int TCustomFFmpegOpt::FailOutput(const std::string& text, TLogLevel level) {
  FLastErrMsg = text;
  GlobalLogger()->Log(this, level, text);
  return -1;
}

int TCustomFFmpegOpt::OpenOutputSteps(TFileOptionSet* o, bool joining,
                                      const std::string& fileName, const std::string& libName) {
  if (!Ffiltergraphs.empty() && ConfigureComplexFiltergraphs() < 0)
    return FailOutput("Error configuring filters.");
  ApplyTimeLimits(o);
  int ret = CreateOutputFile(o, fileName, libName);
  if (ret < 0) return ret;
  TOutputFile& of = *Foutput_files.back();
  AVFormatContext* oc = of.ctx.get();
  MapUnlabeledGraphOutputs(o, oc);
  ret = o->stream_maps.empty() ? SelectOutputStreams(o, oc, joining) : MapOutputStreams(o, oc, joining);
  if (ret < 0) return ret;
  if ((ret = AddAttachments(o, oc)) < 0) return ret;
  if ((ret = SetCopiedStreamFlags(o, oc, of.ost_index)) < 0) return ret;
  std::vector<const AVDictionary*> used;
  for (size_t i = static_cast<size_t>(of.ost_index); i < Foutput_streams.size(); ++i)
    used.push_back(Foutput_streams[i]->opts.get());
  const int fileIndex = static_cast<int>(Foutput_files.size()) - 1;
  if ((ret = CheckUnusedCodecOptions(o, used, true, fileIndex, fileName)) < 0) return ret;
  if ((ret = OpenOutputIO(o, of, fileName, libName)) < 0) return ret;
  if ((ret = ApplyMetadataMaps(o, oc)) < 0) return ret;
  if ((ret = MapChapters(o, of)) < 0) return ret;
  CopyDefaultMetadata(o, of);
  if ((ret = ApplyMetadataOptions(o, oc)) < 0) return ret;
  if (joining) {
    if (PrepareJoin(o) < 0) return -1;
    FJoinMode = true;
  }
  return fileIndex;
}

// -t and -to: -t wins; -to alone becomes -t from the -ss position.
void TCustomFFmpegOpt::ApplyTimeLimits(TFileOptionSet* o) {
  if (o->stop_time != kInt64Max && o->recording_time != kInt64Max) {
    o->stop_time = kInt64Max;
    GlobalLogger()->Log(this, llWarning, "-t and -to cannot be used together; using -t.");
  }
  if (o->stop_time == kInt64Max) return;
  const std::int64_t start = o->start_time == kNoTime ? 0 : o->start_time;
  if (o->stop_time > start) {
    o->recording_time = o->stop_time - start;
  } else {
    o->stop_time = kInt64Max;
    GlobalLogger()->Log(this, llWarning, "-to value smaller than -ss; ignoring -to.");
  }
}

// The container and the output file record.
int TCustomFFmpegOpt::CreateOutputFile(TFileOptionSet* o, const std::string& fileName,
                                       const std::string& libName) {
  AVFormatContext* raw = nullptr;
  const int ret = av::avformat_alloc_output_context2(
      &raw, nullptr, o->format ? o->format->c_str() : nullptr, libName.c_str());
  if (ret < 0 || !raw) return FailOutput(error_text(fileName, ret < 0 ? ret : AVERROR(ENOMEM)));
  OutputFileContextPtr oc = MakeOutputFileContext(raw, &FFileGate);
  std::unique_ptr<TOutputFile> of;
  try {
    of = std::make_unique<TOutputFile>();
  } catch (const std::bad_alloc&) {
    FatalError("av_mallocz() failed");
  }
  of->ost_index = static_cast<int>(Foutput_streams.size());
  of->recording_time = o->recording_time;
  of->start_time = o->start_time;
  of->limit_filesize = o->limit_filesize;
  of->shortest = o->shortest;
  av::av_dict_copy(of->opts.address(), o->g->format_opts.get(), 0);
  if (o->recording_time != kInt64Max) {
    raw->duration = o->recording_time;
    FOutputDuration = std::max(FOutputDuration, o->recording_time);
  }
  raw->interrupt_callback = FWriteCallback;
  if (o->bitexact) raw->flags |= AVFMT_FLAG_BITEXACT;
  of->ctx = std::move(oc);
  Foutput_files.push_back(std::move(of));
  return 0;
}

// The number pattern, the file, -muxpreload and -muxdelay.
int TCustomFFmpegOpt::OpenOutputIO(TFileOptionSet* o, TOutputFile& of,
                                   const std::string& fileName, const std::string& libName) {
  AVFormatContext* oc = of.ctx.get();
  if ((oc->oformat->flags & AVFMT_NEEDNUMBER) && !av::av_filename_number_test(oc->url))
    return FailOutput(error_text(fileName, AVERROR(EINVAL)));
  if (!(oc->oformat->flags & AVFMT_NOFILE)) {
    if (fileName.empty()) return FailOutput("The output file name is empty.");
    // Opening for writing truncates: an input named again as the output would be destroyed.
    const std::string input = InputSameAsOutput(libName);
    if (!input.empty())
      return FailOutput(FormatText("The output \"%s\" is the same file as the input \"%s\".",
                                   fileName.c_str(), input.c_str()));
    // The file is opened (created, truncated) when the task starts; a waiting task holds none.
    const int ret = CheckWritable(libName);
    if (ret < 0) return FailOutput(error_text(fileName, ret));
    of.io_pending = true;
  }
  // In single precision, as the values are kept: 0.7 gives 700000, not 699999.
  if (o->mux_preload != 0.0f) {
    const auto preload = static_cast<long long>(std::trunc(o->mux_preload * 1000000.0f));
    av::av_dict_set(of.opts.address(), "preload", std::to_string(preload).c_str(), 0);
  }
  oc->max_delay = static_cast<int>(std::trunc(o->mux_max_delay * 1000000.0f));
  return 0;
}

// What opening a local file for writing would refuse, found without creating or truncating it.
int TCustomFFmpegOpt::CheckWritable(const std::string& libName) {
  const std::string path = LocalFilePath(libName);
  // Another protocol: whether it exists (connecting would be opening).
  if (path.empty())
    return av::avio_find_protocol_name(libName.c_str()) ? 0 : AVERROR_PROTOCOL_NOT_FOUND;
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return AVERROR(EISDIR);
    if (!S_ISREG(info.st_mode)) return 0;  // a device or a pipe: opening may wait for a reader
    return ::access(path.c_str(), W_OK) == 0 ? 0 : AVERROR(errno);
  }
  if (errno != ENOENT) return AVERROR(errno);
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  const std::string name = folder.empty() ? "." : folder.string();
  return ::access(name.c_str(), W_OK | X_OK) == 0 ? 0 : AVERROR(errno);
}

int TCustomFFmpegOpt::OpenPendingOutputs() {
  FFileGate.SetRules({Ffile_overwrite && !Fno_file_overwrite, InputLocalFiles()});
  for (const std::unique_ptr<TOutputFile>& of : Foutput_files) {
    AVFormatContext* oc = of->ctx.get();
    if (!of->io_pending || !oc) continue;
    of->io_pending = false;
    if (oc->pb) continue;  // joined inputs share the container: it is open already
    FLastWrite = Now();
    // Through the container's own opener, the gate: the file is created at this moment.
    const int ret = oc->io_open(oc, &oc->pb, oc->url, AVIO_FLAG_WRITE, of->opts.address());
    if (ret < 0) {
      const std::string refusal = FFileGate.Refusal();
      FLastErrMsg = refusal.empty() ? error_text(FileNameFromLibrary(oc->url), ret) : refusal;
      return ret;
    }
  }
  return 0;
}

std::vector<std::string> TCustomFFmpegOpt::InputLocalFiles() const {
  std::vector<std::string> files;
  for (const std::unique_ptr<TInputFile>& file : Finput_files) {
    const AVFormatContext* ic = file->ctx.get();
    if (!ic || !ic->url || (ic->iformat && (ic->iformat->flags & AVFMT_NOFILE))) continue;
    for (std::string& path : NamedLocalFiles(ic->url)) files.push_back(std::move(path));
  }
  return files;
}

// The size of a muxer's record is the library's own business: a fresh container of the same
// format lends its record (with the muxer's defaults).
int TCustomFFmpegOpt::RemakeMuxerPrivateData() {
  for (const std::unique_ptr<TOutputFile>& of : Foutput_files) {
    AVFormatContext* oc = of->ctx.get();
    if (!oc || oc->priv_data) continue;
    AVFormatContext* lender = nullptr;
    const int ret = av::avformat_alloc_output_context2(&lender, oc->oformat, nullptr, nullptr);
    if (ret < 0 || !lender) return ret < 0 ? ret : AVERROR(ENOMEM);
    oc->priv_data = lender->priv_data;
    lender->priv_data = nullptr;
    av::avformat_free_context(lender);
  }
  return 0;
}

std::string TCustomFFmpegOpt::InputSameAsOutput(const std::string& libName) const {
  const std::string output = LocalFilePath(libName);
  if (output.empty()) return {};
  for (const std::string& input : InputLocalFiles())
    if (SameFile(input, output)) return FileNameFromLibrary(input.c_str());
  return {};
}

// A failed opening leaves the task as it was: the output file record goes (its container is
// closed, and its file deleted when still empty, when the last holder lets go), and so do the
// output streams made for it; graph outputs bound to those streams are unbound.
void TCustomFFmpegOpt::DropOutputsFrom(const TOutputState& before) noexcept {
  for (const std::unique_ptr<TFilterGraph>& fg : Ffiltergraphs)
    for (const std::unique_ptr<TOutputFilter>& ofilter : fg->outputs)
      for (size_t i = before.streams; i < Foutput_streams.size(); ++i)
        if (ofilter->ost == Foutput_streams[i].get()) ofilter->ost = nullptr;
  if (Foutput_streams.size() > before.streams) Foutput_streams.resize(before.streams);
  if (Foutput_files.size() > before.files) Foutput_files.resize(before.files);
  FOutputDuration = before.outputDuration;
}

}  // namespace kino
