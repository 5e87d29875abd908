/*
 * Turns a target size into bit rates. PlanBudget gives the audio its wanted rate, or lowers it
 * toward the floor when it would take more than a quarter of the target. It then takes off the
 * container overhead and the audio bytes, and aims the video at 95 % of what is left.
 * MinimumTarget steps the target up until Holds accepts it, and that figure drives the refusal
 * text. EstimateSize and ContainerOverhead share one packet-count model, and the Corrected
 * functions rescale a budget's rates once a first output's real size is known.
 */
#include "model/size_budget.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "model/clip.h"
#include "model/disk_space.h"

namespace kino::app {
namespace {

// Audio packets per second of the common encoders (1024 samples at 48 kHz).
constexpr double kAudioPacketsPerSecond = 47;
// Used when the settings leave the audio rate to the encoder (AudioBitRate 0).
constexpr std::int64_t kGuessedAudioBitRate = 128'000;

// Overhead of one muxer family: Fixed + PerPacket × packets + Share × payload bytes.
struct TMuxerCost {
  std::string_view Names;  // muxer names, each followed by a blank
  std::int64_t Fixed;      // headers, indexes, padding
  double PerPacket;        // sample tables, block or chunk headers
  double Share;            // packetisation that grows with the payload
};

// Measured on short clips of each family; the default covers the rest.
constexpr std::array<TMuxerCost, 9> kMuxerCosts = {{
    {"mp4 mov 3gp 3g2 ipod psp ismv f4v ", 2000, 12, 0},
    {"matroska webm ", 4000, 14, 0},
    {"avi ", 8000, 24, 0},
    {"flv ", 500, 16, 0},
    {"ogg oga ogv ", 4500, 2, 0.01},
    {"mpegts ", 0, 100, 0.03},
    {"mpeg vcd svcd dvd vob ", 2048, 30, 0.05},
    {"asf asf_stream ", 5000, 20, 0.02},
    {"mp3 adts ac3 wav mp2 ", 500, 7, 0},
}};
// For any container name missing from the table, the empty one included.
constexpr TMuxerCost kOtherMuxer = {"", 2000, 16, 0.01};

// Matches whole names only: a hit counts at the start of Names or after a blank, so "stream" finds
// "stream " inside "asf_stream " but rejects it after the '_' and falls back to kOtherMuxer; the
// first family in table order wins.
const TMuxerCost& CostOf(const std::string& container) {
  const std::string word = container + " ";
  for (const TMuxerCost& cost : kMuxerCosts)
    for (size_t at = cost.Names.find(word); at != std::string_view::npos;
         at = cost.Names.find(word, at + 1))
      if (at == 0 || cost.Names[at - 1] == ' ') return cost;
  return kOtherMuxer;
}

// Microseconds to seconds; an unknown length of -1 gives a negative value, which callers guard
// against.
double Seconds(const TFitSource& source) { return static_cast<double>(source.Length) / 1e6; }

double FrameRate(const TFitSource& source) {
  return source.FrameRate > 0 ? source.FrameRate : kDefaultFrameRate;
}

// Bits to bytes, rounded up: 128,000 b/s over 10 s gives 160,000 bytes.
std::int64_t StreamBytes(std::int64_t bitRate, double seconds) {
  return static_cast<std::int64_t>(std::ceil(static_cast<double>(bitRate) * seconds / 8));
}

// The larger of 32,000 b/s and 16,000 per channel, with fewer than one channel counted as one:
// stereo 32,000, six channels 96,000.
std::int64_t AudioFloor(const TFitSource& source) {
  return std::max(kAudioFloor, kAudioFloorPerChannel * std::max(1, source.AudioChannels));
}

std::int64_t WantedAudioRate(const TFitSource& source) {
  return source.AudioBitRate > 0 ? source.AudioBitRate : kGuessedAudioBitRate;
}

// The audio keeps its rate unless it alone takes more than its share of the target; then it
// goes down to that share, but not below the floor.
std::int64_t AudioRateFor(const TFitSource& source, std::int64_t target) {
  if (!source.HasAudio) return 0;
  const std::int64_t wanted = WantedAudioRate(source);
  // The rate that would fill exactly the audio's share: a 1 MB target over 60 s gives 1e6 × 0.25 ×
  // 8 / 60 ≈ 33,333 b/s, so a wanted 128,000 drops to 33,333 (above the 32,000 floor).
  const double share = static_cast<double>(target) * kMaxAudioShare * 8 / Seconds(source);
  if (static_cast<double>(wanted) <= share) return wanted;
  return std::min(wanted, std::max(AudioFloor(source), static_cast<std::int64_t>(share)));
}

// 0.01 bit per pixel per frame: 1280×720 at 25 fps needs 230,400 b/s.
std::int64_t MinimumVideoRate(const TFitSource& source) {
  if (!source.HasVideo) return 0;
  return static_cast<std::int64_t>(std::ceil(kMinBitsPerPixelFrame * source.Width *
                                             source.Height * FrameRate(source)));
}

// The bytes the video may take at this target, rate control's margin included.
double VideoShare(const TFitSource& source, std::int64_t target, std::int64_t audioRate) {
  const std::int64_t audioBytes = StreamBytes(audioRate, Seconds(source));
  // The target stands in for the payload here, so the share-based part of the overhead is slightly
  // overestimated.
  const std::int64_t overhead = ContainerOverhead(source, target);
  return static_cast<double>(target - overhead - audioBytes) * kVideoAim;
}

// A video share that is negative never holds; with video, it must also be above zero and cover the
// minimum video rate's bytes.
bool Holds(const TFitSource& source, std::int64_t target) {
  const double videoShare = VideoShare(source, target, AudioRateFor(source, target));
  const double minimumVideo =
      static_cast<double>(StreamBytes(MinimumVideoRate(source), Seconds(source)));
  return videoShare >= 0 && (!source.HasVideo || (videoShare > 0 && videoShare >= minimumVideo));
}

// The smallest target, in the steps a message shows, whose video share reaches the floor
// with the audio the plan would give it there.
std::int64_t MinimumTarget(const TFitSource& source) {
  // At the smallest target, AudioRateFor gives the lower of the wanted rate and the floor, so the
  // estimate starts from that.
  const std::int64_t audioRate =
      source.HasAudio ? std::min(WantedAudioRate(source), AudioFloor(source)) : 0;
  const double videoBytes =
      static_cast<double>(StreamBytes(MinimumVideoRate(source), Seconds(source)));
  // The rough start leaves out the container overhead; the loop below adds it back by stepping
  // until Holds passes.
  const std::int64_t rough = static_cast<std::int64_t>(videoBytes / kVideoAim) +
                             StreamBytes(audioRate, Seconds(source));
  const std::int64_t step = kMegabyte / 10;
  // Rounded up to a multiple of 100,000 bytes, at least one step: a rough 1,234,567 starts at
  // 1,300,000.
  std::int64_t target = std::max<std::int64_t>(step, (rough + step - 1) / step * step);
  // Gives up after 100,000 steps and returns the last target tried.
  for (int i = 0; i < 100000 && !Holds(source, target); ++i) target += step;
  return target;
}

std::string RefusalText(const TFitSource& source, std::int64_t minimum) {
  // Length rounded to tenths: 29.96 s reads "30 s ".
  const std::string length = GeneralNumber(std::round(Seconds(source) * 10) / 10) + " s ";
  if (!source.HasVideo)
    return "A " + length + "audio clip needs at least " + MegabyteText(minimum) +
           "; choose a larger target";
  return "A " + length + std::to_string(source.Width) + "x" + std::to_string(source.Height) +
         " clip needs at least " + MegabyteText(minimum) +
         " at this frame size; choose a smaller frame size or a larger target";
}

}  // namespace

std::optional<std::int64_t> ParseTargetSize(const std::string& text) {
  const auto bytes = ParseSize(text, true);
  if (!bytes || *bytes <= 0) return std::nullopt;
  return bytes;
}

std::optional<std::int64_t> TargetSizeFromMB(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  // from_chars must consume the whole text; !(value > 0) also rejects NaN. "1.5" gives 1,500,000
  // bytes.
  if (error != std::errc() || rest != end || !(value > 0) || value > 1e9) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(value * kMegabyte));
}

