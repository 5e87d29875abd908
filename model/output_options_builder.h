// The option strings and output file name the output options dialog builds from its settings.
#pragma once

#include <string>
#include <string_view>

#include "model/output_settings.h"
#include "media/encoder/encoder_types.h"

namespace kino::app {

// The position of a format caption in kFormats, in any letter case; -1 when there is none.
int FormatIndex(std::string_view caption);

// " " + fragment appended (the string therefore starts with a blank).
void AppendOption(std::string& options, const std::string& fragment);
// Empty filters are ignored; filters are joined with ",".
void AppendFilter(std::string& chain, const std::string& filter);
// Scales the picture to fit width x height keeping its shape, and pads it with black bars.
std::string FitFilter(int width, int height);
// The same into a disc's picture shape (the dialog's aspect ratio choice, 4:3 for Auto).
std::string DiscFitFilter(int aspectRatio);
std::string CropFilter(const TOutputSettings& s, const TSourceFacts& src);
std::string PadFilter(const TOutputSettings& s, const TSourceFacts& src);
// eq and hue take the dialog's -100…100 sliders mapped onto their own ranges; rotate takes the
// edit's degrees (45 when it holds no integer).
std::string EqFilter(int brightness, int contrast);
std::string HueFilter(int saturation);
std::string RotateFilter(const std::string& angle);
// The movie/overlay construction around the chain; the picture path escaped for the filter
// graph syntax.
std::string WatermarkFilter(const std::string& chain, const std::string& executableFolder);
// "libfaac" when the codec library has that encoder, else "aac" (libraries loaded).
std::string AacEncoderName();
int ProcessorCount();
// Where watermark.png is: beside the program (a build tree), else in the share folder of an
// installed program ("<prefix>/bin/" -> "<prefix>/share/kinorama/"); the program's folder
// when neither has it.
std::string WatermarkFolder(const std::string& executableFolder);
// The real machine's answers.
TBuildEnvironment MachineEnvironment(const std::string& executableFolder);

// The output record (options, hook flags, file name with "_(new)" numbering).
TOutputOptions OutputOptions(const TOutputSettings& s, const TSourceFacts& src,
                             const TClipRange& clip, const TBuildEnvironment& env);
TInputOptions InputOptions(const TOutputSettings& s, const TSourceFacts& src,
                           const TClipRange& clip);
// The picture size the settings and the format force ("320x240"); empty: the source's.
std::string OutputFrameSize(const TOutputSettings& s, const TSourceFacts& src);
// The output name alone (step 16), for an ending such as ".mp4" or "_pal_vcd.mpg".
std::string OutputFileName(const TOutputSettings& s, const TSourceFacts& src,
                           const std::string& ending, const TBuildEnvironment& env);

}  // namespace kino::app
