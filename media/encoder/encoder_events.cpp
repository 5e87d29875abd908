// The handlers that turn a task's callbacks into the component's events.
#include "media/encoder/custom_encoder.h"

#include <algorithm>
#include "media/support/main_thread.h"

namespace kino {
namespace {

// Counts a main-thread call made for a task while it runs (see TFFmpeg::Stop).
class TMainThreadCallMark {
 public:
  explicit TMainThreadCallMark(TFFmpeg* task) : FTask(task) { ++FTask->FMainThreadCalls; }
  ~TMainThreadCallMark() { --FTask->FMainThreadCalls; }
  // Copying is deleted so that one mark cannot lower the counter twice.
  TMainThreadCallMark(const TMainThreadCallMark&) = delete;
  TMainThreadCallMark& operator=(const TMainThreadCallMark&) = delete;

 private:
  TFFmpeg* FTask;
};

}  // namespace

// fn is held by reference, so it must stay alive until the lambda has run; callers keep it on
// their stack and wait in this call.
void TCustomEncoder::DeliverInMainThread(TFFmpeg* task, const std::function<void()>& fn) {
  CallInMainThread([task, &fn] {
    // The mark lives inside the lambda, so the task's FMainThreadCalls is raised only while the
    // call runs in the main thread, not while it waits there; its destructor lowers it again even
    // when fn raises.
    TMainThreadCallMark mark(task);
    fn();
  });
}

void TCustomEncoder::DoAudioInputHook(TFFmpeg* task, std::int64_t pts, AVFrame* frame, int size,
                                      int rate, int channels, int format) {
  // The input and output audio hooks share one lock, so calls from several tasks reach the
  // handlers one at a time.
  std::lock_guard lock(FAudioHookLock);
  if (FOnInputAudioHook)
    FOnInputAudioHook(this, FFFmpegList.IndexOf(task), pts, frame, size, rate, channels, format);
}

void TCustomEncoder::DoAudioOutputHook(TFFmpeg* task, std::int64_t pts, AVFrame* frame, int size,
                                       int rate, int channels, int format) {
  std::lock_guard lock(FAudioHookLock);
  if (FOnOutputAudioHook)
    FOnOutputAudioHook(this, FFFmpegList.IndexOf(task), pts, frame, size, rate, channels, format);
}

namespace {

// Fills the shared record, calls the handler and hands the answers back (not when it raised).
void CallVideoHook(const TVideoHookEvent& handler, TObject* sender, THookInfo& info,
                   int taskIndex, TBitmap* bitmap, int frameNumber, std::int64_t pts,
                   bool& update, bool& stopHook) {
  // The caller's Update and StopHook go in, so the handler sees their current values; for example,
  // Update true in and set false by the handler comes back as update false.
  info = THookInfo{taskIndex, bitmap, frameNumber, pts, update, stopHook};
  handler(sender, &info);
  update = info.Update;
  stopHook = info.StopHook;
}

}  // namespace

void TCustomEncoder::DoVideoInputHook(TFFmpeg* task, TBitmap* bitmap, int frameNumber,
                                      std::int64_t pts, bool& update, bool& stopHook) {
  // FVideoHookInfo is one record shared by every video hook and task, so it is filled and read
  // only under FVideoHookLock.
  std::lock_guard lock(FVideoHookLock);
  if (FOnInputVideoHook)
    CallVideoHook(FOnInputVideoHook, this, FVideoHookInfo, FFFmpegList.IndexOf(task), bitmap,
                  frameNumber, pts, update, stopHook);
}

void TCustomEncoder::DoVideoOutputHook(TFFmpeg* task, TBitmap* bitmap, int frameNumber,
                                       std::int64_t pts, bool& update, bool& stopHook) {
  std::lock_guard lock(FVideoHookLock);
  if (FOnOutputVideoHook)
    CallVideoHook(FOnOutputVideoHook, this, FVideoHookInfo, FFFmpegList.IndexOf(task), bitmap,
                  frameNumber, pts, update, stopHook);
}

bool TCustomEncoder::DoVideoOutputHookWanted(TFFmpeg* task, int frameNumber, std::int64_t pts) {
  std::lock_guard lock(FVideoHookLock);
  // Without a handler every frame counts as wanted, so the output hook conversion runs as it would
  // if this event did not exist.
  if (!FOnOutputVideoHookWanted) return true;
  return FOnOutputVideoHookWanted(this, FFFmpegList.IndexOf(task), frameNumber, pts);
}

bool TCustomEncoder::DoVideoOutputPictureHook(TFFmpeg* task, TPictureHookInfo& info) {
  std::lock_guard lock(FVideoHookLock);
  // Without a handler the picture is left to the output video hook as a bitmap.
  if (!FOnOutputVideoPictureHook) return false;
  info.TaskIndex = FFFmpegList.IndexOf(task);
  return FOnOutputVideoPictureHook(this, &info);
}

void TCustomEncoder::DoFrameInputHook(TFFmpeg* task, TAVPicture* picture, int pixFmt,
                                      int frameNumber, int width, int height, std::int64_t pts) {
  std::lock_guard lock(FFrameHookLock);
  if (!FOnInputFrameHook) return;
  // Input and output frame hooks share FFrameHookInfo, which FFrameHookLock guards from being
  // overwritten by another task mid-call.
  FFrameHookInfo = TFrameHookInfo{FFFmpegList.IndexOf(task), frameNumber, picture, pixFmt,
                                  width, height, pts};
  FOnInputFrameHook(this, &FFrameHookInfo);
}

void TCustomEncoder::DoFrameOutputHook(TFFmpeg* task, TAVPicture* picture, int pixFmt,
                                       int frameNumber, int width, int height, std::int64_t pts) {
  std::lock_guard lock(FFrameHookLock);
  if (!FOnOutputFrameHook) return;
  FFrameHookInfo = TFrameHookInfo{FFFmpegList.IndexOf(task), frameNumber, picture, pixFmt,
                                  width, height, pts};
  FOnOutputFrameHook(this, &FFrameHookInfo);
}

void TCustomEncoder::DoPreviewBitmap(TFFmpeg* task, TBitmap* bitmap, int frameNumber,
                                     std::int64_t pts) {
  // A unique_lock, because it is released before waiting on the main thread.
  std::unique_lock lock(FPreviewLock);
  if (!FOnPreviewBitmap) return;
  FPreviewInfo = TPreviewInfo{FFFmpegList.IndexOf(task), bitmap, frameNumber, pts};
  if (!FTriggerEventInMainThread) {
    FOnPreviewBitmap(this, FPreviewInfo);
    return;
  }
  // Copies are taken under the lock, because once it is released another task may overwrite
  // FPreviewInfo before the main thread delivers this one.
  const TPreviewInfo info = FPreviewInfo;
  const TPreviewBitmapEvent handler = FOnPreviewBitmap;
  lock.unlock();  // never wait for the main thread with a lock it may want
  // The [&] capture refers to the local copies, which live until DeliverInMainThread returns.
  DeliverInMainThread(task, [&] { handler(this, info); });
}

void TCustomEncoder::DoProgress(TFFmpeg* task, int fileIndex, int frameNumber, int fps,
                                float quality, float bitRate, std::int64_t currentSize,
                                std::int64_t currentDuration, std::int64_t totalDuration) {
  std::unique_lock lock(FProgressLock);
  if (!FOnProgress) return;
  FProgressInfo = TProgressInfo{FFFmpegList.IndexOf(task), fileIndex, frameNumber, fps, quality,
                                bitRate, currentSize, currentDuration, totalDuration};
  FProgressInfo.InputDuration = task->ReportedInputDuration();
  FProgressInfo.HeldDuration = task->ReportedHeldDuration();
  if (!FTriggerEventInMainThread) {
    FOnProgress(this, &FProgressInfo);
    return;
  }
  TProgressInfo info = FProgressInfo;
  // Off the main thread the report is posted rather than waited for.
  if (!IsMainThread()) {
    lock.unlock();
    // Rethrows, in this task's thread, what the handler raised for an earlier posted record of the
    // same task; the current record is then not posted.
    RaiseProgressFailure(info.TaskIndex);
    PostProgress(info);  // a busy window must not slow the conversion down
    return;
  }
  const TProgressEvent handler = FOnProgress;
  lock.unlock();
  DeliverInMainThread(task, [&] { handler(this, &info); });
}

void TCustomEncoder::PostProgress(const TProgressInfo& info) {
  const std::shared_ptr<TProgressMailbox> box = FProgressMailbox;
  std::lock_guard lock(box->lock);
  // Each task keeps at most one pending record: if task 2 reports frame 100 and then frame 150
  // before the main thread runs, only frame 150 is delivered.
  auto same = std::find_if(box->pending.begin(), box->pending.end(),
                           [&](const TProgressInfo& p) { return p.TaskIndex == info.TaskIndex; });
  if (same != box->pending.end())
    *same = info;
  else
    box->pending.push_back(info);
  // Only one posted call is outstanding at a time; later records just join pending.
  if (box->posted) return;
  box->posted = true;
  // Posted calls run in order, so a task's terminate event, queued after its last progress,
  // still comes after it.
  PostToMainThread([box] {
    std::vector<TProgressInfo> records;
    TCustomEncoder* owner;
    {
      std::lock_guard taken(box->lock);
      // Clearing posted under the same lock that empties pending makes a record arriving during
      // delivery post a fresh call.
      records.swap(box->pending);
      box->posted = false;
      owner = box->owner;
    }
    // The component is destroyed in the main thread, so it cannot go while this runs.
    for (TProgressInfo& record : records) {
      if (!owner) break;
      // A raising handler does not stop the other records; its exception is stored by task index
      // for RaiseProgressFailure.
      try {
        owner->DeliverProgress(record);
      } catch (...) {
        std::lock_guard failed(box->lock);
        box->failures.emplace_back(record.TaskIndex, std::current_exception());
      }
    }
  });
}

void TCustomEncoder::RaiseProgressFailure(int taskIndex) {
  std::exception_ptr failure;
  {
    std::lock_guard lock(FProgressMailbox->lock);
    auto& failures = FProgressMailbox->failures;
    auto it = std::find_if(failures.begin(), failures.end(),
                           [&](const auto& f) { return f.first == taskIndex; });
    // With no stored failure for this task it returns normally.
    if (it == failures.end()) return;
    failure = it->second;
    failures.erase(it);
  }
  std::rethrow_exception(failure);
}

void TCustomEncoder::DeliverProgress(TProgressInfo info) {
  TProgressEvent handler;
  {
    // The handler is copied under the lock and called outside it, so the handler itself may reach
    // code that takes FProgressLock.
    std::lock_guard lock(FProgressLock);
    handler = FOnProgress;
  }
  if (handler) handler(this, &info);
}

void TCustomEncoder::DoBeforeFindStreamInfo(TFFmpeg* task, AVFormatContext* context) {
  std::unique_lock lock(FFindStreamLock);
  if (!FOnBeforeFindStreamInfo) return;
  task->KeepBuilt();  // building again would raise the event again
  // FSender and FAVFormatContext are set under FFindStreamLock before the handler runs, with the
  // task as Sender.
  FSender = task;
  FAVFormatContext = context;
  if (!FTriggerEventInMainThread) {
    FOnBeforeFindStreamInfo(task, context);
    return;
  }
  const TBeforeFindStreamInfoEvent handler = FOnBeforeFindStreamInfo;
  lock.unlock();
  DeliverInMainThread(task, [&] { handler(task, context); });
}

}  // namespace kino
