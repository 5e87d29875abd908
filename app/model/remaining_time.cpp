/*
 * Turns progress reports into a conversion speed and the seconds left, and formats seconds as a
 * clock text.
 */
#include "app/model/remaining_time.h"

#include <cmath>
#include <cstdio>

namespace kino::app {

void TRemainingTime::Update(std::int64_t doneUs, std::int64_t totalUs, double now) {
  if (!FStarted) {
    FStarted = true;
    FStartWall = now;
    FStartDone = doneUs;
  }
  // Speed stays 0 until a full wall second has passed since the first report. For example, 30
  // media s done in 10 wall s gives 3, so 60 media s left take 20 s.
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

std::string RemainingText(double seconds) {
  if (seconds < 0 || !std::isfinite(seconds)) return "N/A";
  // Rounded to whole seconds, and hours are not capped at 24: 90061 s gives "25:01:01".
  const long long whole = std::llround(seconds);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                whole % 60);
  return buffer;
}

}  // namespace kino::app
