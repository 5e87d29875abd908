// The loop: choose the output stream furthest behind, read for it, filter and encode, until no
// output needs data, the inputs are exhausted or a stop is requested; then drain and finish.
#include "media/options/ffmpeg_exception.h"
#include "media/options/format_text.h"
#include "media/support/av_helpers.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {

// Streams of one input file sit together in Finput_streams, from ist_index for nb_streams entries.
// Only files with rate_emu get loopStart as their streams' start. ReportProgress also measures
// elapsed time from loopStart.
void TCustomFFmpeg::Transcode() {
  const std::int64_t loopStart = Now();
  for (const auto& f : Finput_files) {
    if (!f->rate_emu) continue;
    for (int j = 0; j < f->nb_streams; ++j)
      Finput_streams[static_cast<size_t>(f->ist_index + j)]->start = loopStart;
  }
  // Join index 0 makes SetOutputRange select the first group. In join mode that is streams 0 to
  // Fnb_output_streams_join-1; otherwise it is every output stream.
  Fjoin_file_index = 0;
  SetOutputRange();
  // The first failure that leaves the output incomplete; the files are still finished so
  // that what was written stays readable, then the task fails with it.
  std::string failure;
  // The loop ends on a stop, when no output stream in range still needs data, or on a StepOnce
  // error other than EOF or EAGAIN.
  for (;;) {
    PausePoint();
    if (FBroken) break;
    const std::int64_t curTime = Now();
    ApplyFilterCommands();
    if (!OutputsPending()) {
      GlobalLogger()->Log(this, llVerbose, "No more output streams to write to, finishing.");
      break;
    }
    const int ret = StepOnce();
    if (ret >= 0) {
      ReportProgress(Fjoin_file_index, false, curTime, loopStart);
    } else if (ret != AVERROR_EOF && ret != AVERROR(EAGAIN)) {
      failure = error_text("Error while filtering", ret);
      GlobalLogger()->Log(this, llError, failure);
      break;
    }
  }
  PausePoint();
  // Only streams whose file has not reached EOF and whose decoder is not yet flushed get a null
  // packet here.
  for (const auto& ist : Finput_streams)
    if (ist->decoding_needed && !InputFileOf(ist.get())->eof_reached && !ist->decoder_flushed)
      DecodePacket(ist.get(), nullptr);
  DrainEncoders();
  // In join mode a trailer goes only to the first output file, or to none when there are no files.
  const size_t files = FJoinMode ? std::min<size_t>(1, Foutput_files.size()) : Foutput_files.size();
  for (size_t i = 0; i < files; ++i) {
    // This is stamped before the trailer, as before every interleaved write, so the write watchdog
    // times this call too.
    FLastWrite = Now();
    const int ret = av::av_write_trailer(Foutput_files[i]->ctx.get());
    if (ret >= 0) continue;
    const std::string text = error_text("av_write_trailer()", ret);
    GlobalLogger()->Log(this, llError, text);
    // The first failure is kept, so a filtering error outranks trailer errors. Trailers are still
    // attempted on the remaining files.
    if (failure.empty()) failure = text;
  }
  ReportProgress(-1, true, Now(), loopStart);
  const int limit = JoinRangeLimit();
  // Encoders are closed only within JoinRangeLimit: the first join group in join mode, otherwise
  // all streams.
  for (int i = 0; i < limit; ++i) {
    TOutputStream* ost = Foutput_streams[static_cast<size_t>(i)].get();
    if (ost->encoding_needed) CloseEncoder(ost);
  }
  for (const auto& ist : Finput_streams)
    if (ist->decoding_needed && !ist->decoder_closed) CloseDecoder(ist.get());
  // Cleanup runs before the throw, so it happens on failure too. FTranscodeCleanuped then stops
  // FreeTranscoder from running it again.
  TranscodeCleanup();
  // Logged above; the run body records it as the task's failure.
  if (!failure.empty()) {
    SetLastErrMsg(failure);
    throw FFmpegException(failure);
  }
  // A failure has already thrown, so only a stop leaves FFinished false here.
  FFinished = !FBroken;
}

