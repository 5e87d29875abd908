/*
 * Carries the task object's per-file option lifecycle, the parsing of one file's option string,
 * the fatal-error routine and the library's I/O interrupt callbacks. InitFileOptions resets the
 * shared parse context and points the set at its file group; ParseOptionString sorts the words,
 * then applies the global group, the preset text and the file group in that order;
 * ReleaseFileOptions clears both. The static interrupt trampolines turn FBroken and the last read
 * or write times into an abort answer.
 */
#include "media/options/ffmpeg_opt.h"

#include <cstdarg>
#include <cstring>

#include "media/options/format_text.h"
#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "media/support/logger.h"
#include "media/support/main_thread.h"
#include "media/support/utils.h"

namespace kino {

TCustomFFmpegOpt::TCustomFFmpegOpt() : FOptions(std::make_unique<TFFOptions>()) {
  // The callbacks carry this object as opaque, so no library context holding them may outlive it.
  FReadCallback = AVIOInterruptCB{&TCustomFFmpegOpt::ReadInterrupt, this};
  FWriteCallback = AVIOInterruptCB{&TCustomFFmpegOpt::WriteInterrupt, this};
  // Without a worker, the main thread's pending calls are where a stop request comes from.
  FFileGate.SetStopCheck([this] {
    if (IsMainThread()) ProcessPendingCalls();
    return Broken();
  });
}

TCustomFFmpegOpt::~TCustomFFmpegOpt() = default;

void TCustomFFmpegOpt::InitFileOptions(TFileOptionSet* o) {
  Check(o != nullptr);
  *o = TFileOptionSet();
  FOptions->init_parse_context();
  // The set points into the one parse context, so calling InitFileOptions for a second set resets
  // the group the first one uses.
  o->g = &FOptions->OptionParseContext().file_opts;
}

void TCustomFFmpegOpt::ReleaseFileOptions(TFileOptionSet* o) noexcept {
  if (o) *o = TFileOptionSet();
  FOptions->uninit_parse_context();
}

int TCustomFFmpegOpt::ParseOptionString(TFileOptionSet* o, const std::string& options,
                                        const std::string& presets, const std::string& kind,
                                        const std::string& fileName, std::uint32_t flags) {
  Check(o != nullptr && o->g != nullptr && FOptionDef != nullptr);
  int ret = 0;
  // With an empty option string only the preset text is applied: no log-level pre-scan and no
  // global group.
  if (options.empty()) {
    ret = ParsePresetText(o, presets, kind);
  } else {
    GlobalLogger()->LogFmt(this, llInfo, "ParseOptions for %s: %s", kind.c_str(),
                           RedactCredentials(options).c_str());
    const std::vector<std::string> words = split_option_string(options);
    if (prescan_loglevel(words, FOptionDef)) FBuildingLeftTraces = true;
    // Cleared so that LastOptionError can only hold a failure of this string.
    ClearLastOptionError();
    ret = FOptions->parse_options(o, words, FOptionDef, kind, FHaltOnInvalidOption);
    TOptionParseContext& octx = FOptions->OptionParseContext();
    // Global options are applied before the preset text and the file group, so file-level settings
    // come last.
    if (ret >= 0 && octx.global_opts.nb_opts() > 0)
      ret = apply_option_group(nullptr, &octx.global_opts, "global", "", 0);
    if (ret >= 0 && (flags & ofOutput)) WarnLateGlobalOptions(octx.global_opts);
    if (ret >= 0) ret = ParsePresetText(o, presets, kind);
    if (ret >= 0 && octx.file_opts.nb_opts() > 0)
      ret = apply_option_group(o, &octx.file_opts, kind, fileName, flags);
  }
  if (ret < 0) {
    const std::string text = error_text(ret);
    GlobalLogger()->Log(this, llFatal, text);
    if (FHaltOnInvalidOption) {
      const std::string last = LastOptionError();
      FLastErrMsg = last.empty() ? text : last + "\r\n" + text;
    }
  }
  // Without halting, a failure is only logged, LastErrMsg stays as it was, and the caller sees 0.
  return FHaltOnInvalidOption ? ret : 0;
}

// The inputs already open took their time stamps without a global given later.
void TCustomFFmpegOpt::WarnLateGlobalOptions(const TOptionGroup& global) {
  if (Finput_files.empty()) return;
  for (const TOption& option : global.opts)
    if (std::strcmp(option.opt->name, "copyts") == 0)
      GlobalLogger()->LogFmt(this, llWarning,
                             "Option -%s comes after the inputs were opened and does not apply "
                             "to them; give it with the first input",
                             option.key.c_str());
}

void TCustomFFmpegOpt::FatalError(const std::string& message) {
  FLastErrMsg = message;
  GlobalLogger()->Log(this, llFatal, message);
  throw FFmpegException(message);
}

void TCustomFFmpegOpt::FatalErrorFmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatTextV(format, args);
  va_end(args);
  FatalError(text);
}

