/*
 * Turns the output dialog's settings into the engine's option text and output file name.
 * OutputOptions reads the list indexes into a TWorking record of strings and appends bit rates,
 * volume, aspect and clip length. ApplyFormatRules then overrides working values per format, after
 * which channels, rate, codecs, the -vf filter chain and the closing flags are emitted and the
 * file is named. OutputFrameSize replays only the reading and format steps, so its size agrees
 * with the one OutputOptions uses; InputOptions builds the input side on its own.
 */
#include "model/output_options_builder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "model/clip.h"
#include "model/filter_graph_text.h"

namespace kino::app {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The values steps 2 to 10 work on; empty = not set.
struct TWorking {
  // Each field holds the text that follows its option, such as "44100" or "320x240"; Ending starts
  // as "." plus the lower-case format and may be replaced by a whole suffix such as "_psp.mp4".
  std::string Channels, SampleRate, FrameSize, FrameRate, AudioCodec, VideoCodec, Ending;
};

TWorking ReadControls(const TOutputSettings& s) {
  TWorking w;
  // Index 0 is "Auto" in every list, so only a positive index sets a value; at() throws for an
  // index past a list's end.
  if (s.AudioChannels > 0) w.Channels = std::to_string(s.AudioChannels);
  if (s.AudioSampleRate > 0) w.SampleRate = kSampleRates.at(s.AudioSampleRate);
  if (s.FrameSize > 0) {
    const std::string_view item = kFrameSizes.at(s.FrameSize);
    // A size item carries a label after a blank: "320x240 - qvga" keeps "320x240".
    w.FrameSize = item.substr(0, item.find(' '));
  }
  if (s.FrameRate > 0) w.FrameRate = kFrameRates.at(s.FrameRate);
  if (s.AudioCodec > 0) w.AudioCodec = Lower(kAudioCodecs.at(s.AudioCodec));
  if (s.VideoCodec > 0) w.VideoCodec = Lower(kVideoCodecs.at(s.VideoCodec));
  return w;
}

// Flash output takes only these three rates; anything else, Auto included, becomes 44100.
void FlashRates(TWorking& w) {
  if (w.SampleRate != "11025" && w.SampleRate != "22050" && w.SampleRate != "44100")
    w.SampleRate = "44100";
}

std::string DiscTarget(const TOutputSettings& s, const std::string& disc) {
  if (s.Norm == 1) return "pal-" + disc;
  if (s.Norm == 2) return "ntsc-" + disc;
  return disc;
}

// Step 7: the per-format rules on the lower-case ending.
void ApplyFormatRules(const TOutputSettings& s, const TSourceFacts& src,
                      const TBuildEnvironment& env, TWorking& w, std::string& options) {
  const std::string f = w.Ending;  // a copy: some rules replace the ending
  if (f == ".vcd" || f == ".dvd") {
    AppendOption(options, "-target " + DiscTarget(s, f.substr(1)));
    // Only an Auto aspect gets 4:3 here, since a chosen ratio was already appended before the
    // format rules run.
    if (s.AspectRatio == 0 && src.HasVideo) AppendOption(options, "-aspect 4:3");
  } else if (f == ".3gp") {
    w.Channels = "1";
    w.SampleRate = "8000";
    w.FrameSize = "128x96";
    AppendOption(options, "-b:a 12.2k");
  } else if (f == ".flv" || f == ".swf") {
    FlashRates(w);
  } else if (f == ".ipod") {
    // The ending replaces ".ipod" entirely, so the file gets a real .mp4 suffix; a frame rate the
    // user chose is kept.
    w.Ending = "_ipod.mp4";
    w.VideoCodec = "mpeg4";
    w.AudioCodec = env.AacEncoderName;
    w.FrameSize = "320x240";
    if (w.FrameRate.empty()) w.FrameRate = "15000/1001";
  } else if (f == ".mkv") {
    w.VideoCodec = "libx264";
  } else if (f == ".ogg") {
    w.AudioCodec = "libvorbis";
    w.VideoCodec = "libtheora";
  } else if (f == ".psp") {
    w.Ending = "_psp.mp4";
    AppendOption(options, "-f psp");
    w.VideoCodec = "mpeg4";
    w.AudioCodec = env.AacEncoderName;
    w.FrameSize = "320x240";
    w.SampleRate = "24000";
    w.FrameRate = "15000/1001";
  } else if (f == ".rm10" || f == ".rm20") {
    w.Ending = f == ".rm10" ? "_rv10.rm" : "_rv20.rm";
    w.VideoCodec = f == ".rm10" ? "rv10" : "rv20";
  } else if (f == ".wmv") {
    w.VideoCodec = "wmv2";
    w.AudioCodec = "wmav2";
  } else if (f == ".webm") {
    AppendOption(options, "-f webm");
    w.VideoCodec = "libvpx";
    w.AudioCodec = "libvorbis";
  } else if (f == ".wma") {
    AppendOption(options, "-vn");
    w.AudioCodec = "wmav2";
  }
}

// Steps 9 and 10.
void AppendCodecs(TWorking& w, std::string& options) {
  // Dialog names become encoder names only after the format rules, so a rule's choice such as
  // libvorbis passes unchanged, and "aac" still gets the experimental flag.
  if (w.AudioCodec == "mp3") w.AudioCodec = "libmp3lame";
  if (!w.AudioCodec.empty()) AppendOption(options, "-c:a " + w.AudioCodec);
  if (w.AudioCodec == "aac") AppendOption(options, "-astrict experimental");
  if (w.VideoCodec == "xvid") w.VideoCodec = "libxvid";
  if (w.VideoCodec == "x264") w.VideoCodec = "libx264";
  // DivX is written as mpeg4 with a DIVX tag, and VideoCodec is cleared so that no second -c:v
  // follows.
  if (w.VideoCodec == "divx") {
    w.VideoCodec.clear();
    AppendOption(options, "-c:v mpeg4 -tag:v DIVX -vstrict unofficial");
    if (w.FrameRate.empty()) AppendOption(options, "-r 15000/1001");
  }
  if (!w.VideoCodec.empty()) AppendOption(options, "-c:v " + w.VideoCodec);
}

// Step 11.
std::string FilterChain(const TOutputSettings& s, const TSourceFacts& src, const TWorking& w) {
  std::string chain;
  if (s.Crop && src.HasVideo) AppendFilter(chain, CropFilter(s, src));
  if (s.Pad && src.HasVideo) AppendFilter(chain, PadFilter(s, src));
  // A fixed size keeps the picture's shape (after the input's rotation): fitted, black bars.
  if (!w.FrameSize.empty() && src.HasVideo) {
    const size_t x = w.FrameSize.find('x');
    AppendFilter(chain, FitFilter(std::stoi(w.FrameSize.substr(0, x)), std::stoi(w.FrameSize.substr(x + 1))));
  } else if ((w.Ending == ".vcd" || w.Ending == ".dvd") && src.HasVideo) {
    AppendFilter(chain, DiscFitFilter(s.AspectRatio));
  }
  // Flips, deinterlacing and the picture effects come after cropping, padding and scaling in the
  // chain.
  if (s.VertFlip) AppendFilter(chain, "vflip");
  if (s.HoriFlip) AppendFilter(chain, "hflip");
  if (s.Deinterlace) AppendFilter(chain, "yadif");
  if (s.Negate) AppendFilter(chain, "negate");
  if (s.Rotate) AppendFilter(chain, RotateFilter(s.RotateAngle));
  // A single eq filter carries both values; a setting that is off passes 0.
  if (s.Brightness || s.Contrast)
    AppendFilter(chain,
                 EqFilter(s.Brightness ? s.BrightnessValue : 0, s.Contrast ? s.ContrastValue : 0));
  if (s.Saturation) AppendFilter(chain, HueFilter(s.SaturationValue));
  return chain;
}

// A FileExists hook, as tests set it, takes the place of the real file system.
bool Exists(const TBuildEnvironment& env, const std::string& name) {
  if (env.FileExists) return env.FileExists(name);
  std::error_code ignored;
  return std::filesystem::exists(name, ignored);
}

}  // namespace

