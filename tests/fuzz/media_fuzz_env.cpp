/*
 * Serves fuzz inputs to the media components as a file and loads the media libraries once per
 * process. The scratch name holds the process id, so parallel fuzzing processes sharing one temp
 * folder write separate files. A static object's destructor removes the file at normal exit.
 */
#include "tests/fuzz/media_fuzz_env.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "media/support/entry_tables.h"
#include "media/support/loader.h"
#include "media/support/logger.h"

namespace kino::fuzz {
namespace {

// Removes the scratch file when the process ends normally.
struct TScratch {
  std::string name;
  ~TScratch() {
    if (!name.empty()) std::remove(name.c_str());
  }
};

TScratch& Scratch() {
  static TScratch scratch;
  if (scratch.name.empty())
    scratch.name = (std::filesystem::temp_directory_path() /
                    ("kinorama-fuzz-" + std::to_string(getpid()) + ".bin"))
                       .string();
  return scratch;
}

}  // namespace

void LoadMediaLibrariesOnce() {
  // A static local's initializer runs once, even under concurrent calls. A library set that cannot
  // be loaded aborts the process, since no input could be tested without it.
  static const bool loaded = [] {
    if (!FFLoader().Loaded(kEncoderLibraries) && !FFLoader().Load(kEncoderLibraries)) std::abort();
    // KINORAMA_FUZZ_LOG=1 keeps the log, to see what one input does.
    if (std::getenv("KINORAMA_FUZZ_LOG")) {
      GlobalLogger()->SetTriggerEventInMainThread(false);
      GlobalLogger()->SetLogLevel(llVerbose);
      GlobalLogger()->SetOnLog([](TObject*, std::uint32_t, TLogLevel, const std::string& text) {
        std::fprintf(stderr, "%s\n", text.c_str());
      });
      return true;
    }
    // Without the variable, both the project logger and the libraries' own log are silenced.
    GlobalLogger()->SetActive(false);
    GlobalLogger()->SetLogLevel(llQuiet);
    av::av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)loaded;
}

const std::string& WriteScratchFile(const std::uint8_t* data, std::size_t size) {
  const std::string& name = Scratch().name;
  FILE* file = std::fopen(name.c_str(), "wb");
  if (!file) std::abort();
  // An empty input still truncates the file to zero bytes. A short write aborts rather than
  // leaving a partial file for the input to be tested against.
  if (size && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  return name;
}

}  // namespace kino::fuzz
