// Recently decoded pictures of the decoder's video stream, kept so that stepping back does not
// decode from the key frame again. The pictures form a run without gaps in the order the
// decoder gave them, and the last one is the last the decoder gave: the decoder's input stands
// right after it. Each holds a reference to the decoder's frame (no copy) and the record it was
// shown with. The run is bounded by a number of pictures and of bytes; the oldest go first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "media/decoder/decoder_types.h"
#include "media/support/ffmpeg_ptr.h"

namespace kino {

struct TCachedPicture {
  FramePtr frame;
  TFrameInfo info;                        // the record; Buffer, Picture and Size unused
  std::int64_t lastPTS = AV_NOPTS_VALUE;  // the decoder's FLastPTS once it was stored
  std::int64_t position = -1;             // the input's byte position once it was decoded
  std::size_t bytes = 0;                  // memory its frame holds
};

// The memory the buffers of a frame hold.
std::size_t FrameBytes(const AVFrame& frame);

class TPictureCache {
 public:
  static constexpr std::size_t kDefaultPictures = 64;
  static constexpr std::size_t kDefaultBytes = std::size_t{128} << 20;

  std::size_t MaxPictures() const { return FMaxPictures; }
  std::size_t MaxBytes() const { return FMaxBytes; }
  void SetLimits(std::size_t pictures, std::size_t bytes);
  // How many pictures of this size the limits allow.
  std::size_t Capacity(std::size_t pictureBytes) const;

  std::size_t Count() const { return FPictures.size(); }
  std::size_t Bytes() const { return FBytes; }
  const TCachedPicture& operator[](std::size_t i) const { return FPictures[i]; }

  // The index of the picture the decoder shows, -1 when that one is not cached.
  int Cursor() const { return FCursor; }
  void SetCursor(int i) { FCursor = i; }
  // The shown picture is cached and is not the last one: the input stands further on.
  bool Behind() const {
    return FCursor >= 0 && static_cast<std::size_t>(FCursor) + 1 < FPictures.size();
  }

  // Adds the picture the decoder gave last and makes it the shown one, dropping the oldest over
  // the limits. False (and the cache empty) when it does not fit on its own.
  bool Push(TCachedPicture picture);
  // Drops the oldest pictures before the shown one while over the limits; false when the shown
  // picture and those after it are over them on their own.
  bool Trim();
  void Clear();

 private:
  bool Over(std::size_t pictures, std::size_t bytes) const {
    return pictures > FMaxPictures || bytes > FMaxBytes;
  }
  void DropOldest();

  std::deque<TCachedPicture> FPictures;
  std::size_t FBytes = 0;
  int FCursor = -1;
  std::size_t FMaxPictures = kDefaultPictures;
  std::size_t FMaxBytes = kDefaultBytes;
};

}  // namespace kino
