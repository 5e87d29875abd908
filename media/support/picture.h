// A picture as the media libraries lay it out: eight plane pointers and eight line sizes. It
// does not own its memory.
#pragma once

#include <cstdint>

#include "media/support/ffmpeg.h"

namespace kino {

struct TAVPicture {
  std::uint8_t* data[AV_NUM_DATA_POINTERS] = {};
  int linesize[AV_NUM_DATA_POINTERS] = {};
};

// The planes of a frame, still owned by the frame.
inline TAVPicture PictureOf(const AVFrame& frame) {
  TAVPicture picture;
  for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
    picture.data[i] = frame.data[i];
    picture.linesize[i] = frame.linesize[i];
  }
  return picture;
}

}  // namespace kino
