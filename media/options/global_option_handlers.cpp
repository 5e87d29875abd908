// Handlers of the global options.
#include <cmath>
#include <ctime>

#include "media/options/ffmpeg_opt.h"
#include "media/options/format_text.h"
#include "media/options/number_text.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"

namespace kino {
namespace {

// This caps the words kept from one -vhook argument; any words past the cap are dropped.
constexpr size_t kMaxHookWords = 254;

// The words of a -vhook argument: split at "|" when it holds one, else at spaces; empty words
// are dropped.
std::vector<std::string> SplitHookArguments(const std::string& arg) {
  // For example, "a|b c" gives "a" and "b c", and "a  b" gives "a" and "b".
  const char separator = arg.find('|') != std::string::npos ? '|' : ' ';
  std::vector<std::string> words;
  size_t start = 0;
  // Allowing start to equal size lets the loop also run for an empty argument. For "x|", it pushes
  // "x", then finds an empty tail and stops.
  while (start <= arg.size() && words.size() < kMaxHookWords) {
    size_t end = arg.find(separator, start);
    if (end == std::string::npos) end = arg.size();
    if (end > start) words.push_back(arg.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// The processor's own flags (forced flags are dropped on the way: the caller forces new ones).
// Forcing a flag the processor lacks would run instructions it cannot execute.
unsigned HardwareCpuFlags() {
  // Passing -1 returns the library to its detected flags, so av_get_cpu_flags reports the
  // processor and not earlier forcing.
  av::av_force_cpu_flags(-1);
  // The FORCE bit is removed, so masking a request with this value never carries it.
  return static_cast<unsigned>(av::av_get_cpu_flags()) & ~static_cast<unsigned>(AV_CPU_FLAG_FORCE);
}

}  // namespace

// The option is ignored: a warning is logged and the text is recorded, but returning 0 lets
// parsing go on.
int TCustomFFmpegOpt::opt_info(TFileOptionSet*, const std::string& opt, const std::string&) {
  const std::string text = FormatText("options \"%s\" not supported, ignore", opt.c_str());
  GlobalLogger()->Log(this, llWarning, text);
  SetLastOptionError(text);
  return 0;
}

// Unlike opt_info, this returns EINVAL, which stops parsing.
int TCustomFFmpegOpt::opt_refuse(TFileOptionSet*, const std::string& opt, const std::string&) {
  const std::string text = FormatText("options \"%s\" not supported", opt.c_str());
  GlobalLogger()->Log(this, llError, text);
  SetLastOptionError(text);
  return AVERROR(EINVAL);
}

int TCustomFFmpegOpt::opt_marker(TFileOptionSet*, const std::string&, const std::string&) {
  return 0;  // the encoder component reads these words from the option string itself
}

int TCustomFFmpegOpt::opt_loglevel(TFileOptionSet*, const std::string&, const std::string& arg) {
  // The flag is set before delegating, so it stays true even when set_log_level fails.
  FBuildingLeftTraces = true;
  return set_log_level(arg);
}

int TCustomFFmpegOpt::opt_max_alloc(TFileOptionSet*, const std::string&, const std::string& arg) {
  std::int64_t size = 0;
  // Non-numbers, negative values and any text containing a space or a tab are rejected. For
  // example, "1048576" is accepted, while "-1" and "10 " fail.
  if (!TextToInt64(arg, size) || size < 0 || arg.find_first_of(" \t") != std::string::npos) {
    const std::string text = FormatText("Invalid max_alloc \"%s\".", arg.c_str());
    SetLastOptionError(text);
    GlobalLogger()->Log(this, llFatal, text);
    return AVERROR(EINVAL);
  }
  FBuildingLeftTraces = true;
  // av_max_alloc sets a process-wide limit on the size of a single allocation.
  av::av_max_alloc(static_cast<size_t>(size));
  return 0;
}

int TCustomFFmpegOpt::opt_cpuflags(TFileOptionSet*, const std::string&, const std::string& arg) {
  // Parsing starts from the current flags, so the argument can add to or remove from them.
  unsigned flags = static_cast<unsigned>(av::av_get_cpu_flags());
  const int ret = av::av_parse_cpu_caps(&flags, arg.c_str());
  if (ret < 0) {
    const std::string text =
        error_text(FormatText("Failed to parse cpu flags \"%s\"", arg.c_str()), ret);
    SetLastOptionError(text);
    GlobalLogger()->Log(this, llFatal, text);
    return ret;
  }
  const unsigned hardware = HardwareCpuFlags();
  // Requested flags the processor lacks are reported, without the FORCE bit. For example, a
  // request of 0x3 on hardware with 0x1 warns about 0x2 and forces 0x1.
  const unsigned missing = flags & ~hardware & ~static_cast<unsigned>(AV_CPU_FLAG_FORCE);
  if (missing)
    GlobalLogger()->LogFmt(this, llWarning,
                           "cpu flags 0x%x not supported by this processor, ignored", missing);
  FBuildingLeftTraces = true;
  av::av_force_cpu_flags(static_cast<int>(flags & hardware));
  return 0;
}

int TCustomFFmpegOpt::opt_progress(TFileOptionSet*, const std::string&, const std::string& arg) {
  // "-" becomes the pipe: protocol, which writes to standard output.
  const std::string url = arg == "-" ? "pipe:" : arg;
  // FLastWrite is reset just before the open, which is given FWriteCallback as its interrupt
  // callback.
  FLastWrite = Now();
  AVIOContext* avio = nullptr;
  const int ret = av::avio_open2(&avio, url.c_str(), AVIO_FLAG_WRITE, &FWriteCallback, nullptr);
  if (ret < 0) {
    const std::string text = FormatText("Failed to open progress URL \"%s\": %s", url.c_str(),
                                        error_text(ret).c_str());
    SetLastOptionError(text);
    GlobalLogger()->Log(this, llError, text);
    return ret;
  }
  // The stored context changes only on success; any previous one is released by the reset.
  Fprogress_avio.reset(avio);
  FBuildingLeftTraces = true;
  return 0;
}

// Names are matched without regard to case, and the same values are accepted as decimal numbers.
// For example, "CFR" gives 1, "2" gives 2, and "3" gives kInvalidSyncMethod.
int ParseVideoSyncMethod(const std::string& text) {
  const std::pair<const char*, int> names[] = {
      {"cfr", 1}, {"vfr", 2}, {"passthrough", 0}, {"drop", 255}, {"auto", -1}};
  for (const auto& [name, method] : names)
    if (strcasecmp(text.c_str(), name) == 0) return method;
  int method = 0;
  if (TextToInt(text, method) &&
      (method == -1 || method == 0 || method == 1 || method == 2 || method == 255))
    return method;
  return kInvalidSyncMethod;
}

int TCustomFFmpegOpt::opt_vsync(TFileOptionSet*, const std::string& opt, const std::string& arg) {
  const std::pair<const char*, int> names[] = {
      {"cfr", 1}, {"vfr", 2}, {"passthrough", 0}, {"drop", 255}};
  for (const auto& [name, method] : names)
    if (strcasecmp(arg.c_str(), name) == 0) Fvideo_sync_method = method;
  // This returns at once whenever Fvideo_sync_method no longer holds -1, whether a name set it
  // just now or something set it earlier.
  if (Fvideo_sync_method != -1) return 0;
  int number = 0;
  // Numeric text is stored only if it is one of the values ParseVideoSyncMethod accepts. For
  // example, "2" stores 2.
  if (TextToInt(arg, number) && ParseVideoSyncMethod(arg) != kInvalidSyncMethod) {
    Fvideo_sync_method = number;
    return 0;
  }
  (void)opt;
  const std::string text =
      FormatText("The value for \"%s\" was \"%s\" which is invalid", "vsync", arg.c_str());
  SetLastOptionError(text);
  GlobalLogger()->Log(this, llError, text);
  return AVERROR(EINVAL);
}

int TCustomFFmpegOpt::opt_filter_complex(TFileOptionSet*, const std::string&,
                                         const std::string& arg) {
  // The graph is only recorded here; ConfigureComplexFiltergraphs builds it later. Its index is
  // its position in Ffiltergraphs.
  auto graph = std::make_unique<TFilterGraph>();
  graph->index = static_cast<int>(Ffiltergraphs.size());
  graph->graph_desc = arg;
  Ffiltergraphs.push_back(std::move(graph));
  return 0;
}

int TCustomFFmpegOpt::opt_filter_complex_script(TFileOptionSet* o, const std::string& opt,
                                                const std::string& arg) {
  std::string text;
  // The whole file becomes the graph description. A read failure is logged and returned as EINVAL.
  if (read_library_file(arg, text) < 0) {
    GlobalLogger()->LogFmt(this, llError, "Error opening file %s.", arg.c_str());
    return AVERROR(EINVAL);
  }
  return opt_filter_complex(o, opt, text.c_str());
}

int TCustomFFmpegOpt::opt_sameq(TFileOptionSet*, const std::string& opt, const std::string&) {
  // The option always fails with EINVAL after the warning.
  const std::string text = FormatText(
      "Option \"%s\" was removed. If you are looking for an option to preserve the quality "
      "(which is not what -%s was for), use -qscale 0 or an equivalent quality factor option.",
      opt.c_str(), opt.c_str());
  GlobalLogger()->Log(this, llWarning, text);
  SetLastOptionError(text);
  return AVERROR(EINVAL);
}

int TCustomFFmpegOpt::opt_vstats(TFileOptionSet*, const std::string&, const std::string&) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The name comes from the local time of the call. For example, 09:05:03 gives
  // "vstats_090503.log". Each call replaces the previous name.
  Fvstats_filename = FormatText("vstats_%02d%02d%02d.log", local.tm_hour, local.tm_min,
                                local.tm_sec);
  FBuildingLeftTraces = true;
  return 0;
}

int TCustomFFmpegOpt::opt_vstats_file(TFileOptionSet*, const std::string&,
                                      const std::string& arg) {
  // The name is taken as given, and FBuildingLeftTraces is not set.
  Fvstats_filename = arg;
  return 0;
}

int TCustomFFmpegOpt::opt_video_channel(TFileOptionSet*, const std::string&,
                                        const std::string& arg) {
  GlobalLogger()->Log(this, llWarning, "This option is deprecated, use -channel.");
  // The value is passed on to the generic option under its new name.
  return FOptions->opt_default("channel", arg);
}

int TCustomFFmpegOpt::opt_video_standard(TFileOptionSet*, const std::string&,
                                         const std::string& arg) {
  GlobalLogger()->Log(this, llWarning, "This option is deprecated, use -standard.");
  return FOptions->opt_default("standard", arg);
}

int TCustomFFmpegOpt::AddVideoHook(const std::vector<std::string>& words) {
  // An argument with no words is rejected; for example, "|||" makes opt_vhook end the program.
  if (words.empty()) return AVERROR(EINVAL);
  FVideoHookArgs.push_back(words);
  FBuildingLeftTraces = true;
  return 0;
}

int TCustomFFmpegOpt::opt_vhook(TFileOptionSet*, const std::string&, const std::string& arg) {
  if (AddVideoHook(SplitHookArguments(arg)) < 0)
    FatalError("Failed to add video hook function: " + arg);
  return 0;
}

int TCustomFFmpegOpt::opt_video_hook_bits_pixel(TFileOptionSet*, const std::string&,
                                                const std::string& arg) {
  int bits = 0;
  // A non-integer argument is rejected, and the stored bits stay as they were.
  if (!TextToInt(arg, bits)) {
    const std::string text = FormatText("'%s' is not a valid integer value", arg.c_str());
    SetLastOptionError(text);
    GlobalLogger()->Log(this, llError, text);
    return AVERROR(EINVAL);
  }
  SetVideoHookBitsPixel(bits);
  return 0;
}

// Seconds (user's decimal separator) applied as a count of microseconds.
int TCustomFFmpegOpt::ApplyMicroseconds(TFileOptionSet* o, const char* target,
                                        const std::string& seconds) {
  try {
    double value = 0;
    // The bound keeps llround within long long. For example, "1.5" becomes 1500000 and is passed
    // on as the text "1500000".
    if (!TextToDouble(seconds, value) || std::fabs(value * 1e6) >= 9.2e18)
      throw EOptionError(FormatText("'%s' is not a valid floating point value", seconds.c_str()));
    const long long us = std::llround(value * 1e6);
    return parse_single_option(o, target, std::to_string(us), FOptionDef);
  } catch (const std::exception& e) {
    SetLastOptionError(e.what());
    GlobalLogger()->Log(this, llError, e.what());
    return AVERROR(EINVAL);
  }
}

int TCustomFFmpegOpt::opt_time_start(TFileOptionSet* o, const std::string&,
                                     const std::string& arg) {
  return ApplyMicroseconds(o, "ss_microsecond", arg);
}

int TCustomFFmpegOpt::opt_time_length(TFileOptionSet* o, const std::string&,
                                      const std::string& arg) {
  return ApplyMicroseconds(o, "t_microsecond", arg);
}

}  // namespace kino
