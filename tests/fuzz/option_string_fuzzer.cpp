// Fuzz entry point for option strings and preset texts: the splitter, the whole parse of one
// file's option string (sorting, groups, handlers, library routing) and the preset-text parser.
//
// Input: one mode byte, then text. Mode bit 0: HaltOnInvalidOption; bit 1: an input file's
// string (else an output file's); bit 2: all the text is the option string (else the option
// string ends at the first line feed and the preset text follows).
#include <cstddef>
#include <cstdint>
#include <string>

#include "media/options/ffmpeg_opt.h"
#include "media/support/entry_tables.h"
#include "media/support/loader.h"
#include "media/support/logger.h"

namespace {

using namespace kino;

// A task whose options never reach files, devices or the network, and never set the libraries'
// allocation limit (under a tiny limit the libraries' own failure paths leak, which is not what
// this target is about): those handlers are replaced.
class SandboxedTask : public TCustomFFmpegOpt {
 public:
  SandboxedTask() {
    BuildOptionTable();
    for (TOptionDef& row : _OptionDef) {
      if (!row.name) continue;
      const std::string name = row.name;
      if (name == "progress" || name == "filter_complex_script" || name == "apre" ||
          name == "vpre" || name == "spre" || name == "fpre" || name == "max_alloc")
        row.u.func_arg = [](TFileOptionSet*, const std::string&, const std::string&) { return 0; };
    }
  }
};

bool LoadLibraries() {
  if (!FFLoader().Loaded(kEncoderLibraries) && !FFLoader().Load(kEncoderLibraries)) std::abort();
  GlobalLogger()->SetActive(false);
  return true;
}

// Options may change process-wide state; put it back for the next input.
void RestoreProcessState() {
  av::av_force_cpu_flags(-1);
  GlobalLogger()->SetLogFlags(1);
  GlobalLogger()->SetLogLevel(llQuiet);
}

void ParseOnce(SandboxedTask& task, const std::string& options, const std::string& presets,
               bool input) {
  try {
    TScopedFileOptions set(task);
    task.ParseOptionString(set.get(), options, presets, input ? kInputFile : kOutputFile,
                           "fuzz.mp4", input ? ofInput : ofOutput);
  } catch (const std::exception&) {
    // Conversion failures and fatal errors leave the parse; the opener reports them.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool loaded = LoadLibraries();
  (void)loaded;
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string options = text;
  std::string presets;
  if (!(mode & 4)) {
    const size_t lineFeed = text.find('\n');
    options = text.substr(0, lineFeed);
    presets = lineFeed == std::string::npos ? "" : text.substr(lineFeed + 1);
  }
  (void)split_option_string(text);

  SandboxedTask task;
  task.SetHaltOnInvalidOption(mode & 1);
  ParseOnce(task, options, presets, mode & 2);
  // The same task must parse again after whatever the first parse did.
  ParseOnce(task, options, presets, mode & 2);
  RestoreProcessState();
  return 0;
}
