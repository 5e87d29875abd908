// Fitting an output into a size: the bit rates a target leaves for the video and the audio over
// the clip's length, the container's share, the smallest target a clip can have, and the
// expected size of given bit rates. Sizes are bytes; rates bits per second; times microseconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/output_settings.h"

namespace kino::app {

inline constexpr std::int64_t kMegabyte = 1'000'000;
// Below this many bits per pixel of each frame no video encoder gives a picture worth keeping:
// a target that leaves less is refused rather than encoded into mush.
inline constexpr double kMinBitsPerPixelFrame = 0.01;
// The audio may take at most this part of a target before it is lowered...
inline constexpr double kMaxAudioShare = 0.25;
// ...but never below this rate per channel (and this rate for the whole stream).
inline constexpr std::int64_t kAudioFloorPerChannel = 16'000;
inline constexpr std::int64_t kAudioFloor = 32'000;
// The part of the video's share the encoder is aimed at: rate control misses by a few per
// cent either way, and an output over the target is a failure.
inline constexpr double kVideoAim = 0.95;
// Assumed when the source does not say.
inline constexpr double kDefaultFrameRate = 25.0;

// A target size as typed: "25M" = 25,000,000 bytes, "8Mi" = 8 MiB, "700k", "1.5G", "1000000".
// None for zero, negative or unknown units.
std::optional<std::int64_t> ParseTargetSize(const std::string& text);
// The dialog's "Target Size (MB)" value (megabytes, a decimal fraction allowed); none when it
// is no positive number.
std::optional<std::int64_t> TargetSizeFromMB(const std::string& text);
// "7.6 MB": megabytes of 1,000,000 bytes, one decimal.
std::string MegabyteText(std::int64_t bytes);
// "7.6 MB of 8.0 MB".
std::string SizeAgainstTarget(std::int64_t bytes, std::int64_t target);

// The length a conversion of the source covers: the clip range when it is applied (cut to what
// is left of the source after its start), else the whole source; -1 when unknown.
std::int64_t ClipLength(std::int64_t sourceDuration, const TClipRange& clip);

// What the budget needs to know of the output.
struct TFitSource {
  std::int64_t Length = -1;  // microseconds of output; -1 unknown
  bool HasVideo = false;
  int Width = 0, Height = 0;  // of the output picture
  double FrameRate = 0;       // 0: unknown
  bool HasAudio = false;
  int AudioChannels = 2;
  std::int64_t AudioBitRate = 0;  // what the settings ask for; 0: the encoder's default
  std::string Container;          // the muxer's name ("mp4", "matroska", ...)
  bool operator==(const TFitSource&) const = default;
};

// The container's bytes beyond the streams' own: a fixed part, a part per packet and a share
// of the payload, per muxer family.
std::int64_t ContainerOverhead(const TFitSource& source, std::int64_t payloadBytes);
// The expected output size of streams at these rates over the length.
std::int64_t EstimateSize(const TFitSource& source, std::int64_t videoBitRate,
                          std::int64_t audioBitRate);

struct TBudget {
  std::int64_t Target = 0;
  std::int64_t VideoBitRate = 0;  // 0 for an output without video
  std::int64_t AudioBitRate = 0;  // 0 for an output without audio
  std::int64_t OverheadBytes = 0;
  std::int64_t MinimumBytes = 0;  // the smallest target this clip accepts
  std::string Refusal;            // why the target cannot hold the clip; empty: it can
  bool Possible() const { return Refusal.empty(); }
  bool operator==(const TBudget&) const = default;
};

// The rates that fill the target, or the refusal: the length unknown, or the target below the
// floor ("A 30 s 1280x720 clip needs at least 1.2 MB at this frame size; choose a smaller frame
// size or a larger target").
TBudget PlanBudget(const TFitSource& source, std::int64_t target);
// The video rate for a second try after an output of actualBytes came out of the budget's
// rates: scaled by how far the video's part missed its share.
std::int64_t CorrectedVideoRate(const TBudget& budget, const TFitSource& source,
                                std::int64_t actualBytes);
// The audio rate for a second try of an output without video: scaled by the excess, aimed below
// the target as the video is.
std::int64_t CorrectedAudioRate(const TBudget& budget, std::int64_t actualBytes);

// What an output is fitted into: the target and the plan its rates came from.
struct TFitGoal {
  std::int64_t Target = 0;  // bytes; 0: no target
  TBudget Budget;           // with a rate to correct, a second try at a corrected rate is allowed
  TFitSource Source;
  bool operator==(const TFitGoal&) const = default;
};

}  // namespace kino::app