// Returns true at the first stream in range that is unfinished, under its file's size limit and
// under max_frames. With no open IO context (pb null), the size check is skipped.
bool TCustomFFmpeg::OutputsPending() {
  for (int i = Fost_from_idx; i <= Fost_to_idx; ++i) {
    TOutputStream* ost = Foutput_streams[static_cast<size_t>(i)].get();
    const TOutputFile* of = OutputFileOf(ost);
    AVIOContext* pb = of->ctx->pb;
    if (ost->finished || (pb && AvioTell(pb) >= of->limit_filesize)) continue;
    // Reaching max_frames finishes every output stream of the same file. This searches all of
    // Foutput_streams, not just the current range.
    if (ost->frame_number >= ost->max_frames) {
      for (const auto& other : Foutput_streams)
        if (other->file_index == ost->file_index) FinishOutputStream(other.get());
      continue;
    }
    return true;
  }
  return false;
}

void TCustomFFmpeg::FinishOutputStream(TOutputStream* ost) {
  ost->finished = 1;
  TOutputFile* of = OutputFileOf(ost);
  // Stream copies (no enc_ctx) and files without shortest do not shrink the recording time.
  if (!of->shortest || !ost->enc_ctx) return;
  // Example: time base 1/25, sync_opts 250, first_pts 0 gives 10,000,000 µs. std::min lets the
  // shortest stream set the limit, and WithinRecordingTime then stops the others there.
  const std::int64_t end = av::av_rescale_q(ost->sync_opts - ost->first_pts,
                                            ost->enc_ctx->time_base, AV_TIME_BASE_Q);
  of->recording_time = std::min(of->recording_time, end);
}

bool TCustomFFmpeg::WithinRecordingTime(TOutputStream* ost) {
  const TOutputFile* of = OutputFileOf(ost);
  // INT64_MAX means no limit. A position at or past the limit finishes the stream.
  if (of->recording_time != INT64_MAX &&
      av::av_compare_ts(ost->sync_opts - ost->first_pts, ost->enc_ctx->time_base,
                        of->recording_time, AV_TIME_BASE_Q) >= 0) {
    FinishOutputStream(ost);
    return false;
  }
  return true;
}

// The output stream whose muxed decoding time is smallest; one that has written nothing yet
// comes first.
TOutputStream* TCustomFFmpeg::ChooseOutputStream() {
  TOutputStream* best = nullptr;
  std::int64_t bestDts = INT64_MAX;
  for (int i = Fost_from_idx; i <= Fost_to_idx; ++i) {
    TOutputStream* ost = Foutput_streams[static_cast<size_t>(i)].get();
    if (ost->unavailable || ost->finished) continue;
    // INT64_MIN makes a stream that has written nothing win. With strict <, ties keep the lower
    // index.
    const std::int64_t dts =
        ost->last_mux_dts == AV_NOPTS_VALUE
            ? INT64_MIN
            : av::av_rescale_q(ost->last_mux_dts, ost->st->time_base, AV_TIME_BASE_Q);
    if (!best || dts < bestDts) {
      best = ost;
      bestDts = dts;
    }
  }
  return best;
}

