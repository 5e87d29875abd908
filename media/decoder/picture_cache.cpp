/*
 * Keeps the bounded run of decoded pictures together with its byte total and the shown index,
 * which Push, Trim, Clear and DropOldest adjust together.
 */
#include "media/decoder/picture_cache.h"

#include <algorithm>

namespace kino {

// Adds up the size of each buffer the frame references, extended ones included; a buffer shared
// with another frame counts in full for each.
std::size_t FrameBytes(const AVFrame& frame) {
  std::size_t bytes = 0;
  for (const AVBufferRef* buf : frame.buf)
    if (buf) bytes += buf->size;
  for (int i = 0; i < frame.nb_extended_buf; ++i) bytes += frame.extended_buf[i]->size;
  return bytes;
}

void TPictureCache::SetLimits(std::size_t pictures, std::size_t bytes) {
  FMaxPictures = pictures;
  FMaxBytes = bytes;
}

std::size_t TPictureCache::Capacity(std::size_t pictureBytes) const {
  if (pictureBytes == 0) return FMaxPictures;
  // Example: limits of 64 pictures and 128 MiB with 3 MiB pictures give min(64, 42) = 42.
  return std::min(FMaxPictures, FMaxBytes / pictureBytes);
}

bool TPictureCache::Push(TCachedPicture picture) {
  if (Over(1, picture.bytes)) {
    Clear();
    return false;
  }
  FBytes += picture.bytes;
  FPictures.push_back(std::move(picture));
  // Dropping the oldest pictures below moves the cursor down with them, because DropOldest
  // decrements it.
  FCursor = static_cast<int>(FPictures.size()) - 1;
  while (Over(FPictures.size(), FBytes)) DropOldest();
  return true;
}

// The loop stops at a cursor of 0, so the shown picture is never dropped; only when no picture is
// shown (cursor -1) may any picture go.
bool TPictureCache::Trim() {
  while (Over(FPictures.size(), FBytes) && FCursor > 0) DropOldest();
  if (FCursor < 0)
    while (!FPictures.empty() && Over(FPictures.size(), FBytes)) DropOldest();
  return !Over(FPictures.size(), FBytes);
}

void TPictureCache::Clear() {
  FPictures.clear();
  FBytes = 0;
  FCursor = -1;
}

void TPictureCache::DropOldest() {
  FBytes -= FPictures.front().bytes;
  FPictures.pop_front();
  if (FCursor >= 0) --FCursor;
}

}  // namespace kino
