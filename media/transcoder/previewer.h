// The preview window of a task. The window itself belongs to the application: it implements
// IPreviewForm (a normal window, painted in the main thread) and installs a factory. Without a
// factory (command line, tests that install none) previewing shows nothing and never stops by
// itself.
//
// Threads: TPreviewer is used by the task's thread, which scales each shown frame straight from
// its own pixel format to the window's size; every call on the form, its creation and its
// destruction run in the main thread. The caller must hold no lock that the main thread may want.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media/support/picture.h"
#include "media/transcoder/preview_picture.h"
#include "media/transcoder/preview_scaler.h"

namespace kino {

using TPreviewPictureRef = std::shared_ptr<const TPreviewPicture>;

class IPreviewForm {
 public:
  virtual ~IPreviewForm() = default;
  // Shows the picture with that caption; the first call sizes the window's client area from the
  // source size and shows it.
  virtual void ShowPicture(TPreviewPictureRef picture, const std::string& caption) = 0;
  // True once the user closed the window.
  virtual bool Closed() const = 0;
  // The device pixels pictures are fitted into; empty while nobody can see them (hidden,
  // minimised): the task then scales nothing.
  virtual TPreviewSize ViewSize() const = 0;
};

using TPreviewFormFactory = std::function<std::unique_ptr<IPreviewForm>()>;
// Installs the application's window maker (null: no window). Any thread.
void SetPreviewFormFactory(TPreviewFormFactory factory);

// The caption of a frame time in microseconds: "hh:mm:ss.mmm", "N/A" when unset.
std::string PreviewCaption(std::int64_t pts);

class TPreviewer {
 public:
  // What became of a frame.
  enum TResult { prPainted, prUnseen, prClosed, prFailed };
  // The area the first picture is fitted into, before the window has said its size.
  static constexpr TPreviewSize kFirstArea{960, 540};

  TPreviewer();
  ~TPreviewer();
  TPreviewer(const TPreviewer&) = delete;
  TPreviewer& operator=(const TPreviewer&) = delete;

  // Scales the frame to the window's size and has the main thread show it without waiting for
  // it: pictures made before the main thread gets to them replace each other, so a busy window
  // never slows the task. Nothing is scaled while the window is hidden or minimised
  // (prUnseen) or after the user closed it (prClosed). prFailed with LastErrMsg when the frame
  // cannot be scaled.
  TResult PaintFrame(const TAVPicture& picture, AVPixelFormat format, int width, int height,
                     std::int64_t pts);
  bool Closed() const;
  // How many frames were scaled so far (task's thread).
  int PicturesMade() const { return FPicturesMade; }
  const std::string& LastErrMsg() const { return FScaler.LastErrMsg(); }

 private:
  struct TState;
  std::shared_ptr<TState> FState;
  TPreviewScaler FScaler;  // task's thread
  int FPicturesMade = 0;
};
}  // namespace kino
