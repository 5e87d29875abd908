// What the builder asks of the machine: processors, the AAC encoder, the program's folder.
#include <algorithm>
#include <thread>

#include "app/model/output_options_builder.h"
#include "media/support/entry_tables.h"

namespace kino::app {

std::string AacEncoderName() {
  if (av::avcodec_find_encoder_by_name && av::avcodec_find_encoder_by_name("libfaac"))
    return "libfaac";
  return "aac";
}

int ProcessorCount() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

TBuildEnvironment MachineEnvironment(const std::string& executableFolder) {
  TBuildEnvironment env;
  env.ProcessorCount = ProcessorCount();
  env.AacEncoderName = AacEncoderName();
  env.ExecutableFolder = executableFolder;
  return env;
}

}  // namespace kino::app
