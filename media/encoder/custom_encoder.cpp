// The component's life cycle, libraries, properties and event setters.
#include "media/encoder/custom_encoder.h"

#include "media/options/format_text.h"
#include "media/support/errors.h"
#include "media/support/libraries.h"
#include "media/support/loader.h"

namespace kino {

// The owner recorded in the shared progress mailbox is what a queued progress delivery uses to
// reach this component; AOwner is not used.
TCustomEncoder::TCustomEncoder(TObject* /*AOwner*/) : FDecoder(std::make_unique<TFFDecoder>()) {
  FProgressMailbox->owner = this;
}

// The order matters. First the mailbox owner is cleared under the mailbox lock, so a progress
// delivery still queued finds no owner. Next every handler is replaced under its own lock, so no
// further event reaches user code. Then the pending count is zeroed, so no task is claimed.
TCustomEncoder::~TCustomEncoder() {
  {
    std::lock_guard lock(FProgressMailbox->lock);
    FProgressMailbox->owner = nullptr;
  }
  SetOnAudioInputHook(nullptr);
  SetOnAudioOutputHook(nullptr);
  SetOnVideoInputHook(nullptr);
  SetOnVideoOutputHook(nullptr);
  SetOnVideoOutputHookWanted(nullptr);
  SetOnVideoOutputPictureHook(nullptr);
  SetOnFrameInputHook(nullptr);
  SetOnFrameOutputHook(nullptr);
  SetOnPreviewBitmap(nullptr);
  SetOnProgress(nullptr);
  SetOnTerminate(nullptr);
  SetOnBeforeFindStreamInfo(nullptr);
  FPendingTasks = 0;
  // A snapshot is iterated, so each task is stopped without walking the live list.
  for (const TTask& task : FFFmpegList.Snapshot()) task->Stop(true);
  FThreads->WaitIdle();  // workers and deliveries use the list, the locks and the handlers
  // The list is cleared only after the threads are idle, because workers and deliveries still read
  // it.
  FFFmpegList.Clear();
  FThreads->WaitIdle();
  // This drops only this component's claim on the loader.
  FFLoader().Drop(this);
}

// The path is set before Acquire. On failure, the loader's message becomes this component's
// LastErrMsg.
bool TCustomEncoder::LoadAVLib(const std::string& APath) {
  TFFLoader& loader = FFLoader();
  loader.SetLibraryPath(APath);
  if (!loader.Acquire(this, kEncoderLibraries)) {
    FLastErrMsg = loader.LastErrMsg();
    return false;
  }
  return true;
}

bool TCustomEncoder::AVLibLoaded() const { return FFLoader().Loaded(kEncoderLibraries); }

void TCustomEncoder::UnloadAVLib() {
  // This raises only during a run that is not terminated, so a terminated run may still unload.
  if (FWorking && !FTerminated) throw EComponentError("Cannot UnloadAVLib while working.");
  // The tasks hold library objects, so they are freed, and their threads waited for, before the
  // libraries are released.
  ClearTasks();
  FThreads->WaitIdle();
  TFFLoader& loader = FFLoader();
  // Another component or a task may still be using the libraries: they then stay loaded.
  if (!loader.Release(this, kEncoderLibraries, [&] {
        // Inside the release callback, the decoder's libraries are unloaded too, but only when
        // they are loaded.
        if (loader.Loaded(kDecoderLibraries)) FDecoder->UnloadAVLib();
      }))
    FLastErrMsg = loader.LastErrMsg();
}

void TCustomEncoder::CheckNotWorking(const char* operation) const {
  if (FWorking) throw EComponentError(FormatText("Cannot %s while working.", operation));
}

// Outside a run nothing is refused. In an open run, a task index at or past FQueuedTasks has not
// been handed to the run and may be built. For example, with 3 tasks queued, index 3 passes and
// index 2 raises.
void TCustomEncoder::CheckBuildable(const char* operation, int ATaskIndex) const {
  if (!FWorking) return;
  // FOpenList and FQueuedTasks are guarded by FTerminateLock.
  std::lock_guard lock(FTerminateLock);
  if (FOpenList && ATaskIndex >= FQueuedTasks) return;
  CheckNotWorking(operation);
}

void TCustomEncoder::SetPreview(bool value) {
  FPreview = value;
  // The flag is also passed to the task list as the preview post-hook.
  FFFmpegList.SetPostHook(phPreview, value);
}

void TCustomEncoder::SetPreviewBitmap(bool value) {
  FPreviewBitmap = value;
  FFFmpegList.SetPostHook(phBitmap, value);
}

// This is true when no terminate event is queued and no delivery thread is serving.
bool TCustomEncoder::ThreadTerminated() const {
  std::lock_guard lock(FDeliveries->lock);
  return FDeliveries->events.empty() && !FDeliveries->serving;
}

TFFDecoder* TCustomEncoder::Decoders(int TaskIndex, int FileIndex) const {
  const TTask task = FFFmpegList.Get(TaskIndex);
  // Null is returned for an empty slot, a converting task, a FileIndex outside the task's inputs,
  // or a task whose built state could not be had now.
  if (!task || task->Converting() || FileIndex < 0 || FileIndex >= task->InputCount() ||
      !BuiltForReading(task))
    return nullptr;
  return task->GetDecoder(FileIndex);
}

TFFmpeg* TCustomEncoder::FFmpegs(int Index) const {
  const TTask task = FFFmpegList.Get(Index);
  // The result of BuiltForReading is ignored, so the bare task pointer is still returned when
  // building again is not possible.
  if (task) BuiltForReading(task);  // its pointer is handed out for reading the engine
  return task.get();
}

int TCustomEncoder::InputCount(int TaskIndex) const {
  const TTask task = FFFmpegList.Get(TaskIndex);
  // -1 marks an empty slot.
  return task ? task->InputCount() : -1;
}

AVFormatContext* TCustomEncoder::InputFiles(int TaskIndex, int FileIndex) const {
  const TTask task = FFFmpegList.Get(TaskIndex);
  if (!task || task->Converting() || FileIndex < 0 || FileIndex >= task->InputCount() ||
      !BuiltForReading(task))
    return nullptr;
  return task->InputFile(FileIndex);
}

AVFormatContext* TCustomEncoder::OutputFiles(int TaskIndex, int FileIndex) const {
  const TTask task = FFFmpegList.Get(TaskIndex);
  if (!task || task->Converting() || !BuiltForReading(task)) return nullptr;
  return task->OutputFileContext(FileIndex);
}

TInputOptions TCustomEncoder::InputOptions(int TaskIndex, int FileIndex) const {
  const TTask task = FFFmpegList.Get(TaskIndex);
  return task ? task->GetInputOptions(FileIndex) : TInputOptions();
}

TOutputOptions TCustomEncoder::OutputOptions(int TaskIndex, int FileIndex) const {
  const TTask task = FFFmpegList.Get(TaskIndex);
  return task ? task->GetOutputOptions(FileIndex) : TOutputOptions();
}

// Each setter swaps its handler under that event's own lock. Because hooks run with that lock
// held, a handler is never replaced while it runs.
#define KR_EVENT_SETTER(Name, Type, Field, Lock)  \
  void TCustomEncoder::Name(Type handler) {       \
    std::lock_guard lock(Lock);                   \
    Field = std::move(handler);                   \
  }
KR_EVENT_SETTER(SetOnAudioInputHook, TAudioHookEvent, FOnInputAudioHook, FAudioHookLock)
KR_EVENT_SETTER(SetOnAudioOutputHook, TAudioHookEvent, FOnOutputAudioHook, FAudioHookLock)
KR_EVENT_SETTER(SetOnVideoInputHook, TVideoHookEvent, FOnInputVideoHook, FVideoHookLock)
KR_EVENT_SETTER(SetOnVideoOutputHook, TVideoHookEvent, FOnOutputVideoHook, FVideoHookLock)
KR_EVENT_SETTER(SetOnVideoOutputHookWanted, TVideoHookWantedEvent, FOnOutputVideoHookWanted,
                FVideoHookLock)
KR_EVENT_SETTER(SetOnVideoOutputPictureHook, TVideoPictureHookEvent, FOnOutputVideoPictureHook,
                FVideoHookLock)
KR_EVENT_SETTER(SetOnFrameInputHook, TFrameHookEvent, FOnInputFrameHook, FFrameHookLock)
KR_EVENT_SETTER(SetOnFrameOutputHook, TFrameHookEvent, FOnOutputFrameHook, FFrameHookLock)
KR_EVENT_SETTER(SetOnPreviewBitmap, TPreviewBitmapEvent, FOnPreviewBitmap, FPreviewLock)
KR_EVENT_SETTER(SetOnProgress, TProgressEvent, FOnProgress, FProgressLock)
KR_EVENT_SETTER(SetOnTerminate, TTerminateEvent, FOnTerminate, FTerminateLock)
KR_EVENT_SETTER(SetOnBeforeFindStreamInfo, TBeforeFindStreamInfoEvent, FOnBeforeFindStreamInfo,
                FFindStreamLock)
#undef KR_EVENT_SETTER

}  // namespace kino
