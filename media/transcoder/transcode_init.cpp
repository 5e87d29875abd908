// The one-time initialisation of a task: the order of its steps, output headers, the stream
// mapping dump and the session description of rtp outputs.
#include <cstring>

#include "media/options/format_text.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {
namespace {

// Appended to the generic initialisation error when no step left its own message.
constexpr const char* kSeeLog =
    "Please check error log message(reported by FFLogger) to find out more detail information.";

// A graph with description text is a complex graph; simple graphs have none.
bool IsComplex(const TFilterGraph* fg) { return !fg->graph_desc.empty(); }

std::string DecoderName(const TInputStream* ist) {
  return ist && ist->avdec ? ist->avdec->name : "?";
}

std::string EncoderName(const TOutputStream* ost) { return ost->enc ? ost->enc->name : "?"; }

}  // namespace

// Runs once: later calls return true after a success. A negative output duration takes the input
// duration. A thrown exception or a negative result cleans up and returns false, and a message set
// by a failing step is kept.
bool TCustomFFmpeg::InitTranscode() {
  if (FTranscodeInitialized) return true;
  if (FOutputDuration < 0) FOutputDuration = FInputDuration;
  SetLastErrMsg("");
  int ret = 0;
  try {
    ret = transcode_init();
  } catch (const std::exception& e) {
    SetLastErrMsg(e.what());
    TranscodeCleanup();
    return false;
  }
  if (ret < 0) {
    if (LastErrMsg().empty())
      SetLastErrMsg("transcode_init() error: " + error_text(ret) + ". " + kSeeLog);
    TranscodeCleanup();
    return false;
  }
  FTranscodeInitialized = true;
  return true;
}

// Stores the message and passes the code through, so a step can end with return InitFail(...).
int TCustomFFmpeg::InitFail(int code, const std::string& message) {
  SetLastErrMsg(message);
  return code;
}

// Each step runs only while the previous ones succeeded. The stream mapping is dumped even after a
// failure, so the log shows what was being set up.
int TCustomFFmpeg::transcode_init() {
  int ret = ReopenClosedInputs();
  if (ret < 0) return ret;
  ret = RemakeMuxerPrivateData();
  if (ret < 0) return InitFail(ret, error_text("avformat_alloc_output_context2", ret));
  BindSimpleGraphSources();
  ret = CheckOutputsHaveStreams();
  if (ret < 0) return ret;
  ret = ConfigureAllFiltergraphs();
  if (ret < 0) return ret;
  // Stops at the first output stream that fails.
  for (size_t i = 0; i < Foutput_streams.size() && ret >= 0; ++i)
    ret = InitOutputStreamParams(static_cast<int>(i));
  // Decoders first: text subtitle encoders need the header their decoder makes when opened.
  if (ret >= 0) ret = InitInputStreams();
  if (ret >= 0) ret = OpenEncoders();
  if (ret >= 0) {
    DiscardUnusedPrograms();
    ret = OpenPendingOutputs();
    if (ret >= 0) ret = WriteHeaders();
  }
  DumpStreamMapping();
  if (ret < 0) {
    // After a stop the failure is only its echo.
    if (!LastErrMsg().empty()) GlobalLogger()->Log(this, Broken() ? llInfo : llError, LastErrMsg());
    return ret;
  }
  // FSdpWanted survives only if every header written was for an rtp output.
  if (FSdpWanted) PrintSdp();
  return 0;
}

// A graph with one input feeds its outputs from that input's stream.
void TCustomFFmpeg::BindSimpleGraphSources() {
  // Only graphs with exactly one input bound to a stream count. The stream's index is found by
  // pointer, and -1 is used when it is missing. Output streams that already have a source keep it.
  for (const auto& fg : Ffiltergraphs) {
    if (fg->nb_inputs() != 1 || !fg->inputs[0]->ist) continue;
    const TInputStream* ist = fg->inputs[0]->ist;
    int index = -1;
    for (size_t i = 0; i < Finput_streams.size(); ++i)
      if (Finput_streams[i].get() == ist) index = static_cast<int>(i);
    for (const auto& ofilter : fg->outputs)
      if (ofilter->ost && ofilter->ost->source_index < 0) ofilter->ost->source_index = index;
  }
}

int TCustomFFmpeg::CheckOutputsHaveStreams() {
  for (size_t i = 0; i < Foutput_files.size(); ++i) {
    AVFormatContext* oc = Foutput_files[i]->ctx.get();
    // The first output that has a context but no streams, in a format that needs streams, fails
    // with EINVAL after its format is dumped.
    if (!oc || oc->nb_streams > 0 || (oc->oformat->flags & AVFMT_NOSTREAMS)) continue;
    av::av_dump_format(oc, static_cast<int>(i), oc->url, 1);
    const std::string text =
        FormatText("Output file #%d does not contain any stream", static_cast<int>(i));
    GlobalLogger()->Log(this, llError, text);
    return InitFail(AVERROR(EINVAL), text);
  }
  return 0;
}

// Complex graphs were built with their outputs connected later; they are completed here.
// Simple graphs are made and configured with their output stream.
int TCustomFFmpeg::ConfigureAllFiltergraphs() {
  // Only complex graphs that were built are configured here; the first failure is returned.
  for (const auto& fg : Ffiltergraphs) {
    if (!IsComplex(fg.get()) || !fg->graph) continue;
    const int ret = av::avfilter_graph_config(fg->graph.get(), nullptr);
    if (ret < 0) return ret;
  }
  return 0;
}

