// The task's state: creation, the release order, the run body and the termination report.
#include <exception>

#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "media/support/libraries.h"
#include "media/support/loader.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {

TCustomFFmpeg::TCustomFFmpeg() {
  FFLoader().CheckLibAV(kEncoderLibraries);
  FPacket.reset(av::av_packet_alloc());
  FOutPacket.reset(av::av_packet_alloc());
  FCopyPacket.reset(av::av_packet_alloc());
  if (!FPacket || !FOutPacket || !FCopyPacket) throw EComponentError("av_packet_alloc() failed");
  FFLoader().Hold(this, kEncoderLibraries);  // no component unloads them while the task lives
}

TCustomFFmpeg::~TCustomFFmpeg() {
  FreeTranscoder();
  FFLoader().Drop(this);
}

AVFormatContext* TCustomFFmpeg::OutputFileContext(int index) const {
  if (index < 0 || index >= static_cast<int>(Foutput_files.size())) return nullptr;
  return Foutput_files[static_cast<size_t>(index)]->ctx.get();
}

int TCustomFFmpeg::JoinRangeLimit() const {
  const int count = static_cast<int>(Foutput_streams.size());
  return FJoinMode && Fnb_output_streams_join < count ? Fnb_output_streams_join : count;
}

void TCustomFFmpeg::SetOutputRange() {
  if (FJoinMode) {
    Fost_from_idx = Fjoin_file_index * Fnb_output_streams_join;
    Fost_to_idx = Fost_from_idx + Fnb_output_streams_join - 1;
  } else {
    Fost_from_idx = 0;
    Fost_to_idx = static_cast<int>(Foutput_streams.size()) - 1;
  }
}

void TCustomFFmpeg::CloseEncoder(TOutputStream* ost) noexcept { FEncoderList.Close(ost); }

void TCustomFFmpeg::CloseDecoder(TInputStream* ist) noexcept {
  ist->decoder_closed = 1;
  FDecoderList.Close(ist);
}

void TCustomFFmpeg::TranscodeCleanup() noexcept {
  FDecoderList.CloseAll();
  FEncoderList.CloseAll();
  const int limit = JoinRangeLimit();
  for (int i = 0; i < limit; ++i) {
    TOutputStream* ost = Foutput_streams[static_cast<size_t>(i)].get();
    ost->logfile.reset();
    if (AVCodecContext* enc = ost->enc_ctx.get()) {
      av::av_freep(&enc->stats_in);  // the caller's buffer, also when the encoder never opened
      av::av_freep(&enc->subtitle_header);
      enc->subtitle_header_size = 0;
    }
    ost->forced_kf_pts.clear();
    ost->apad.clear();
    ost->opts.reset();
    ost->swr_opts.reset();
    ost->resample_opts.reset();
  }
  FTranscodeCleanuped = true;
}

void TCustomFFmpeg::FreeTranscoder() noexcept {
  if (FTranscodeInitialized && !FTranscodeCleanuped) TranscodeCleanup();
  CloseFilterCommands();
  ReleaseAll();
  ReleaseHooks();
  ReleaseFrameHookModules();
}

// Filtergraphs first (they hold frames of the decoders), then the outputs (closing a file may
// still call the write interrupt), then the inputs; every record goes with its array.
void TCustomFFmpeg::ReleaseAll() noexcept {
  // A task that failed half-way may still have codecs in its registers.
  FDecoderList.CloseAll();
  FEncoderList.CloseAll();
  for (const auto& ist : Finput_streams) ist->filters.clear();
  for (const auto& ost : Foutput_streams) ost->filter = nullptr;
  Ffiltergraphs.clear();
  Fsubtitle_out.clear();
  Fsubtitle_out.shrink_to_fit();
  Foutput_files.clear();  // the last holder of the container closes it, deletes it when empty
  Foutput_streams.clear();
  Finput_files.clear();
  Finput_streams.clear();
  Fvstats_file.reset();
  Fvstats_filename.reset();
}

void TCustomFFmpeg::ReleaseBuiltState() noexcept {
  ReleaseAll();
  static_cast<TGlobalOptionValues&>(*this) = TGlobalOptionValues();
}

