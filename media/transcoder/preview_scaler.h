// Frames scaled for a preview window in one scaler call, from the frame's own pixel format
// straight to a small 32-bit picture. Used by one thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/support/ffmpeg_ptr.h"
#include "media/support/picture.h"
#include "media/transcoder/preview_picture.h"

namespace kino {

class TPreviewScaler {
 public:
  // The frame at that size (never enlarged by the caller's FitPreview), in a picture nobody
  // else holds any more; null with LastErrMsg when the format or a size is unusable.
  std::shared_ptr<TPreviewPicture> Scale(const TAVPicture& picture, AVPixelFormat format,
                                         int width, int height, TPreviewSize size);
  const std::string& LastErrMsg() const { return FLastErrMsg; }

 private:
  std::shared_ptr<TPreviewPicture> UnheldPicture();
  std::shared_ptr<TPreviewPicture> Fail(std::string text);

  SwsContextPtr FContext;
  // The last pictures made: the window and the hand-over may still hold some.
  std::vector<std::shared_ptr<TPreviewPicture>> FPictures;
  std::string FLastErrMsg;
};

}  // namespace kino
