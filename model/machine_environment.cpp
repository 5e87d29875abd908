// What the builder asks of the machine: processors, the AAC encoder, the program's folder.
#include <algorithm>
#include <filesystem>
#include <thread>

#include "model/output_options_builder.h"
#include "media/support/entry_tables.h"

namespace kino::app {

// The entry pointer is tested before it is called; libfaac is preferred to the built-in "aac"
// encoder whenever the library has it.
std::string AacEncoderName() {
  if (av::avcodec_find_encoder_by_name && av::avcodec_find_encoder_by_name("libfaac"))
    return "libfaac";
  return "aac";
}

// hardware_concurrency returns 0 when the count is unknown; the max keeps the answer at least 1.
int ProcessorCount() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

std::string WatermarkFolder(const std::string& executableFolder) {
  // With the error_code overload a folder that cannot be inspected counts as lacking the picture
  // rather than throwing.
  std::error_code error;
  if (std::filesystem::exists(executableFolder + "watermark.png", error)) return executableFolder;
  // "/usr/bin/" becomes "/usr/share/kinorama/"; the trailing slash is kept so "watermark.png" can
  // be appended directly.
  const std::string shared =
      (std::filesystem::path(executableFolder) / "../share/kinorama/").lexically_normal().string();
  if (std::filesystem::exists(shared + "watermark.png", error)) return shared;
  return executableFolder;
}

TBuildEnvironment MachineEnvironment(const std::string& executableFolder) {
  TBuildEnvironment env;
  env.ProcessorCount = ProcessorCount();
  env.AacEncoderName = AacEncoderName();
  env.ExecutableFolder = WatermarkFolder(executableFolder);
  return env;
}

}  // namespace kino::app