int FormatIndex(std::string_view caption) {
  const std::string wanted = Lower(caption);
  // Both sides are lowered, so "ipod" and "IPOD" both find "iPod" at 5.
  for (size_t i = 0; i < kFormats.size(); ++i)
    if (Lower(kFormats[i]) == wanted) return static_cast<int>(i);
  return -1;
}

void AppendOption(std::string& options, const std::string& fragment) { options += " " + fragment; }

void AppendFilter(std::string& chain, const std::string& filter) {
  if (filter.empty()) return;
  chain = chain.empty() ? filter : chain + "," + filter;
}

TOutputOptions OutputOptions(const TOutputSettings& s, const TSourceFacts& src,
                             const TClipRange& clip, const TBuildEnvironment& env) {
  TOutputOptions out;
  // One audio setting drives both audio hooks.
  out.AudioInputHook = out.AudioOutputHook = s.AudioHook;
  out.VideoInputHook = s.VideoInputHook;
  out.VideoOutputHook = s.VideoOutputHook;
  TWorking w = ReadControls(s);
  std::string& options = out.Options;
  AppendOption(options, "-b:a " + s.AudioBitRate + "k");
  AppendOption(options, "-b:v " + s.VideoBitRate + "k");
  if (s.AdjustVolume) AppendOption(options, "-vol " + s.AudioVolume);
  if (s.AspectRatio > 0)
    AppendOption(options, "-aspect " + std::string(kAspectRatios.at(s.AspectRatio)));
  // Clip times are microseconds and are divided into seconds for -t; 2500000 becomes 2.5.
  if (clip.Applied) AppendOption(options, "-t " + GeneralNumber(clip.Duration / 1000000.0));
  // Set before the format rules, which read it and may replace it.
  w.Ending = "." + Lower(kFormats.at(s.Format));
  ApplyFormatRules(s, src, env, w, options);
  if (!w.Channels.empty()) AppendOption(options, "-ac " + w.Channels);
  if (!w.SampleRate.empty()) AppendOption(options, "-ar " + w.SampleRate);
  if (!w.FrameRate.empty()) AppendOption(options, "-r " + w.FrameRate);
  AppendCodecs(w, options);
  std::string chain = FilterChain(s, src, w);
  // The watermark wraps the whole chain built so far, so it comes after every other filter.
  if (s.WaterMark) chain = WatermarkFilter(chain, env.ExecutableFolder);
  if (!chain.empty()) AppendOption(options, "-vf \"" + QuotedOptionText(chain) + "\"");
  // Threads are added only for libx264, which by now includes the dialog's "x264" renamed by
  // AppendCodecs.
  if (w.VideoCodec == "libx264" && env.ProcessorCount > 1)
    AppendOption(options, "-threads " + std::to_string(env.ProcessorCount));
  AppendOption(options, "-sn");
  // The engine replaces an existing file only when told so.
  if (s.Overwrite) AppendOption(options, "-y");
  // Disc endings are settled last, after the filter chain has matched ".vcd"/".dvd": with Norm 1 a
  // DVD becomes "_pal_dvd.mpg", and Auto gives "_auto_dvd.mpg".
  if (w.Ending == ".vcd" || w.Ending == ".dvd")
    w.Ending = "_" + Lower(kNorms.at(s.Norm)) + "_" + w.Ending.substr(1) + ".mpg";
  out.FileName = OutputFileName(s, src, w.Ending, env);
  return out;
}

