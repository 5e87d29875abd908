#include "media/transcoder/previewer.h"

#include <atomic>
#include <mutex>

#include "media/options/format_text.h"
#include "media/support/ffmpeg.h"
#include "media/support/main_thread.h"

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

// What the task's thread and the main thread share: the latest picture and the window's view,
// and the window, which only the main thread touches.
struct TPreviewer::TState {
  std::mutex lock;
  TPreviewPictureRef latest;  // lock; null: only the view is to be looked at again
  std::int64_t pts = 0;       // lock
  bool posted = false;        // lock: a showing is queued for the main thread
  bool viewKnown = false;     // lock: the window has been made and said its view
  bool formless = false;      // lock: no window was made (no factory)
  TPreviewSize view;          // lock
  std::atomic<bool> closed{false};
  // Main thread only.
  std::unique_ptr<IPreviewForm> form;
  bool formMade = false;

  void ShowLatest() {
    TPreviewPictureRef picture;
    std::int64_t showPts;
    {
      std::lock_guard taken(lock);
      posted = false;
      picture = std::move(latest);
      showPts = pts;
    }
    if (!formMade) {
      formMade = true;
      form = MakeForm();
    }
    if (closed) return;
    if (form && picture && !form->Closed()) form->ShowPicture(std::move(picture), PreviewCaption(showPts));
    if (form && form->Closed()) closed = true;
    // Without a window nobody sees anything: the task stops scaling.
    const TPreviewSize seen = form && !closed ? form->ViewSize() : TPreviewSize{};
    std::lock_guard taken(lock);
    view = seen;
    viewKnown = true;
    formless = !form;
  }
};

TPreviewer::TPreviewer() : FState(std::make_shared<TState>()) {}

TPreviewer::~TPreviewer() {
  // The window goes in the main thread, after any showing still queued.
  PostToMainThread([state = FState] { state->form.reset(); });
}

bool TPreviewer::Closed() const { return FState->closed; }

TPreviewer::TResult TPreviewer::PaintFrame(const TAVPicture& picture, AVPixelFormat format,
                                           int width, int height, std::int64_t pts) {
  if (FState->closed) return prClosed;
  TPreviewSize area;
  {
    std::lock_guard lock(FState->lock);
    area = FState->viewKnown ? FState->view : kFirstArea;
  }
  std::shared_ptr<TPreviewPicture> made;
  if (!area.Empty()) {
    made = FScaler.Scale(picture, format, width, height, FitPreview({width, height}, area));
    if (!made) return prFailed;
    ++FPicturesMade;
  }
  bool post;
  {
    std::lock_guard lock(FState->lock);
    if (made) {
      FState->latest = std::move(made);
      FState->pts = pts;
    }
    // A window nobody sees is still asked, now and then, whether it shows again.
    post = !FState->posted && !FState->formless;
    FState->posted = FState->posted || post;
  }
  if (post) PostToMainThread([state = FState] { state->ShowLatest(); });
  if (FState->closed) return prClosed;
  return area.Empty() ? prUnseen : prPainted;
}

}  // namespace kino