// Returns 0 after progress or a wait, AVERROR_EOF when nothing can deliver, and any other negative
// value as an error.
int TCustomFFmpeg::StepOnce() {
  TOutputStream* ost = ChooseOutputStream();
  if (!ost) {
    bool waiting = false;
    for (int i = Fost_from_idx; i <= Fost_to_idx; ++i)
      waiting = waiting || Foutput_streams[static_cast<size_t>(i)]->unavailable;
    // The eagain and unavailable marks are cleared, then a 10 ms sleep follows before the loop
    // retries.
    if (waiting && UnavailableCanResume()) {
      for (const auto& f : Finput_files) f->eagain = 0;
      for (int i = Fost_from_idx; i <= Fost_to_idx; ++i)
        Foutput_streams[static_cast<size_t>(i)]->unavailable = 0;
      av::av_usleep(10000);
      return 0;
    }
    // Every input has ended and what still waits can get nothing more.
    for (int i = Fost_from_idx; i <= Fost_to_idx; ++i)
      if (Foutput_streams[static_cast<size_t>(i)]->unavailable)
        FinishOutputStream(Foutput_streams[static_cast<size_t>(i)].get());
    GlobalLogger()->Log(this, llVerbose, "No more inputs to read from, finishing.");
    return AVERROR_EOF;
  }
  TInputStream* ist = nullptr;
  if (ost->filter && ost->filter->graph && ost->filter->graph->graph) {
    const int ret = PullFromGraph(ost->filter->graph, &ist);
    if (ret < 0) return ret;
    // No chosen input with success means the graph has already produced output or marked its
    // outputs unavailable.
    if (!ist) return 0;
  } else {
    ist = SourceStream(ost);
    if (!ist) {
      FinishOutputStream(ost);
      return 0;
    }
  }
  const int ret = ReadInputPacket(ist->file_index);
  if (ret == AVERROR(EAGAIN)) {
    // EAGAIN marks the output unavailable only when its file carries the eagain flag.
    if (InputFileOf(ist)->eagain) ost->unavailable = 1;
    return 0;
  }
  // End of an input file is not an error for the loop.
  if (ret < 0) return ret == AVERROR_EOF ? 0 : ret;
  return DrainFilterOutputs();
}

// Whether an input that feeds a waiting output stream can still deliver.
bool TCustomFFmpeg::UnavailableCanResume() const {
  // An input counts as open when it exists and its file has not reached EOF.
  auto open = [this](const TInputStream* ist) { return ist && !InputFileOf(ist)->eof_reached; };
  for (int i = Fost_from_idx; i <= Fost_to_idx; ++i) {
    const TOutputStream* ost = Foutput_streams[static_cast<size_t>(i)].get();
    if (!ost->unavailable) continue;
    if (!ost->filter || !ost->filter->graph) {
      if (open(SourceStream(ost))) return true;
      continue;
    }
    for (const auto& ifilter : ost->filter->graph->inputs)
      if (open(ifilter->ist)) return true;
  }
  return false;
}

int TCustomFFmpeg::PullFromGraph(TFilterGraph* fg, TInputStream** ist) {
  *ist = nullptr;
  // On success the outputs are drained. On EOF they are drained and every output of the graph is
  // finished. On EAGAIN a graph input is chosen to feed.
  int ret = av::avfilter_graph_request_oldest(fg->graph.get());
  if (ret >= 0) return DrainFilterOutputs();
  if (ret == AVERROR_EOF) {
    ret = DrainFilterOutputs();
    for (const auto& ofilter : fg->outputs)
      if (ofilter->ost) FinishOutputStream(ofilter->ost);
    return ret;
  }
  if (ret != AVERROR(EAGAIN)) return ret;
  // The input chosen is the one whose buffer source failed the most requests, skipping files
  // flagged eagain or at EOF. Because most starts at 0 and the test is strict, an input with no
  // failed requests is never chosen. If none qualifies, every output of the graph is marked
  // unavailable.
  unsigned most = 0;
  for (const auto& ifilter : fg->inputs) {
    TInputStream* candidate = ifilter->ist;
    if (!candidate || !ifilter->filter) continue;
    const TInputFile* f = InputFileOf(candidate);
    if (f->eagain || f->eof_reached) continue;
    const unsigned requests = av::av_buffersrc_get_nb_failed_requests(ifilter->filter);
    if (requests > most) {
      most = requests;
      *ist = candidate;
    }
  }
  if (!*ist)
    for (const auto& ofilter : fg->outputs)
      if (ofilter->ost) ofilter->ost->unavailable = 1;
  return 0;
}

}  // namespace kino
