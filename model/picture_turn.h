// How a source's pictures are turned to stand upright (phones store them as the sensor saw them
// and say how to turn them), so a preview shows them as the output will.
#pragma once

#include "media/decoder/custom_decoder.h"

namespace kino::app {

// Clockwise quarter turns (0 to 3) the display matrix of the stream asks for; 0 without one or
// for angles the conversion does not turn either.
int QuarterTurns(const TCustomDecoder& decoder, int streamIndex);

}  // namespace kino::app