std::string MegabyteText(std::int64_t bytes) {
  // One fixed decimal: 7,560,000 bytes reads "7.6 MB".
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer,
                                    static_cast<double>(bytes) / kMegabyte,
                                    std::chars_format::fixed, 1);
  return std::string(buffer, result.ptr) + " MB";
}

std::string SizeAgainstTarget(std::int64_t bytes, std::int64_t target) {
  return MegabyteText(bytes) + " of " + MegabyteText(target);
}

std::int64_t ClipLength(std::int64_t sourceDuration, const TClipRange& clip) {
  if (!clip.Applied) return sourceDuration;
  if (sourceDuration < 0) return clip.Duration;
  // What is left after the start, cut to the clip's duration: source 60 s, start 50 s, duration 20
  // s gives 10 s; a start past the end gives 0.
  return std::clamp<std::int64_t>(sourceDuration - clip.Start, 0, clip.Duration);
}

std::int64_t ContainerOverhead(const TFitSource& source, std::int64_t payloadBytes) {
  const TMuxerCost& cost = CostOf(source.Container);
  // A negative length counts as zero seconds. Example: mp4, 60 s at 25 fps with audio gives 1,500
  // + 2,820 packets × 12 + 2,000 = 53,840 bytes.
  const double seconds = std::max(0.0, Seconds(source));
  double packets = 0;
  if (source.HasVideo) packets += seconds * FrameRate(source);
  if (source.HasAudio) packets += seconds * kAudioPacketsPerSecond;
  return cost.Fixed + static_cast<std::int64_t>(std::ceil(
                          packets * cost.PerPacket + static_cast<double>(payloadBytes) * cost.Share));
}

