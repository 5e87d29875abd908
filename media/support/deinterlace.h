// The project's own deinterlacer for decoded pictures: a vertical low-pass filter over the lines
// of the second field, on the 8-bit planar YUV and grey formats. The first field is copied as it
// is. Other formats are refused.
#pragma once

#include "media/support/ffmpeg.h"
#include "media/support/picture.h"

namespace kino {

bool CanDeinterlace(AVPixelFormat format);
// Writes the deinterlaced picture into dst (distinct memory laid out for the same format and
// size). 0 on success, AVERROR(EINVAL) for a format it cannot handle or an empty size.
int DeinterlacePicture(const TAVPicture& dst, const TAVPicture& src, AVPixelFormat format,
                       int width, int height);

}  // namespace kino
