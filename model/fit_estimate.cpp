/*
 * Turns the dialog's output settings and facts about the source into the size line. FitSourceOf
 * describes the output as the budget sees it. EstimateOutput then either prices the typed bit
 * rates or asks PlanBudget for rates that fill the target size. WithFittedRates writes the rates
 * of an accepted budget back into the settings. A format is an index into kMuxers, and its
 * position also decides which streams are kept.
 */
#include "model/fit_estimate.h"

#include <array>
#include <charconv>

#include "model/output_options_builder.h"

namespace kino::app {
namespace {

// Parallel to kFormats.
constexpr std::array<const char*, 24> kMuxers = {
    "vcd", "dvd",  "3gp",  "avi", "flv",  "mp4",  "matroska", "mov", "mp4",  "ogg", "psp", "rm",
    "rm",  "swf",  "asf",  "webm", "mpeg1video", "mpeg2video", "adts", "ac3", "mp2", "mp3", "wav", "asf"};
// As FitSourceOf uses them, indices 16 and 17 carry only video, and indices from 18 carry only
// audio.
constexpr int kFirstAudioFormat = 18;  // AAC
constexpr int kFirstVideoOnlyFormat = 16;  // M1V

std::int64_t Kbps(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Turns kbit/s text into bits per second, e.g. "128" gives 128,000; trailing text is ignored,
  // and a non-number, zero or negative value gives 0.
  return error == std::errc() && value > 0 ? std::int64_t{value} * 1000 : 0;
}

std::string Rate(std::int64_t bitsPerSecond) {
  // Rounds to the nearest kbit, e.g. 127,600 gives "128 kbit/s".
  return std::to_string((bitsPerSecond + 500) / 1000) + " kbit/s";
}

}  // namespace

std::string FormatMuxer(int format) {
  // A format outside the table gives an empty muxer name.
  return format >= 0 && format < int(kMuxers.size()) ? kMuxers[size_t(format)] : "";
}

TFitSource FitSourceOf(const TOutputSettings& s, const TSourceFacts& src,
                       const TSourceTiming& timing, const TClipRange& clip) {
  TFitSource out;
  out.Length = ClipLength(timing.Duration, clip);
  out.Container = FormatMuxer(s.Format);
  // Video is kept only for formats below the audio-only ones; audio is dropped only for the two
  // video-only formats.
  out.HasVideo = src.HasVideo && s.Format < kFirstAudioFormat;
  out.HasAudio = timing.HasAudio &&
                 (s.Format < kFirstVideoOnlyFormat || s.Format >= kFirstAudioFormat);
  out.Width = src.Width;
  out.Height = src.Height;
  const std::string size = OutputFrameSize(s, src);
  // A "WxH" frame size from the settings replaces the source's size; text without an 'x' keeps the
  // source's size.
  if (const size_t x = size.find('x'); x != std::string::npos) {
    out.Width = std::stoi(size.substr(0, x));
    out.Height = std::stoi(size.substr(x + 1));
  }
  // A frame-rate index above 0 picks a rate from kFrameRates; 0 keeps the source's rate.
  out.FrameRate = s.FrameRate > 0 ? std::stod(std::string(kFrameRates.at(size_t(s.FrameRate))))
                                  : timing.FrameRate;
  out.AudioChannels = s.AudioChannels > 0 ? s.AudioChannels : timing.AudioChannels;
  out.AudioBitRate = Kbps(s.AudioBitRate);
  return out;
}

TSizeEstimate EstimateOutput(const TOutputSettings& s, const TSourceFacts& src,
                             const TSourceTiming& timing, const TClipRange& clip) {
  TSizeEstimate estimate;
  const TFitSource out = FitSourceOf(s, src, timing, clip);
  if (!s.FitToSize) {
    // An empty or zero rate leaves it to the encoder: any number here would be a guess.
    if ((out.HasVideo && Kbps(s.VideoBitRate) == 0) || (out.HasAudio && out.AudioBitRate == 0)) {
      estimate.Text = "Expected size: unknown (a bit rate is left to the encoder)";
      return estimate;
    }
    estimate.Bytes = EstimateSize(out, Kbps(s.VideoBitRate), out.AudioBitRate);
    estimate.Text = estimate.Bytes < 0 ? "Expected size: unknown (the length is not known)"
                                       : "Expected size: " + MegabyteText(estimate.Bytes);
    return estimate;
  }
  // A target that does not parse, or is not above 0, gives the refusal line before any budget is
  // planned.
  const auto target = TargetSizeFromMB(s.TargetSizeMB);
  if (!target) {
    estimate.Refusal = "Type a target size in MB above 0";
    estimate.Text = estimate.Refusal;
    return estimate;
  }
  estimate.Budget = PlanBudget(out, *target);
  // A budget that cannot hold the clip hands on its own refusal text, which the dialog shows as
  // its line.
  if (!estimate.Budget.Possible()) {
    estimate.Refusal = estimate.Budget.Refusal;
    estimate.Text = estimate.Refusal;
    return estimate;
  }
  estimate.Bytes = EstimateSize(out, estimate.Budget.VideoBitRate, estimate.Budget.AudioBitRate);
  estimate.Text = "Expected size: at most " + MegabyteText(*target) + " (video " +
                  Rate(estimate.Budget.VideoBitRate) + ", audio " +
                  Rate(estimate.Budget.AudioBitRate) + ")";
  return estimate;
}

TOutputSettings WithFittedRates(const TOutputSettings& s, const TSizeEstimate& estimate) {
  // The settings are returned unchanged when there is no target, when there is a refusal, or when
  // no estimate exists.
  if (!s.FitToSize || !estimate.Refusal.empty() || estimate.Bytes < 0) return s;
  TOutputSettings fitted = s;
  if (estimate.Budget.VideoBitRate > 0)
    fitted.VideoBitRate = std::to_string(estimate.Budget.VideoBitRate / 1000);
  if (estimate.Budget.AudioBitRate > 0)
    fitted.AudioBitRate = std::to_string(estimate.Budget.AudioBitRate / 1000);
  return fitted;
}

}  // namespace kino::app
