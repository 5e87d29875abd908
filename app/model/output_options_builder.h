// The option strings and output file name the output options dialog builds from its settings.
#pragma once

#include <string>

#include "app/model/output_settings.h"
#include "media/encoder/encoder_types.h"

namespace kino::app {

// " " + fragment appended (the string therefore starts with a blank).
void AppendOption(std::string& options, const std::string& fragment);
// Empty filters are ignored; filters are joined with ",".
void AppendFilter(std::string& chain, const std::string& filter);
std::string CropFilter(const TOutputSettings& s, const TSourceFacts& src);
std::string PadFilter(const TOutputSettings& s, const TSourceFacts& src);
// The movie/overlay construction around the chain; the picture path escaped for the filter
// graph syntax.
std::string WatermarkFilter(const std::string& chain, const std::string& executableFolder);
// "libfaac" when the codec library has that encoder, else "aac" (libraries loaded).
std::string AacEncoderName();
int ProcessorCount();
// The real machine's answers.
TBuildEnvironment MachineEnvironment(const std::string& executableFolder);

// The output record (options, hook flags, file name with "_(new)" numbering).
TOutputOptions OutputOptions(const TOutputSettings& s, const TSourceFacts& src,
                             const TClipRange& clip, const TBuildEnvironment& env);
TInputOptions InputOptions(const TOutputSettings& s, const TSourceFacts& src,
                           const TClipRange& clip);
// The output name alone (step 16), for an ending such as ".mp4" or "_pal_vcd.mpg".
std::string OutputFileName(const TOutputSettings& s, const TSourceFacts& src,
                           const std::string& ending, const TBuildEnvironment& env);

}  // namespace kino::app
