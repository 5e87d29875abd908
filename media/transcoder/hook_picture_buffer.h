// The working copy of a picture for the hooks. It only grows and is reused from frame to frame,
// but it is reference-counted: the frame that carries the hooked picture on (into the filters or
// the encoder) holds a reference, and while anything downstream still holds one (a filter or an
// encoder that keeps pictures), the next frame gets fresh memory instead of overwriting it.
#pragma once

#include "media/support/ffmpeg.h"
#include "media/support/ffmpeg_ptr.h"
#include "media/support/picture.h"

namespace kino {

class THookPictureBuffer {
 public:
  enum TResult { hbOk, hbSizeError, hbAllocError };
  // Lays a picture of that format and size over the buffer, making or growing the buffer.
  TResult Prepare(AVPixelFormat format, int width, int height, TAVPicture& picture);
  // The frame's planes become the picture's (laid over this buffer), and the frame holds a
  // reference to the buffer instead of its own memory. Nothing happens when they already are.
  bool AttachTo(AVFrame* frame, const TAVPicture& picture) const;
  int Size() const { return FSize; }
  void Release() noexcept;

 private:
  BufferRefPtr FBuf;
  int FSize = 0;
};

// Copies the frame's picture into the picture (same format and size); nothing when the frame
// already shows that picture.
void CopyFrameToPicture(const AVFrame& frame, const TAVPicture& picture);

}  // namespace kino
