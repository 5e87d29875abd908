// Running a task: the start in the caller's thread or a worker, the pause point, stop, and the
// report of the end.
#include <chrono>
#include <exception>

#include "media/encoder/custom_encoder.h"
#include "media/encoder/ffmpeg_task.h"
#include "media/encoder/thread_support.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/support/main_thread.h"

namespace kino {

std::unique_ptr<TConvertThread> TFFmpeg::StartConvert(bool AUseThread,
                                                      TThreadPriority APriority) {
  std::string refusal;
  {
    std::unique_lock lock(FRunLock);
    // A caller holding the start may be building the task again: its file counts are only
    // whole once it is done.
    WaitForStartHolds(lock);
    if (FConverting || FTerminated || FTerminating) return nullptr;  // a task runs once
    if (OutputsBuilt() == 0)
      refusal = "At least one output file must be specified";
    else if (InputsBuilt() == 0)
      refusal = "At least one input file must be specified";
    if (!refusal.empty()) {
      FTerminating = true;
    } else {
      FConverting = true;
      SetBroken(false);
      FFinished = false;
      FHasThread = AUseThread;
      if (AUseThread) {
        FSuspended = false;
        FPauseTime = 0;
        FTotalPauseTime = 0;
        FStopEvent->Reset();  // before the worker exists, so a Stop(True) right away waits
      }
    }
  }
  if (!refusal.empty()) {
    FailStart(refusal);
    return nullptr;
  }
  if (!AUseThread) {
    FThreadID = CurrentThreadId();
    EnterRun();
    ExecuteTask();
    return nullptr;
  }
  return std::make_unique<TConvertThread>(shared_from_this(), APriority, FThreads);
}

void TConvertThread::Resume() {
  if (!FOwner) return;
  std::shared_ptr<TFFmpeg> task = std::move(FOwner);
  const TThreadPriority priority = FPriority;
  try {
    FThreads->Spawn([task, priority]() mutable {
      task->RunWorker(priority);
      task.reset();  // with auto-release the task may go here, after its worker is done
    });
  } catch (const std::exception& e) {
    task->FailStart(std::string("Cannot start a worker thread: ") + e.what());
    task->FStopEvent->Set();
  }
}

void TFFmpeg::RunWorker(TThreadPriority priority) {
  FThreadID = CurrentThreadId();
  EnterRun();  // a filter command may be using the graphs
  const std::string refused = ApplyThreadPriority(priority);
  if (!refused.empty())
    GlobalLogger()->LogFmt(this, llWarning, "Cannot set the thread priority: %s",
                           refused.c_str());
  ExecuteTask();
  FStopEvent->Set();
}

bool TFFmpeg::HoldStart() {
  std::lock_guard lock(FRunLock);
  if (FRunning || FTerminated || FTerminating) return false;
  ++FStartHolds;
  return true;
}

void TFFmpeg::ReleaseStart() {
  {
    std::lock_guard lock(FRunLock);
    --FStartHolds;
  }
  FResumed.notify_all();
}

void TFFmpeg::WaitForStartHolds(std::unique_lock<std::mutex>& lock) {
  const auto released = [this] { return FStartHolds == 0; };
  if (!IsMainThread()) return FResumed.wait(lock, released);
  // The holder may be waiting for a call only the main thread runs.
  while (!FResumed.wait_for(lock, std::chrono::milliseconds(kWaitSliceMs), released)) {
    lock.unlock();
    ProcessPendingCalls();
    lock.lock();
  }
}

void TFFmpeg::EnterRun() {
  std::unique_lock lock(FRunLock);
  WaitForStartHolds(lock);
  FRunning = true;
}

void TFFmpeg::FailStart(const std::string& message) {
  {
    std::unique_lock lock(FRunLock);
    WaitForStartHolds(lock);  // a caller may still be using the engine state
  }
  FreeTranscoder();
  GlobalLogger()->Log(this, llQuiet, message);
  FFatalException = true;
  FFatalMessage = message;
  NotifyTerminate();
}

void TFFmpeg::PausePoint() {
  std::unique_lock lock(FRunLock);
  for (;;) {
    FResumed.wait(lock, [this] { return !FSuspended || Broken() || FilterCommandsPending(); });
    if (!FSuspended || Broken()) return;
    // Paused between two steps: the graphs are free for the commands someone waits for.
    lock.unlock();
    ApplyFilterCommands();
    lock.lock();
  }
}

void TFFmpeg::NotifyTerminate() {
  if (InputFilesCount() == 0) {
    // The run released the inputs: the decoders must not keep pointing at them.
    for (auto& decoder : FDecoders)
      if (decoder) decoder->CloseFile();
  }
  FInputCount = InputFilesCount();
  {
    std::lock_guard lock(FRunLock);
    FConverting = false;
    FTerminated = true;
    FTerminating = false;
    FHasThread = false;
    FSuspended = false;
  }
  FResumed.notify_all();
  TCustomFFmpeg::NotifyTerminate();
}

void TFFmpeg::Pause() {
  std::lock_guard lock(FRunLock);
  if (!FHasThread || FSuspended) return;
  FPauseTime = av::av_gettime();
  FSuspended = true;
}

void TFFmpeg::ResumeLocked() {
  if (!FHasThread || !FSuspended) return;
  FTotalPauseTime += av::av_gettime() - FPauseTime;
  FSuspended = false;
  FResumed.notify_all();
}

void TFFmpeg::Resume() {
  std::lock_guard lock(FRunLock);
  ResumeLocked();
}

bool TFFmpeg::IsWorkerThread() const { return FThreadID == CurrentThreadId(); }

void TFFmpeg::Stop(bool AWaitForStop) {
  std::shared_ptr<TEvent> stopped;
  {
    std::lock_guard lock(FRunLock);
    SetBroken(true);
    if (!FHasThread) return;
    ResumeLocked();
    // Waiting from the worker itself, or from a main-thread call the worker waits for, would
    // never end.
    if (!AWaitForStop || IsWorkerThread() || (IsMainThread() && FMainThreadCalls > 0)) return;
    stopped = FStopEvent;
  }
  WaitPumping(*stopped);
}

void TFFmpeg::StopOrTerminate(bool AWaitForStop) {
  {
    std::unique_lock lock(FRunLock);
    if (FConverting) {
      lock.unlock();
      Stop(AWaitForStop);
      return;
    }
    if (FTerminated || FTerminating) return;
    FTerminating = true;
  }
  // Reported here, as a task that ends would: its event is queued for delivery (thread mode),
  // so nothing waits. A thread per waiting task made thousands at the stop of a long queue.
  NotifyTerminate();
}

bool TFFmpeg::Converting() const {
  std::lock_guard lock(FRunLock);
  return FConverting;
}

bool TFFmpeg::Terminated() const {
  std::lock_guard lock(FRunLock);
  return FTerminated;
}

bool TFFmpeg::Suspended() const {
  std::lock_guard lock(FRunLock);
  return FSuspended;
}

std::int64_t TFFmpeg::PauseTime() const {
  std::lock_guard lock(FRunLock);
  return FPauseTime;
}

}  // namespace kino
