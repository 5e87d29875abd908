// Running the list: start in the caller's thread or in workers, pause, resume, stop, the end of
// each task and of the run, and the delivery of terminate events.
#include <algorithm>
#include <exception>

#include "media/encoder/custom_encoder.h"
#include "media/support/logger.h"
#include "media/support/main_thread.h"

namespace kino {

void TCustomEncoder::Start(int AThreadCount) {
  CheckNotWorking("StartTask");
  {
    std::lock_guard lock(FProgressMailbox->lock);
    FProgressMailbox->failures.clear();  // of tasks of an earlier run that ended before raising
  }
  std::vector<TTask> batch;
  {
    std::lock_guard lock(FTerminateLock);
    FCompleteTasks = 0;
    FCurrentTask = 0;
    FPendingTasks = FFFmpegList.Count();
    FTerminated = false;
    FThreadMode = AThreadCount > 0;
    FWorking = true;
    FPaused = false;
    if (FPendingTasks == 0) {
      AllTasksDone();  // an empty run still ends with its final event
      return;
    }
    // The first workers are claimed before any can end and claim the next one itself.
    for (int i = 0; i < AThreadCount; ++i) {
      TTask task = ClaimNextTask();
      if (!task) break;
      batch.push_back(std::move(task));
    }
  }
  if (FThreadMode) {
    for (const TTask& task : batch) StartClaimedTask(task);
    return;
  }
  for (;;) {
    TTask task;
    {
      std::lock_guard lock(FTerminateLock);
      task = ClaimNextTask();
    }
    if (!task) return;
    StartClaimedTask(task);
  }
}

TCustomEncoder::TTask TCustomEncoder::ClaimNextTask() {
  for (;;) {
    int pending = FPendingTasks;
    do {
      if (pending <= 0) return nullptr;
    } while (!FPendingTasks.compare_exchange_weak(pending, pending - 1));
    const int index = FCurrentTask++;  // taken before the start: a refused start claims the next
    if (TTask task = FFFmpegList.TryGet(index)) return task;
  }
}

void TCustomEncoder::StartClaimedTask(const TTask& task) {
  task->SetReportInterval(static_cast<std::int64_t>(FProgressInterval) * 1000);
  if (!FThreadMode) {
    task->StartConvert(false, FThreadPriority);
    return;
  }
  std::unique_ptr<TConvertThread> thread = task->StartConvert(true, FThreadPriority);
  if (!thread) return;
  {
    // A task that starts while the run is paused starts paused.
    std::lock_guard lock(FPauseLock);
    if (FPaused) task->Pause();
  }
  thread->Resume();
}

void TCustomEncoder::Pause() {
  std::lock_guard lock(FPauseLock);
  if (!FWorking || FPaused) return;
  FFFmpegList.PauseAll();
  FPaused = true;
}

void TCustomEncoder::Resume() {
  std::lock_guard lock(FPauseLock);
  if (!FWorking || !FPaused) return;
  FFFmpegList.ResumeAll();
  FPaused = false;
}

void TCustomEncoder::Stop(bool AWaitForStop) {
  FPendingTasks = 0;
  if (FWorking) FFFmpegList.StopAll(AWaitForStop);
}

void TCustomEncoder::DoTerminate(TFFmpeg* task) {
  TTask next;
  {
    std::lock_guard lock(FTerminateLock);
    if (!task) {
      AllTasksDone();
      return;
    }
    if (FOnTerminate) {
      FTerminateInfo = TTerminateInfo{FFFmpegList.IndexOf(task), task->Finished(),
                                      task->FatalException(), task->FatalMessage()};
      if (!FThreadMode && FWorking)
        DeliverTerminate(FTerminateInfo);
      else
        QueueTerminateDelivery(FTerminateInfo);
    }
    // Its worker (or the delivery) still holds the task; it goes when that is done with it.
    if (FAutoReleaseTask) FFFmpegList.ItemDestroyed(task);
    ++FCompleteTasks;
    if (FPendingTasks < 1) {
      if (FCompleteTasks >= FFFmpegList.Count()) AllTasksDone();
    } else if (FThreadMode) {
      next = ClaimNextTask();
    }
  }
  if (next) StartClaimedTask(next);  // the thread that ended a task starts the next one
}

void TCustomEncoder::AllTasksDone() {
  if (FTerminated) return;
  FTerminated = true;
  if (!FOnTerminate) return;
  FTerminateInfo = TTerminateInfo{-1, true, false, ""};
  if (!FThreadMode && FWorking)
    DeliverTerminate(FTerminateInfo);
  else
    QueueTerminateDelivery(FTerminateInfo);
}

void TCustomEncoder::QueueTerminateDelivery(const TTerminateInfo& info) {
  const std::shared_ptr<TDeliveryQueue> queue = FDeliveries;
  {
    std::lock_guard lock(queue->lock);
    queue->events.push_back(info);
    if (queue->serving) return;
    queue->serving = true;
  }
  try {
    FThreads->Spawn([this, queue] { ServeDeliveries(queue); });
  } catch (const std::exception& e) {
    // Without a thread the event is lost (the queue held only it). The caller must not deliver
    // it itself: it may hold FTerminateLock, which a handler in the main thread may want.
    GlobalLogger()->Log(this, llError, e.what());
    std::lock_guard lock(queue->lock);
    queue->events.clear();
    queue->serving = false;
  }
}

void TCustomEncoder::ServeDeliveries(const std::shared_ptr<TDeliveryQueue>& queue) {
  // Many per main-thread call: each call is a round trip through the main thread, which lags
  // behind the tasks a busy machine ends; not all, so that a window stays responsive while
  // tens of thousands arrive.
  constexpr size_t kEventsPerCall = 1024;
  for (;;) {
    std::vector<TTerminateInfo> events;
    {
      std::lock_guard lock(queue->lock);
      if (queue->events.empty()) {
        queue->serving = false;
        return;
      }
      const size_t count = std::min(kEventsPerCall, queue->events.size());
      events.assign(queue->events.begin(), queue->events.begin() + static_cast<long>(count));
      queue->events.erase(queue->events.begin(), queue->events.begin() + static_cast<long>(count));
    }
    DeliverTerminates(events);
  }
}

void TCustomEncoder::DeliverTerminate(const TTerminateInfo& info) { DeliverTerminates({info}); }

void TCustomEncoder::DeliverTerminates(const std::vector<TTerminateInfo>& events) {
  const auto deliver = [&] {
    for (const TTerminateInfo& info : events) CallTerminateHandler(info);
  };
  if (FTriggerEventInMainThread && (FThreadMode || !FWorking))
    CallInMainThread(deliver);
  else
    deliver();
}

void TCustomEncoder::CallTerminateHandler(const TTerminateInfo& info) {
  TTerminateEvent handler;
  {
    std::lock_guard lock(FTerminateLock);
    handler = FOnTerminate;
  }
  if (!handler) return;
  // A handler that raises must not stop the accounting of the run.
  try {
    handler(this, info);
  } catch (const std::exception& e) {
    GlobalLogger()->Log(this, llError, e.what());
  } catch (...) {
    GlobalLogger()->Log(this, llError, "Unknown exception in the terminate event");
  }
}

}  // namespace kino
