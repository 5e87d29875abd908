// Naming a stream's codec, and its frame rate, as the decoder reports them.
#pragma once

#include <string>

#include "media/support/ffmpeg.h"

namespace kino {

// "short(long name)" of the decoder, "mpeg2ts", or the codec tag as text and number.
std::string CodecNameText(const AVCodecParameters* par);
// The average frame rate when both its terms are set, else the real base frame rate.
AVRational StreamFrameRate(const AVStream* st);

}  // namespace kino
