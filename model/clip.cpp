/*
 * Converts microsecond times to display text and to track-bar positions for the source preview,
 * and works out the clip range that is handed on. Nothing is stored between calls: each function
 * takes what it needs as arguments. SliderSteps gives the step count that UpdateTrackBar takes as
 * the new maximum. SliderTime and SliderPosition then map between a slider position and a time in
 * both directions against that maximum.
 */
#include "model/clip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kino::app {
namespace {

// Rounded to the nearest integer, halves to even (the default rounding mode).
std::int64_t RoundEven(double value) { return static_cast<std::int64_t>(std::nearbyint(value)); }

}  // namespace

std::string FormatPTS(std::int64_t t) {
  // Truncating division throughout, e.g. t = 3,723,456,789 gives 3723 s, which is 01:02:03, and a
  // remainder of 456,789 µs, which is 456 ms, so the text is "01:02:03.456".
  const long long seconds = t / 1000000;
  char text[64];
  std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld.%.3lld", seconds / 60 / 60,
                (seconds / 60) % 60, seconds % 60,
                static_cast<long long>((t % 1000000) * 1000 / 1000000));
  return text;
}

std::int64_t TClipState::ClipStart() const {
  // A negative first PTS shifts the start forward by its size, e.g. start 1,000,000 and first PTS
  // -200,000 give 1,200,000; an unset first PTS leaves the start as it is.
  if (FFirstPTS != kUnsetTime && FFirstPTS < 0) return FStartTime - FFirstPTS;
  return FStartTime;
}

TClipRange ClipRange(const TClipState& clip, bool cutClipChecked) {
  TClipRange range;
  // Without the check box or a set clip, the default-constructed range is returned, so Applied
  // keeps its default.
  if (!cutClipChecked || !clip.ClipSet()) return range;
  range.Applied = true;
  range.Start = clip.ClipStart();
  range.Duration = clip.ClipDuration();
  return range;
}

int SliderSteps(bool hasVideo, int rateNum, int rateDen, std::int64_t videoDuration,
                std::int64_t fileDuration, int current) {
  const bool fileKnown = fileDuration >= 0;
  if (hasVideo && rateDen >= 1) {
    // The video stream's own duration is preferred and the file's is the fallback, e.g. 10 s at
    // 30000/1001 gives 299.7 steps, rounded to 300.
    const std::int64_t duration = videoDuration > 0 ? videoDuration : fileDuration;
    if (videoDuration <= 0 && !fileKnown) return current;
    return static_cast<int>(
        RoundEven(static_cast<double>(duration) / 1000000.0 * rateNum / rateDen));
  }
  // Without a usable frame rate there are ten steps per second, e.g. 12.35 s gives 123.5 steps,
  // rounded half to even to 124.
  if (!fileKnown) return current;
  return static_cast<int>(RoundEven(static_cast<double>(fileDuration) / 1000000.0 * 10));
}

TTrackBar UpdateTrackBar(const TTrackBar& bar, int frames) {
  TTrackBar next = bar;
  // The ratio is taken from the old maximum before it is replaced, e.g. position 5 of 10 with 300
  // frames gives Max 300, ticks every 30, page 15 and position 150; if frames is not positive, the
  // old Max stays.
  const double ratio = bar.Max > 0 ? static_cast<double>(bar.Position) / bar.Max : 0.0;
  if (frames > 0) next.Max = frames;
  next.TickFrequency = next.Max > 10 ? next.Max / 10 : 1;
  next.PageSize = next.Max < 10 ? 2 : next.Max < 100 ? 5 : next.Max / 20;
  next.Position = static_cast<int>(RoundEven(next.Max * ratio));
  return next;
}

std::int64_t SliderTime(int position, int max, std::int64_t duration) {
  if (max <= 0) return 0;
  return RoundEven(static_cast<double>(position) / max * static_cast<double>(duration));
}

int SliderPosition(std::int64_t pts, int max, std::int64_t duration) {
  if (duration <= 0) return 0;
  // The product is computed in 64 bits so that max × pts does not overflow int; a pts past the
  // duration is clamped to max.
  const std::int64_t product = static_cast<std::int64_t>(max) * pts;
  const std::int64_t position = RoundEven(static_cast<double>(product) / duration);
  return static_cast<int>(std::min<std::int64_t>(max, position));
}

}  // namespace kino::app
