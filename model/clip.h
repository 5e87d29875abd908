// Times, slider steps and the clip range of the source preview. Times are microseconds.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "model/output_settings.h"

namespace kino::app {

inline constexpr std::int64_t kUnsetTime = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

// "hh:mm:ss.mmm", hours not wrapped; truncating division.
std::string FormatPTS(std::int64_t t);
// Rounded to 15 significant digits, trailing zeros dropped, '.' whatever the locale, exponent
// only below 0.00001.
std::string GeneralNumber(double value);

struct TClipState {
  std::int64_t FFirstPTS = kUnsetTime;
  std::int64_t FStartTime = kUnsetTime;
  std::int64_t FEndTime = kNoTime;
  bool ClipSet() const { return FStartTime < FEndTime; }
  std::int64_t ClipStart() const;
  std::int64_t ClipDuration() const { return FEndTime - FStartTime; }
};
// What the option strings get: applied only when Cut Clip is checked (and enabled, which it is
// exactly when a clip is set) and a clip is set.
TClipRange ClipRange(const TClipState& clip, bool cutClipChecked);

// Slider steps for a file (FFrames): frameRate num/den of the first video stream (den < 1: no
// usable rate), its DurationScaled, the file duration (-1 unknown); `current` when nothing fits.
int SliderSteps(bool hasVideo, int rateNum, int rateDen, std::int64_t videoDuration,
                std::int64_t fileDuration, int current);

struct TTrackBar {
  int Max = 10;
  int Position = 0;
  int TickFrequency = 1;
  int PageSize = 2;
};
// UpdateTrackBar's arithmetic: the new maximum from FFrames, position kept in proportion.
TTrackBar UpdateTrackBar(const TTrackBar& bar, int frames);
// round(position / max × duration), 0 when max is not positive.
std::int64_t SliderTime(int position, int max, std::int64_t duration);
// min(max, round(max × pts ÷ duration)).
int SliderPosition(std::int64_t pts, int max, std::int64_t duration);

// The file the dialog showed last; the clip survives only for the same one.
struct TShownFile {
  bool Any = false;
  std::string Name;
  std::int64_t Duration = 0, StartTime = 0;
  bool Same(const std::string& name, std::int64_t duration, std::int64_t start) const {
    return Any && name == Name && duration == Duration && start == StartTime;
  }
};

}  // namespace kino::app
