#include "media/transcoder/previewer.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "media/support/ffmpeg.h"
#include "media/support/main_thread.h"
#include "media/options/format_text.h"

namespace kino {
namespace {

std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}

TPreviewFormFactory& Factory() {
  static TPreviewFormFactory factory;
  return factory;
}

std::unique_ptr<IPreviewForm> MakeForm() {
  TPreviewFormFactory factory;
  {
    std::lock_guard lock(FactoryLock());
    factory = Factory();
  }
  return factory ? factory() : nullptr;
}

// A copy with the same size, depth and rows (the task's bitmap changes with the next frame).
void CopyBitmap(TBitmap& to, const TBitmap& from) {
  to.SetPixelFormat(from.PixelFormat());
  to.SetSize(from.Width(), from.Height());
  if (!from.Empty()) std::memcpy(to.Bits(), from.Bits(), from.ByteSize());
}

}  // namespace

void SetPreviewFormFactory(TPreviewFormFactory factory) {
  std::lock_guard lock(FactoryLock());
  Factory() = std::move(factory);
}

std::string PreviewCaption(std::int64_t pts) {
  if (pts == AV_NOPTS_VALUE) return "N/A";
  const std::int64_t ms = (pts + (pts < 0 ? -500 : 500)) / 1000;
  const std::int64_t seconds = ms / 1000;
  return FormatText("%.2d:%.2d:%.2d.%.3d", static_cast<int>(seconds / 3600),
                    static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                    static_cast<int>(ms % 1000));
}

// What the task's thread and the main thread share: the latest frame, and the window, which
// only the main thread touches.
struct TPreviewer::TState {
  std::mutex lock;
  TBitmap latest;  // lock
  int frameNumber = 0;
  std::int64_t pts = 0;
  bool posted = false;  // lock: a showing is queued for the main thread
  std::atomic<bool> closed{false};
  // Main thread only.
  std::unique_ptr<IPreviewForm> form;
  bool formMade = false;
  TBitmap shown;

  void ShowLatest() {
    std::int64_t showPts;
    {
      std::lock_guard taken(lock);
      posted = false;
      std::swap(shown, latest);
      showPts = pts;
    }
    if (!formMade) {
      formMade = true;
      form = MakeForm();
    }
    if (!form || closed) return;
    if (!form->Closed()) form->ShowFrame(shown, PreviewCaption(showPts));
    if (form->Closed()) closed = true;
  }
};

TPreviewer::TPreviewer() : FState(std::make_shared<TState>()) {}

TPreviewer::~TPreviewer() {
  // The window goes in the main thread, after any showing still queued.
  PostToMainThread([state = FState] { state->form.reset(); });
}

bool TPreviewer::Closed() const { return FState->closed; }

bool TPreviewer::PaintFrame(const TBitmap& ABitmap, int AFrameNumber, std::int64_t APTS) {
  if (FState->closed) return false;
  {
    std::lock_guard lock(FState->lock);
    CopyBitmap(FState->latest, ABitmap);
    FState->frameNumber = AFrameNumber;
    FState->pts = APTS;
    if (FState->posted) return true;
    FState->posted = true;
  }
  PostToMainThread([state = FState] { state->ShowLatest(); });
  return !FState->closed;
}

}  // namespace kino
