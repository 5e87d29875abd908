// An output picture offered to the output video hook in its own pixel format, before any RGB
// conversion: a hook that changes a few pixels (burned-in captions) needs no conversion of the
// whole picture both ways.
#pragma once

#include <cstdint>
#include <functional>

#include "media/support/picture.h"

namespace kino {

struct TPictureHookInfo {
  int TaskIndex = 0;  // set by the encoder component
  int FrameNumber = 0;
  std::int64_t PTS = 0;  // microseconds
  int PixFmt = 0;        // AVPixelFormat
  int Width = 0;
  int Height = 0;
  int ColorSpace = 0;  // AVColorSpace of the frame
  int ColorRange = 0;  // AVColorRange of the frame
  // The planes to draw on: a working copy of the picture that the frame then carries; null
  // when there is no memory for it. Called only by a hook that changes the picture.
  std::function<TAVPicture*()> Writable;
};

}  // namespace kino
