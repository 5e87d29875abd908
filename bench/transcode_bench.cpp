// Runs one conversion task from option strings through the engine, in this thread, as the
// benchmark's engine side (until the command-line front end converts):
//
//   build/bin/transcode_bench [-log LEVEL] [-hook BITS] [-i "<input options>"] INPUT [-o "<output options>"] OUTPUT
//
// -hook BITS adds an output video hook at that depth that changes one pixel of every row of
// every picture (the conversion to the bitmap and back is what it costs).
// Several -i/INPUT pairs make several inputs; -join joins them into the output. The log goes to
// stderr at LEVEL (default warning). Exit code 0 when the task ended without an error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/options/ffmpeg_opt.h"
#include "media/support/loader.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace {

struct TArgs {
  std::vector<std::pair<std::string, std::string>> inputs;  // options, name
  std::string outputOptions;
  std::string output;
  std::string level = "warning";
  int hookBits = 0;  // no hook
  bool join = false;
};

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: transcode_bench [-log LEVEL] [-hook BITS] [-join] [-i OPTIONS] INPUT ... "
               "[-o OPTIONS] OUTPUT\n");
  std::exit(2);
}

TArgs Parse(int argc, char** argv) {
  TArgs args;
  std::string pending;
  std::vector<std::string> names;
  std::vector<std::string> options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "-i" || a == "-o" || a == "-log" || a == "-hook") && i + 1 >= argc) Usage();
    if (a == "-hook") {
      args.hookBits = std::atoi(argv[++i]);
    } else if (a == "-log") {
      args.level = argv[++i];
    } else if (a == "-join") {
      args.join = true;
    } else if (a == "-i" || a == "-o") {
      pending = argv[++i];
    } else {
      names.push_back(a);
      options.push_back(pending);
      pending.clear();
    }
  }
  if (names.size() < 2) Usage();
  for (size_t i = 0; i + 1 < names.size(); ++i) args.inputs.emplace_back(options[i], names[i]);
  args.output = names.back();
  args.outputOptions = options.back();
  return args;
}

class TTask : public kino::TCustomFFmpeg {
 public:
  TTask() { BuildOptionTable(); }
  int Input(const std::string& options, const std::string& name) {
    kino::TScopedFileOptions o(*this);
    return OpenInputFile(o.get(), options, name, "");
  }
  int Output(const std::string& options, const std::string& name, bool join) {
    kino::TScopedFileOptions o(*this);
    return OpenOutputFile(o.get(), options, join, name, "");
  }
};

// Inverts the first pixel of every row.
void TouchRows(kino::TBitmap* bitmap) {
  const int bytes = bitmap->BitsPixel() / 8;
  for (int y = 0; y < bitmap->Height(); ++y) {
    std::uint8_t* row = bitmap->ScanLine(y);
    for (int b = 0; b < bytes; ++b) row[b] = static_cast<std::uint8_t>(~row[b]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const TArgs args = Parse(argc, argv);
  if (!kino::FFLoader().Load(kino::kEncoderLibraries)) {
    std::fprintf(stderr, "%s\n", kino::FFLoader().LastErrMsg().c_str());
    return 1;
  }
  kino::TFFLogger* logger = kino::GlobalLogger();
  logger->SetTriggerEventInMainThread(false);
  logger->OptLogLevel(args.level);
  logger->SetOnLog([](kino::TObject*, std::uint32_t, kino::TLogLevel, const std::string& text) {
    std::fprintf(stderr, "%s%s", text.c_str(),
                 !text.empty() && text.back() == '\n' ? "" : "\n");
  });
  try {
    TTask task;
    if (args.hookBits) {
      task.SetVideoHookBitsPixel(args.hookBits);
      task.SetOnOutputVideoHook([](kino::TObject*, kino::TBitmap* bitmap, int, std::int64_t,
                                   bool&, bool&) { TouchRows(bitmap); });
    }
    for (const auto& [options, name] : args.inputs)
      if (task.Input(options, name) < 0) {
        std::fprintf(stderr, "%s\n", task.LastErrMsg().c_str());
        return 1;
      }
    if (task.Output(args.outputOptions, args.output, args.join) < 0) {
      std::fprintf(stderr, "%s\n", task.LastErrMsg().c_str());
      return 1;
    }
    task.ExecuteTask();
    if (task.FatalException()) {
      std::fprintf(stderr, "%s\n", task.FatalMessage().c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
