/*
 * Base decoder's open and close path: LoadFile checks the library set, opens the input with a
 * read-timeout interrupt, runs the optional before-probe event, probes the streams and then counts
 * them by type. The option object FOptions collects settings from opt_default and DefaultOptions
 * and is reset after every open, successful or not, so settings apply to one open only.
 * FFileHandle and FOwnHandle decide whether CloseFile frees the context or only forgets an
 * attached one. Failures go through Fail or FailOpen, which store the text that LastErrMsg
 * returns.
 */
#include "media/decoder/custom_decoder.h"

#include "media/decoder/decoder_options.h"
#include "media/decoder/file_info_text.h"
#include "media/options/ff_options.h"
#include "media/decoder/str_format.h"
#include "media/support/entry_tables.h"
#include "media/support/fifo_wait.h"
#include "media/support/file_names.h"
#include "media/support/loader.h"
#include "media/support/main_thread.h"
#include "media/support/utils.h"

namespace kino {

// The option object exists from construction on, so the calls that dereference FOptions never see
// null.
TCustomDecoder::TCustomDecoder(TObject* /*AOwner*/) : FOptions(decoder_options::Create()) {}

TCustomDecoder::~TCustomDecoder() {
  // The qualified call runs this class's close even though CloseFile is virtual; it comes before
  // Drop, so the context is closed while this decoder is still registered with the loader.
  TCustomDecoder::CloseFile();
  FFLoader().Drop(this);
}

bool TCustomDecoder::AVLibLoaded() const { return FFLoader().Loaded(kDecoderLibraries); }

bool TCustomDecoder::LoadAVLib(const std::string& APath) {
  TFFLoader& loader = FFLoader();
  loader.SetLibraryPath(APath);
  // Acquire registers this decoder with the loader for its library set; on failure the loader's
  // message becomes LastErrMsg.
  if (!loader.Acquire(this, kDecoderLibraries)) {
    FLastErrMsg = loader.LastErrMsg();
    return false;
  }
  // A successful load starts with a fresh option set.
  decoder_options::Reset(*FOptions);
  return true;
}

void TCustomDecoder::UnloadAVLib() {
  // The file and the library-owned objects are let go before the libraries are released, while
  // their free functions are still loaded.
  CloseFile();
  ReleaseLibraryObjects();
  if (!FFLoader().Release(this, kDecoderLibraries)) FLastErrMsg = FFLoader().LastErrMsg();
}

// A new, empty option object replaces the old one, which the unique_ptr frees.
void TCustomDecoder::ReleaseLibraryObjects() { FOptions = decoder_options::Create(); }

bool TCustomDecoder::opt_default(const std::string& opt, const std::string& arg) {
  if (!AVLibLoaded()) {
    Fail(llError, "FFmpeg libraries not loaded.");
    return false;
  }
  // The libraries may have been loaded by another component: without this, the next open would
  // reset the option object and drop the option.
  if (!decoder_options::HasScalerOptions(*FOptions)) decoder_options::Reset(*FOptions);
  return decoder_options::Default(*FOptions, opt, arg) >= 0;
}

bool TCustomDecoder::DefaultOptions(const std::string& AOptions) {
  // An empty string sets nothing and counts as success.
  if (AOptions.empty()) return true;
  Log(llInfo, "ParseOptions: " + RedactCredentials(AOptions));
  const std::vector<std::string> words = decoder_options::SplitOptionString(AOptions);
  bool result = true;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A word of at least two characters starting with '-' is a name that takes the following word
    // as its value (empty at the end): "-probesize 32 -fflags nobuffer" gives
    // opt_default("probesize","32") and opt_default("fflags","nobuffer"). A rejected pair makes
    // the result false, but parsing goes on.
    if (word.size() > 1 && word[0] == '-') {
      const std::string value = i + 1 < words.size() ? words[i + 1] : std::string();
      if (!opt_default(word.substr(1), value)) result = false;
      ++i;
    } else if (AVLibLoaded()) {
      av::av_log(nullptr, AV_LOG_ERROR, "Invalid option found while parsing options, ignore\n");
    }
  }
  return result;
}