std::int64_t EstimateSize(const TFitSource& source, std::int64_t videoBitRate,
                          std::int64_t audioBitRate) {
  if (source.Length < 0) return -1;
  const double seconds = Seconds(source);
  const std::int64_t payload = (source.HasVideo ? StreamBytes(videoBitRate, seconds) : 0) +
                               (source.HasAudio ? StreamBytes(audioBitRate, seconds) : 0);
  return payload + ContainerOverhead(source, payload);
}

TBudget PlanBudget(const TFitSource& source, std::int64_t target) {
  TBudget budget;
  budget.Target = target;
  // The checks run in this order, so an unknown length is reported before missing streams or a
  // small target.
  if (source.Length <= 0) {
    budget.Refusal = "The length of the source is not known (a stream or a pipe); fitting it "
                     "into a size needs it";
    return budget;
  }
  if (!source.HasVideo && !source.HasAudio) {
    budget.Refusal = "The output has neither video nor audio to fit into a size";
    return budget;
  }
  budget.MinimumBytes = MinimumTarget(source);
  budget.AudioBitRate = AudioRateFor(source, target);
  // Kept in the budget so that the corrections subtract the same overhead the plan assumed.
  budget.OverheadBytes = ContainerOverhead(source, target);
  if (target < budget.MinimumBytes || !Holds(source, target)) {
    budget.Refusal = RefusalText(source, budget.MinimumBytes);
    return budget;
  }
  const double videoShare = VideoShare(source, target, budget.AudioBitRate);
  if (source.HasVideo)
    budget.VideoBitRate = static_cast<std::int64_t>(videoShare * 8 / Seconds(source));
  return budget;
}

std::int64_t CorrectedVideoRate(const TBudget& budget, const TFitSource& source,
                                std::int64_t actualBytes) {
  const double videoShare = VideoShare(source, budget.Target, budget.AudioBitRate);
  const double videoActual = static_cast<double>(actualBytes - budget.OverheadBytes -
                                                 StreamBytes(budget.AudioBitRate, Seconds(source)));
  // When the video part came out at no more than half its share (zero or negative included), the
  // rate is halved rather than dividing by it.
  if (videoActual <= videoShare / 2) return budget.VideoBitRate / 2;
  // Otherwise it is scaled by share over actual: share 9 MB, actual video 10 MB, rate 1,200,000
  // gives 1,080,000.
  return static_cast<std::int64_t>(static_cast<double>(budget.VideoBitRate) * videoShare /
                                   videoActual);
}

std::int64_t CorrectedAudioRate(const TBudget& budget, std::int64_t actualBytes) {
  // With no measured size the rate stays; otherwise 64,000 b/s against a 1 MB target that came out
  // at 1.2 MB gives 64,000 / 1.2 × 0.95 ≈ 50,667.
  if (actualBytes <= 0) return budget.AudioBitRate;
  return static_cast<std::int64_t>(static_cast<double>(budget.AudioBitRate) *
                                   static_cast<double>(budget.Target) /
                                   static_cast<double>(actualBytes) * kVideoAim);
}

}  // namespace kino::app
