#include "media/transcoder/previewer.h"

#include <cstring>
#include <exception>
#include <mutex>

#include "media/support/ffmpeg.h"
#include "media/support/logger.h"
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

TPreviewer::~TPreviewer() {
  if (!FForm) return;
  try {
    CallInMainThread([this] { FForm.reset(); });
  } catch (const std::exception& e) {
    GlobalLogger()->Log(nullptr, llError, e.what());
  }
}

bool TPreviewer::PaintFrame(const TBitmap& ABitmap, int AFrameNumber, std::int64_t APTS) {
  CopyBitmap(FBitmap, ABitmap);
  FFrameNumber = AFrameNumber;
  FPTS = APTS;
  if (FClosed) return false;
  CallInMainThread([this] { ShowInMainThread(); });
  return !FClosed;
}

void TPreviewer::ShowInMainThread() {
  if (!FFormMade) {
    FFormMade = true;
    FForm = MakeForm();
  }
  if (!FForm) return;
  if (FForm->Closed()) {
    FClosed = true;
    return;
  }
  FForm->ShowFrame(FBitmap, PreviewCaption(FPTS));
  FClosed = FForm->Closed();
}

}  // namespace kino