bool TCustomDecoder::LoadFile(const std::string& AFileName, const std::string& AFormatName) {
  // Raises when the library set is missing, before anything is closed.
  FFLoader().CheckLibAV(kDecoderLibraries);
  // An open file is closed first, so a failed load leaves nothing open.
  CloseFile();
  // Same reason as in opt_default: options set while the libraries were loaded by another
  // component are kept.
  if (!decoder_options::HasScalerOptions(*FOptions)) decoder_options::Reset(*FOptions);
  const AVInputFormat* format = nullptr;
  if (!AFormatName.empty()) {
    format = av::av_find_input_format(AFormatName.c_str());
    if (!format) {
      FailOpen("Unknown input format: " + AFormatName, true);
      return false;
    }
  }
  if (!OpenInput(AFileName, format)) return false;
  // Non-blocking reads: a read with no data yet comes back as EAGAIN instead of waiting.
  FFileHandle->flags |= AVFMT_FLAG_NONBLOCK;
  // A throwing handler must not leave a half-opened file or used options behind, so both are
  // cleared before the exception goes on.
  try {
    CallBeforeFindStreamInfo();
  } catch (...) {
    decoder_options::Reset(*FOptions);
    CloseFile();
    throw;
  }
  if (!FindStreamInfo(AFileName)) return false;
  // Probing may have read to the end or hit an error; clearing both flags lets later reads start
  // from a clean state.
  if (FFileHandle->pb) {
    FFileHandle->pb->eof_reached = 0;
    FFileHandle->pb->error = 0;
  }
  ComputeCounts();
  // AfterOpen sees the options before the reset below discards them.
  AfterOpen();
  decoder_options::Reset(*FOptions);
  // Set last, because CloseFile cleared it at the start, so a failed open leaves it empty.
  FForceFormat = AFormatName;
  return true;
}

bool TCustomDecoder::OpenInput(const std::string& AFileName, const AVInputFormat* format) {
  // Opening one waits for a writer, with nothing able to end the wait (the window froze), and
  // what a look reads would be missing from the conversion.
  if (IsFifo(AFileName)) {
    FailOpen(AFileName + ": a named pipe; what it holds can be read only once, so it is not "
                         "opened to be looked at",
             false);
    return false;
  }
  AVFormatContext* ctx = av::avformat_alloc_context();
  if (!ctx) {
    FailOpen(decoder_options::ErrorText(AFileName, AVERROR(ENOMEM)), false);
    return false;
  }
  // The interrupt callback is installed before opening, so the open and every later read are
  // bounded by ReadTimeout; TouchLastRead starts the clock.
  ctx->interrupt_callback.callback = &TCustomDecoder::InterruptCallback;
  ctx->interrupt_callback.opaque = this;
  TouchLastRead();
  AVDictionary** formatOptions = decoder_options::FormatOptions(*FOptions);
  const int ret = OpenInputUnicodeAware(&ctx, FileNameToLibrary(AFileName).c_str(), format,
                                        formatOptions);
  if (ret < 0) {  // the library has freed the context
    FailOpen(decoder_options::ErrorText(AFileName, ret), false);
    return false;
  }
  // An owned context, which CloseFile will close.
  FFileHandle = ctx;
  FOwnHandle = true;
  const AVDictionaryEntry* entry = nullptr;
  // What remains in the dictionary is what the opener did not take; each such key is logged and
  // ignored.
  while ((entry = av::av_dict_get(*formatOptions, "", entry, AV_DICT_IGNORE_SUFFIX)))
    Log(llError, StrFormat("Option %s not found, ignored.", entry->key));
  return true;
}

void TCustomDecoder::CallBeforeFindStreamInfo() {
  if (!FOnBeforeFindStreamInfo) return;
  AVFormatContext* ctx = FFileHandle;
  // The context is captured by value; either way the handler has returned before probing starts.
  if (FTriggerEventInMainThread)
    CallInMainThread([this, ctx] { FOnBeforeFindStreamInfo(this, ctx); });
  else
    FOnBeforeFindStreamInfo(this, ctx);
}

bool TCustomDecoder::FindStreamInfo(const std::string& AFileName) {
  TStreamInfoOptions perStream = decoder_options::StreamInfoOptions(*FOptions, FFileHandle);
  // Probing gets its own full timeout window.
  TouchLastRead();
  if (av::avformat_find_stream_info(FFileHandle, perStream.data()) < 0) {
    FailOpen(AFileName + ": could not find codec parameters", false);
    return false;
  }
  return true;
}

// logged chooses between Fail (store and log) and storing only; either way the options are reset
// and the decoder is closed.
void TCustomDecoder::FailOpen(const std::string& message, bool logged) {
  if (logged)
    Fail(llError, message);
  else
    FLastErrMsg = message;
  decoder_options::Reset(*FOptions);
  CloseFile();
}

