#include "model/remaining_time.h"

#include <cmath>
#include <cstdio>

namespace kino::app {
namespace {

// The share of a held picture's work still to do at the end: the encoder has analysed it for its
// look-ahead but not encoded it, and it needs no more decoding. Measured with libx264 (draining
// its look-ahead takes about 0.7 of the wall time the same media time takes while converting).
constexpr double kHeldWorkLeft = 0.7;

}  // namespace

std::int64_t WorkDone(const TProgressInfo& info) {
  if (info.InputDuration < 0) return info.CurrentDuration;
  if (info.HeldDuration < 0) return -1;
  return info.InputDuration - std::llround(kHeldWorkLeft * static_cast<double>(info.HeldDuration));
}

void TRemainingTime::Update(std::int64_t doneUs, std::int64_t totalUs, double now) {
  if (doneUs < 0) {
    FSpeed = 0;
    FSeconds = -1;
    return;
  }
  if (!FStarted) {
    FStarted = true;
    FStartWall = now;
    FStartDone = doneUs;
  }
  const double wall = now - FStartWall;
  const double media = static_cast<double>(doneUs - FStartDone) / 1e6;
  FSpeed = wall >= 1 && media > 0 ? media / wall : 0;
  if (totalUs <= 0 || FSpeed <= 0) {
    FSeconds = -1;
    return;
  }
  const double left = static_cast<double>(totalUs - doneUs) / 1e6;
  FSeconds = left > 0 ? left / FSpeed : 0;
}

void TRemainingTime::Paused(double now) {
  if (FPausedAt < 0) FPausedAt = now;
}

void TRemainingTime::Resumed(double now) {
  if (FPausedAt < 0) return;
  // The speed is measured from FStartWall: moving it on by the pause leaves the pause out.
  if (FStarted) FStartWall += now - FPausedAt;
  FPausedAt = -1;
}

std::string DurationText(double seconds) {
  if (seconds < 0 || !std::isfinite(seconds)) return "N/A";
  const long long whole = std::llround(seconds);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                whole % 60);
  return buffer;
}

std::string RemainingText(double seconds) { return DurationText(seconds); }

}  // namespace kino::app
