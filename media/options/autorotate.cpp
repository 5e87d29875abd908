/*
 * Turns a display matrix into a clockwise angle, and that angle into transpose or flip filters.
 */
#include "media/options/autorotate.h"

#include <cmath>

#include "media/support/entry_tables.h"

namespace kino {

double DisplayMatrixTurn(const std::int32_t matrix[9]) {
  // The library gives the counterclockwise angle; small errors near 360 count as 0.
  double turn = -av::av_display_rotation_get(matrix);
  if (std::isnan(turn)) return 0;
  // Example: the library's 90 counterclockwise gives -90, which wraps to 270; 359.5 wraps to -0.5,
  // which RotationFilters treats as 0.
  turn -= 360 * std::floor(turn / 360 + 0.9 / 360);
  return turn;
}

bool RotationFilters(double turn, std::vector<TRotationFilter>& filters) {
  filters.clear();
  const double quarter = std::round(turn / 90);
  // 45 rounds to quarter 1 but lies 45 degrees off it, so it is refused.
  if (std::fabs(turn - quarter * 90) > 1.0) return false;
  switch (static_cast<int>(quarter) % 4) {
    case 1: filters.push_back({"transpose", "clock"}); break;
    case 2:
      filters.push_back({"hflip", ""});
      filters.push_back({"vflip", ""});
      break;
    case 3: filters.push_back({"transpose", "cclock"}); break;
    default: break;
  }
  return true;
}

}  // namespace kino
