// Turning pictures upright by the display matrix of their stream (phones store the picture as
// the sensor saw it and say how to turn it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kino {

struct TRotationFilter {
  const char* filter;  // "transpose", "hflip", "vflip"
  const char* args;
};

// The clockwise turn (degrees, 0 up to 360) a display matrix asks for.
double DisplayMatrixTurn(const std::int32_t matrix[9]);
// The filters that turn a picture by a multiple of 90 degrees clockwise (none for 0). False for
// other angles: those are not turned.
bool RotationFilters(double turn, std::vector<TRotationFilter>& filters);

}  // namespace kino