int TCustomFFmpeg::WriteHeaders() {
  // In join mode only the first output's header is written.
  const size_t count = FJoinMode ? std::min<size_t>(1, Foutput_files.size()) : Foutput_files.size();
  for (size_t i = 0; i < count; ++i) {
    TOutputFile* of = Foutput_files[i].get();
    AVFormatContext* oc = of->ctx.get();
    oc->interrupt_callback = FWriteCallback;
    FLastWrite = Now();
    const int ret = av::avformat_write_header(oc, of->opts.address());
    // Any header failure becomes EINVAL, with the library's error text kept in the message.
    if (ret < 0)
      return InitFail(AVERROR(EINVAL),
                      error_text(FormatText("Could not write header for output file #%d "
                                            "(incorrect codec parameters ?)",
                                            static_cast<int>(i)),
                                 ret));
    if (std::strcmp(oc->oformat->name, "rtp") != 0) FSdpWanted = false;
  }
  return 0;
}

void TCustomFFmpeg::DiscardUnusedPrograms() {
  for (const auto& f : Finput_files) {
    AVFormatContext* ic = f->ctx.get();
    // A program is discarded when none of its streams is used. Its stream indexes are relative to
    // the file, so they are offset by ist_index.
    for (unsigned p = 0; p < ic->nb_programs; ++p) {
      AVProgram* program = ic->programs[p];
      bool used = false;
      for (unsigned k = 0; k < program->nb_stream_indexes && !used; ++k) {
        const size_t index = static_cast<size_t>(f->ist_index) + program->stream_index[k];
        used = index < Finput_streams.size() && !Finput_streams[index]->discard;
      }
      if (!used) program->discard = AVDISCARD_ALL;
    }
  }
}

void TCustomFFmpeg::DumpStreamMapping() {
  TFFLogger* log = GlobalLogger();
  log->Log(this, llInfo, "Stream mapping:");
  int complexCount = 0;
  // Graph numbers are shown only when there is more than one complex graph.
  for (const auto& fg : Ffiltergraphs) complexCount += IsComplex(fg.get()) ? 1 : 0;
  auto graphSuffix = [&](const TFilterGraph* fg) {
    return complexCount > 1 ? FormatText(" (graph %d)", fg->index) : std::string();
  };
  for (const auto& fg : Ffiltergraphs) {
    if (!IsComplex(fg.get())) continue;
    for (const auto& in : fg->inputs) {
      const TInputStream* ist = in->ist;
      if (!ist) continue;
      log->Log(this, llInfo,
               FormatText("  Stream #%d:%d (%s) -> %s", ist->file_index, ist->st->index,
                          DecoderName(ist).c_str(), in->name.c_str()) +
                   graphSuffix(fg.get()));
    }
  }
  for (const auto& ost : Foutput_streams) {
    if (!ost->attachment_filename.empty()) {
      log->Log(this, llInfo,
               FormatText("  File %s -> Stream #%d:%d", ost->attachment_filename.c_str(),
                          ost->file_index, ost->index));
      continue;
    }
    // Streams fed by a complex graph are named by the graph's output pad; others name their source
    // stream.
    if (ost->filter && ost->filter->graph && IsComplex(ost->filter->graph)) {
      log->Log(this, llInfo,
               "  " + ost->filter->name + graphSuffix(ost->filter->graph) +
                   FormatText(" -> Stream #%d:%d (%s)", ost->file_index, ost->index,
                              EncoderName(ost.get()).c_str()));
      continue;
    }
    const TInputStream* ist = SourceStream(ost.get());
    if (!ist) continue;
    std::string line = FormatText("  Stream #%d:%d -> #%d:%d", ist->file_index, ist->st->index,
                                  ost->file_index, ost->index);
    // The sync stream is shown only when it differs from the source.
    if (ost->sync_ist && ost->sync_ist != ist)
      line += FormatText(" [sync #%d:%d]", ost->sync_ist->file_index, ost->sync_ist->st->index);
    line += ost->stream_copy ? std::string(" (copy)")
                             : " (" + DecoderName(ist) + " -> " + EncoderName(ost.get()) + ")";
    log->Log(this, llInfo, line);
  }
}

void TCustomFFmpeg::PrintSdp() {
  if (Foutput_files.empty()) return;
  std::vector<AVFormatContext*> contexts;
  for (const auto& of : Foutput_files) contexts.push_back(of->ctx.get());
  // The zeroed buffer keeps the text terminated. Trailing newlines and spaces are trimmed before
  // logging.
  std::vector<char> sdp(16384, '\0');
  av::av_sdp_create(contexts.data(), static_cast<int>(contexts.size()), sdp.data(),
                    static_cast<int>(sdp.size()));
  std::string text(sdp.data());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  GlobalLogger()->Log(this, llInfo, "SDP:\r\n" + text);
}

// Entries the codec did not take: "Option %s not found." (fatal with HaltOnInvalidOption).
void TCustomFFmpeg::ReportUnusedOptions(const AVDictionary* opts) { CheckConsumedOptions(opts); }

}  // namespace kino