void TCustomFFmpegOpt::AbortCodecExperimental() { FatalError("abort codec experimental"); }

void TCustomFFmpegOpt::CheckConsumedOptions(const AVDictionary* dict) {
  // An empty key with AV_DICT_IGNORE_SUFFIX matches the first entry, so any entry left means the
  // library did not take that option.
  const AVDictionaryEntry* t = av::av_dict_get(dict, "", nullptr, AV_DICT_IGNORE_SUFFIX);
  if (!t) return;
  const std::string text = FormatText("Option %s not found.", t->key);
  if (FHaltOnInvalidOption) FatalError(text);
  // Reached only without halting, since FatalError throws.
  FLastErrMsg = text;
}

AVFormatContext* TCustomFFmpegOpt::InputFileContext(int index) const {
  if (index < 0 || index >= static_cast<int>(Finput_files.size())) return nullptr;
  return Finput_files[static_cast<size_t>(index)]->ctx.get();
}

std::int64_t TCustomFFmpegOpt::Now() { return av::av_gettime(); }

int TCustomFFmpegOpt::ReadInterrupt(void* opaque) {
  try {
    return static_cast<TCustomFFmpegOpt*>(opaque)->CheckReadInterrupt();
  } catch (...) {
    return 1;  // nothing may unwind into the library
  }
}

int TCustomFFmpegOpt::WriteInterrupt(void* opaque) {
  try {
    return static_cast<TCustomFFmpegOpt*>(opaque)->CheckWriteInterrupt();
  } catch (...) {
    return 1;
  }
}

int TCustomFFmpegOpt::CheckReadInterrupt() {
  // Only reading checks the stop request; writing aborts only through its time check.
  if (FBroken) {
    GlobalLogger()->Log(this, llInfo, "reading/writing broken");
    return 1;
  }
  return TimedOut(FLastRead, FReadTimeout, "connecting/reading timeout",
                  "connecting/reading canceled");
}

int TCustomFFmpegOpt::CheckWriteInterrupt() {
  return TimedOut(FLastWrite, FWriteTimeout, "connecting/writing timeout",
                  "connecting/writing canceled");
}

int TCustomFFmpegOpt::TimedOut(std::int64_t last, int timeoutMs, const char* timeout,
                               const char* canceled) {
  // INT64_MAX means no I/O has been timed yet, and a timeout of 0 or less turns the check off,
  // cancellation included.
  if (last == INT64_MAX || timeoutMs <= 0) return 0;
  // Timeout in milliseconds against microseconds: 5000 ms allows 5,000,000 µs, so a last of
  // 1,000,000 aborts once Now() passes 6,000,000.
  if (Now() - last <= static_cast<std::int64_t>(timeoutMs) * 1000) return 0;
  // A last of 0 marks a cancellation: the difference is then all of Now(), which exceeds any
  // positive timeout.
  GlobalLogger()->Log(this, llInfo, last == 0 ? canceled : timeout);
  return 1;
}

}  // namespace kino
