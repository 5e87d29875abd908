// Post hooks: the frames being encoded shown in a preview window or handed out as bitmaps, at
// most one per PreviewInterval. The set and the preview state are decided under the
// process-wide post-hook lock; converting, painting and handing out happen after it is
// released, because painting and a main-thread delivery wait for the main thread, which may
// itself be changing a task's set.
#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {
namespace {

// The window's picture is scaled from the frame itself, at the window's size: the output
// hook's full-size bitmap is never used for it. False when previewing ends.
bool PaintPreview(TObject* sender, TPreviewer& previewer, const TAVPicture& picture,
                  AVPixelFormat format, int width, int height, std::int64_t pts) {
  switch (previewer.PaintFrame(picture, format, width, height, pts)) {
    case TPreviewer::prPainted:
    case TPreviewer::prUnseen: return true;
    case TPreviewer::prFailed: GlobalLogger()->Log(sender, llError, previewer.LastErrMsg()); break;
    case TPreviewer::prClosed: break;
  }
  return false;
}

}  // namespace

std::mutex& PostHookLock() {
  static std::mutex lock;
  return lock;
}

TPostHooks TCustomFFmpeg::PostHooks() const {
  std::lock_guard lock(PostHookLock());
  return FPostHooks;
}

void TCustomFFmpeg::SetPostHooks(TPostHooks value) {
  std::shared_ptr<TPreviewer> closing;  // its window goes after the lock is released
  {
    std::lock_guard lock(PostHookLock());
    if (!(value & phPreview)) closing = std::move(FOutputVideoHook.Previewer);
    FPostHooks = value;
    FPostHooksChanged = true;
  }
}

void TCustomFFmpeg::SetPostHook(TPostHook hook, bool on) {
  std::shared_ptr<TPreviewer> closing;
  {
    std::lock_guard lock(PostHookLock());
    FPostHooks = on ? (FPostHooks | hook) : (FPostHooks & ~static_cast<unsigned>(hook));
    if (!(FPostHooks & phPreview)) closing = std::move(FOutputVideoHook.Previewer);
    FPostHooksChanged = true;
  }
}

void TCustomFFmpeg::DropPostHook(TPostHook hook) {
  std::shared_ptr<TPreviewer> closing;
  {
    std::lock_guard lock(PostHookLock());
    FPostHooks &= ~static_cast<unsigned>(hook);
    if (hook == phPreview) closing = std::move(FOutputVideoHook.Previewer);
  }
}

void TCustomFFmpeg::RunPostHooks(const TAVPicture& picture, AVPixelFormat format, int width,
                                 int height, int frameNumber, std::int64_t pts, bool converted) {
  TPostHook hook;
  bool changed;
  std::shared_ptr<TPreviewer> previewer;
  {
    std::lock_guard lock(PostHookLock());
    if ((FPostHooks & phBitmap) && FOnPreviewBitmap)
      hook = phBitmap;
    else if (FPostHooks & phPreview)
      hook = phPreview;
    else
      return;
    const std::int64_t now = av::av_gettime_relative();
    FOutputVideoHook.preview_cur_time = now;
    if (now - FOutputVideoHook.preview_last_time <= FPreviewInterval) return;
    FOutputVideoHook.preview_last_time = now;
    changed = FPostHooksChanged;
    FPostHooksChanged = false;
    if (hook == phPreview) {
      if (!FOutputVideoHook.Previewer) FOutputVideoHook.Previewer = std::make_shared<TPreviewer>();
      previewer = FOutputVideoHook.Previewer;
    }
  }
  if (hook == phPreview) {
    if (!PaintPreview(this, *previewer, picture, format, width, height, pts))
      DropPostHook(phPreview);
    return;
  }
  TFormatConverter& converter = FOutputVideoHook.Converter;
  if ((!converted || changed) && !converter.PictureToRGB(picture, format, width, height, true)) {
    GlobalLogger()->Log(this, llError, converter.LastErrMsg());
    DropPostHook(hook);
    return;
  }
  FOnPreviewBitmap(this, &converter.Bitmap(), frameNumber, pts);
}

}  // namespace kino
