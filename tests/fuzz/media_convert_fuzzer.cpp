// Fuzz entry point for damaged media converted by the transcoder: opening the input, mapping and
// creating the output streams, then a short run of the task to a null output (decoding,
// filtering, encoding, or copying packets). The run is bounded: one second, a few frames.
//
// Input: the bytes of a media file, served as a file. The last byte picks the output: bit 0
// copies the streams instead of encoding them.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "media/transcoder/custom_ffmpeg.h"
#include "tests/fuzz/media_fuzz_env.h"

namespace {

using namespace kino;

constexpr char kEncode[] =
    "-f null -t 1 -frames:v 12 -threads 1 -s 32x24 -ar 8000 -ac 1 -c:v rawvideo -c:a pcm_s16le";
constexpr char kCopy[] = "-f null -t 1 -frames:v 12 -c copy";

class FuzzTask : public TCustomFFmpeg {
 public:
  FuzzTask() { BuildOptionTable(); }

  bool Open(const std::string& input, const std::string& outputOptions) {
    try {
      {
        TScopedFileOptions o(*this);
        if (OpenInputFile(o.get(), "-threads 1", input, "") < 0) return false;
      }
      TScopedFileOptions o(*this);
      return OpenOutputFile(o.get(), outputOptions, false, "-", "") >= 0;
    } catch (const std::exception&) {
      return false;  // a fatal error while opening: the task is released below
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::LoadMediaLibrariesOnce();
  const std::string& name = fuzz::WriteScratchFile(data, size);
  const bool copy = size > 0 && (data[size - 1] & 1);
  FuzzTask task;
  if (task.Open(name, copy ? kCopy : kEncode)) task.ExecuteTask();
  task.FreeTranscoder();
  return 0;
}
