/*
 * Reuses one reference-counted buffer as the hooks' picture. Prepare lays a picture over it,
 * reallocating when it is too small or still referenced elsewhere. AttachTo then makes a frame
 * carry that buffer and that picture, and CopyFrameToPicture fills the picture from a frame.
 */
#include "media/transcoder/hook_picture_buffer.h"

#include "media/support/entry_tables.h"

namespace kino {
namespace {

constexpr int kAlign = 32;  // rows the scaler and the encoders read fast

}  // namespace

THookPictureBuffer::TResult THookPictureBuffer::Prepare(AVPixelFormat format, int width,
                                                        int height, TAVPicture& picture) {
  const int size = av::av_image_get_buffer_size(format, width, height, kAlign);
  if (size <= 0) return hbSizeError;
  // A buffer still referenced elsewhere is not writable; the fresh one leaves that memory to its
  // holders and drops only this reference.
  if (!FBuf || FSize < size || !av::av_buffer_is_writable(FBuf.get())) {
    // Capacity never shrinks: with 1000 bytes held and 800 needed but not writable, 1000 are
    // allocated again.
    const int capacity = FSize < size ? size : FSize;
    FBuf.reset();
    FBuf.reset(av::av_buffer_alloc(static_cast<size_t>(capacity)));
    FSize = FBuf ? capacity : 0;
    if (!FBuf) return hbAllocError;
  }
  // Cleared first so that planes the format does not use stay null.
  picture = TAVPicture{};
  if (av::av_image_fill_arrays(picture.data, picture.linesize, FBuf->data, format, width, height,
                               kAlign) < 0)
    return hbSizeError;
  return hbOk;
}

bool THookPictureBuffer::AttachTo(AVFrame* frame, const TAVPicture& picture) const {
  if (!FBuf) return false;
  // The same underlying buffer and the same first plane mean the frame already carries this
  // picture.
  if (frame->buf[0] && frame->buf[0]->buffer == FBuf->buffer && frame->data[0] == picture.data[0])
    return true;
  AVBufferRef* ref = av::av_buffer_ref(FBuf.get());
  if (!ref) return false;
  for (AVBufferRef*& buf : frame->buf) av::av_buffer_unref(&buf);
  frame->buf[0] = ref;
  for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
    frame->data[i] = picture.data[i];
    frame->linesize[i] = picture.linesize[i];
  }
  return true;
}

void THookPictureBuffer::Release() noexcept {
  FBuf.reset();
  FSize = 0;
}

void CopyFrameToPicture(const AVFrame& frame, const TAVPicture& picture) {
  if (frame.data[0] == picture.data[0]) return;
  av::av_image_copy(const_cast<std::uint8_t**>(picture.data), const_cast<int*>(picture.linesize),
                    const_cast<const std::uint8_t**>(frame.data), frame.linesize,
                    static_cast<AVPixelFormat>(frame.format), frame.width, frame.height);
}

}  // namespace kino
