// The preview window of a task. The window itself belongs to the application: it implements
// IPreviewForm (a small frameless tool window, stay on top, painted in the main thread) and
// installs a factory. Without a factory (command line, tests that install none) previewing
// shows nothing and never stops by itself.
//
// Threads: TPreviewer is used by the task's thread; every call on the form, its creation and
// its destruction run in the main thread (CallInMainThread). The caller must hold no lock that
// the main thread may want.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media/support/bitmap.h"

namespace kino {

class IPreviewForm {
 public:
  virtual ~IPreviewForm() = default;
  // Shows the bitmap unscaled at (0, 0) with that caption; the first call sizes the window's
  // client area to the bitmap and shows it centred on the screen.
  virtual void ShowFrame(const TBitmap& bitmap, const std::string& caption) = 0;
  // True once the user closed the window.
  virtual bool Closed() const = 0;
};

using TPreviewFormFactory = std::function<std::unique_ptr<IPreviewForm>()>;
// Installs the application's window maker (null: no window). Any thread.
void SetPreviewFormFactory(TPreviewFormFactory factory);

// The caption of a frame time in microseconds: "hh:mm:ss.mmm", "N/A" when unset.
std::string PreviewCaption(std::int64_t pts);

class TPreviewer {
 public:
  TPreviewer();
  ~TPreviewer();
  TPreviewer(const TPreviewer&) = delete;
  TPreviewer& operator=(const TPreviewer&) = delete;

  // Stores the frame and, unless the window was closed, has the main thread show it without
  // waiting for it: frames stored before the main thread gets to them replace each other, so
  // a busy window never slows the task. False once the user closed the window.
  bool PaintFrame(const TBitmap& ABitmap, int AFrameNumber, std::int64_t APTS);
  bool Closed() const;

 private:
  struct TState;
  std::shared_ptr<TState> FState;
};
}  // namespace kino