std::string OutputFrameSize(const TOutputSettings& s, const TSourceFacts& src) {
  TWorking w = ReadControls(s);
  w.Ending = "." + Lower(kFormats.at(s.Format));
  std::string ignored;
  // An empty environment is enough here, because the rules that read it set only codecs, never the
  // frame size.
  ApplyFormatRules(s, src, TBuildEnvironment{}, w, ignored);
  return w.FrameSize;
}

std::string OutputFileName(const TOutputSettings& s, const TSourceFacts& src,
                           const std::string& ending, const TBuildEnvironment& env) {
  const std::filesystem::path source(src.FileName);
  // With the same-as-input choice the name sits beside the source; otherwise OutPath, which ends
  // in '/', is joined by plain concatenation.
  const std::string base = s.OutPath == kSameAsInput
                               ? (source.parent_path() / source.stem()).string()
                               : s.OutPath + source.stem().string();
  std::string name = base + "_(new)" + ending;
  if (s.Overwrite) return name;
  // Without Overwrite, a taken "clip_(new).mp4" leads to "clip_(new_1).mp4", then "_(new_2)" and
  // so on until a free name turns up.
  for (int n = 1; Exists(env, name); ++n) name = base + "_(new_" + std::to_string(n) + ")" + ending;
  return name;
}

TInputOptions InputOptions(const TOutputSettings& s, const TSourceFacts& src,
                           const TClipRange& clip) {
  TInputOptions in;
  in.FileName = src.FileName;
  if (!src.ForceFormat.empty()) in.Options += " -f " + src.ForceFormat;
  // -ss placed on the input starts reading the source at the clip's start, in seconds.
  if (clip.Applied) in.Options += " -ss " + GeneralNumber(clip.Start / 1000000.0);
  const std::string format = Lower(kFormats.at(s.Format));
  // Audio-only formats drop the video stream on the input side.
  if (std::string_view("aac ac3 mp2 mp3 wav wma").find(format) != std::string_view::npos)
    in.Options += " -vn";
  return in;
}

}  // namespace kino::app