void TCustomFFmpeg::NotifyTerminate() {
  if (FOnTerminate) FOnTerminate(this);
}

namespace {

// One step of the run body: an exception ends the task with its message and the next step runs.
template <typename Step>
void Guarded(TCustomFFmpeg* task, bool& fatal, std::string& message, Step step) {
  try {
    step();
  } catch (const std::exception& e) {
    GlobalLogger()->Log(task, llQuiet, e.what());
    fatal = true;
    message = e.what();
  } catch (...) {
    GlobalLogger()->Log(task, llQuiet, "Unknown exception");
    fatal = true;
    message = "Unknown exception";
  }
}

}  // namespace

void TCustomFFmpeg::ExecuteTask() {
  FFinished = false;
  FFatalException = false;
  FFatalMessage.clear();
  Guarded(this, FFatalException, FFatalMessage, [this] {
    RebuildReleasedState();
    if (!InitTranscode()) {
      if (Broken()) return;  // stopped while it opened its files: a stopped task, not a failure
      throw FFmpegException(LastErrMsg());
    }
    Transcode();
  });
  Guarded(this, FFatalException, FFatalMessage, [this] { FEncoderList.CloseAll(); });
  Guarded(this, FFatalException, FFatalMessage, [this] { FDecoderList.CloseAll(); });
  std::vector<std::string> outputs;
  Guarded(this, FFatalException, FFatalMessage, [&] { outputs = LocalOutputFiles(); });
  Guarded(this, FFatalException, FFatalMessage, [this] { FreeTranscoder(); });
  // A file refused at the gate is the reason the muxer failed, whatever it said then.
  if (const std::string refusal = FFileGate.Refusal(); FFatalException && !refusal.empty())
    FFatalMessage = refusal;
  // A task the user stopped keeps its output as it is.
  if (FFatalException && !Broken())
    Guarded(this, FFatalException, FFatalMessage, [&] { SettlePartialOutputs(outputs); });
  Guarded(this, FFatalException, FFatalMessage, [this] { NotifyTerminate(); });
  // An empty line at the quiet level: the logger delivers a pending repeat notice and forgets
  // the last line, so the next task's first line is never taken for a repetition.
  const char* none = nullptr;
  av::av_log(nullptr, AV_LOG_QUIET, "%s", none);
}

TOutputFile* TCustomFFmpeg::OutputFileOf(const TOutputStream* ost) const {
  return Foutput_files.at(static_cast<size_t>(ost->file_index)).get();
}

TInputStream* TCustomFFmpeg::SourceStream(const TOutputStream* ost) const {
  if (ost->source_index < 0 || ost->source_index >= static_cast<int>(Finput_streams.size()))
    return nullptr;
  return Finput_streams[static_cast<size_t>(ost->source_index)].get();
}

TInputFile* TCustomFFmpeg::InputFileOf(const TInputStream* ist) const {
  return Finput_files.at(static_cast<size_t>(ist->file_index)).get();
}

std::int64_t TCustomFFmpeg::OutputStartTime(const TOutputFile* of) const {
  return of->start_time == AV_NOPTS_VALUE ? 0 : of->start_time;
}

// The end of what went to the muxer for the stream, in microseconds (unset before the first
// packet).
std::int64_t TCustomFFmpeg::CurrentOutputPts(const TOutputStream* ost) const {
  if (ost->end_pts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  return av::av_rescale_q(ost->end_pts, ost->st->time_base, AV_TIME_BASE_Q);
}

std::int64_t TCustomFFmpeg::PicturePeriod(const TInputStream* ist, AVRational tb) {
  for (const AVRational rate : {ist->framerate, ist->st->avg_frame_rate})
    if (rate.num > 0 && rate.den > 0) return av::av_rescale_q(1, av_inv_q(rate), tb);
  return 0;
}

void TCustomFFmpeg::ErrorOrFatal(const std::string& text) {
  if (Fexit_on_error) FatalError(text);
  GlobalLogger()->Log(this, llError, text);
}

}  // namespace kino