void TCustomDecoder::CloseFile() {
  FForceFormat.clear();
  // An attached context (FOwnHandle false) is only forgotten, never closed here.
  if (FFileHandle && FOwnHandle) CloseInputUnicodeAware(&FFileHandle);
  FFileHandle = nullptr;
  FOwnHandle = false;
  ResetCounts();
}

void TCustomDecoder::SetFileHandle(AVFormatContext* Value) {
  // Without this, re-attaching the current owned context would close it and then keep the closed
  // pointer; a null Value detaches and leaves the counts at -1.
  if (Value == FFileHandle) return;
  FFLoader().CheckLibAV(kDecoderLibraries);
  CloseFile();
  FOwnHandle = false;
  FFileHandle = Value;
  ComputeCounts();
}

void TCustomDecoder::ResetCounts() {
  // -1 in every field means no file.
  FFileSize = -1;
  FStreamCount = FProgramCount = -1;
  FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = -1;
  FFirstAudioStreamIndex = FFirstVideoStreamIndex = FFirstSubtitleStreamIndex = -1;
}

void TCustomDecoder::ComputeCounts() {
  ResetCounts();
  if (!FFileHandle) return;
  FFileSize = InputFileSize(FFileHandle);
  FStreamCount = static_cast<int>(FFileHandle->nb_streams);
  FProgramCount = static_cast<int>(FFileHandle->nb_programs);
  // With a file open the counts start at 0 and a first index stays -1 for an absent type: streams
  // video, audio, audio, subtitle give 1 video (first 0), 2 audio (first 1) and 1 subtitle (first
  // 3); other stream types are not counted.
  FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = 0;
  for (int i = 0; i < FStreamCount; ++i) {
    switch (FFileHandle->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        ++FVideoStreamCount;
        if (FFirstVideoStreamIndex < 0) FFirstVideoStreamIndex = i;
        break;
      case AVMEDIA_TYPE_AUDIO:
        ++FAudioStreamCount;
        if (FFirstAudioStreamIndex < 0) FFirstAudioStreamIndex = i;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        ++FSubtitleStreamCount;
        if (FFirstSubtitleStreamIndex < 0) FFirstSubtitleStreamIndex = i;
        break;
      default: break;
    }
  }
}

int TCustomDecoder::InterruptCallback(void* opaque) {
  // The library calls this from C code, so no exception may leave it; any exception counts as an
  // interrupt, and 1 aborts the blocking call.
  try {
    return static_cast<TCustomDecoder*>(opaque)->Interrupted();
  } catch (...) {
    return 1;
  }
}

int TCustomDecoder::Interrupted() {
  // INT64_MAX means the clock was never started, and a ReadTimeout of 0 or less turns the check
  // off.
  if (FLastRead == INT64_MAX || ReadTimeout() <= 0) return 0;
  // av_gettime counts microseconds and ReadTimeout milliseconds: with a timeout of 5000, more than
  // 5,000,000 µs since the last touch interrupts.
  if (av::av_gettime() - FLastRead <= static_cast<std::int64_t>(ReadTimeout()) * 1000) return 0;
  // A last-read time of 0 is reported as a cancel rather than a timeout.
  Log(llInfo, FLastRead == 0 ? "connecting/reading canceled" : "connecting/reading timeout");
  return 1;
}

void TCustomDecoder::TouchLastRead() { FLastRead = av::av_gettime(); }

void TCustomDecoder::Fail(TLogLevel level, const std::string& message) {
  FLastErrMsg = message;
  Log(level, message);
}

void TCustomDecoder::Log(TLogLevel level, const std::string& message) {
  GlobalLogger()->Log(this, level, message);
}

bool TCustomDecoder::CheckFileLoaded() {
  if (FFileHandle) return true;
  Fail(llWarning, "file not loaded.");
  return false;
}

std::string TCustomDecoder::FileName() {
  // The library's URL is turned back into the caller's file name form.
  return CheckFileLoaded() ? FileNameFromLibrary(FFileHandle->url) : std::string();
}

std::string TCustomDecoder::FormatName() {
  // Empty when no file is open (with the warning) or the format has no name.
  if (!CheckFileLoaded() || !FFileHandle->iformat || !FFileHandle->iformat->name) return {};
  return FFileHandle->iformat->name;
}

std::string TCustomDecoder::FormatLongName() {
  if (!CheckFileLoaded() || !FFileHandle->iformat || !FFileHandle->iformat->long_name) return {};
  return FFileHandle->iformat->long_name;
}

std::string TCustomDecoder::FileInfoText() {
  return CheckFileLoaded() ? kino::FileInfoText(FFileHandle) : std::string();
}

}  // namespace kino
