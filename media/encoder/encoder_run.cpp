// Running the list: start in the caller's thread or in workers, pause, resume, stop, the end of
// each task and of the run, and the delivery of terminate events.
#include <algorithm>
#include <exception>

#include "media/encoder/custom_encoder.h"
#include "media/support/logger.h"
#include "media/support/main_thread.h"

namespace kino {

void TCustomEncoder::Start(int AThreadCount, bool AOpenList) {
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
    FQueuedTasks = FFFmpegList.Count();
    FPendingTasks = FQueuedTasks;
    FTerminated = false;
    FThreadMode = AThreadCount > 0;
    // In this thread the run is over when Start returns: nothing could be added meanwhile.
    FOpenList = AOpenList && FThreadMode;
    FWorkerLimit = std::max(0, AThreadCount);
    FWorkers = 0;
    FWorking = true;
    FPaused = false;
    if (FPendingTasks == 0) {
      EndWhenDone();  // an empty run still ends with its final event
      return;
    }
    // The first workers are claimed before any can end and claim the next one itself.
    if (FThreadMode) batch = ClaimForFreeWorkers();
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

void TCustomEncoder::QueueBuiltTasks() {
  std::vector<TTask> batch;
  {
    std::lock_guard lock(FTerminateLock);
    if (!FWorking || !FOpenList) return;
    const int count = FFFmpegList.Count();
    FPendingTasks += count - FQueuedTasks;
    FQueuedTasks = count;
    batch = ClaimForFreeWorkers();
  }
  for (const TTask& task : batch) StartClaimedTask(task);
}

void TCustomEncoder::CloseList() {
  std::lock_guard lock(FTerminateLock);
  if (!FWorking || !FOpenList) return;
  FOpenList = false;
  EndWhenDone();
}

void TCustomEncoder::EndWhenDone() {
  if (!FOpenList && FPendingTasks < 1 && FCompleteTasks >= FQueuedTasks) AllTasksDone();
}

std::vector<TCustomEncoder::TTask> TCustomEncoder::ClaimForFreeWorkers() {
  std::vector<TTask> batch;
  while (FWorkers < FWorkerLimit) {
    TTask task = ClaimNextTask();
    if (!task) break;
    ++FWorkers;
    batch.push_back(std::move(task));
  }
  return batch;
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
  if (!FWorking) return;
  FFFmpegList.StopAll(AWaitForStop);
  CloseList();
}

void TCustomEncoder::DoTerminate(TFFmpeg* task) {
  TTask next;
  {
    std::lock_guard lock(FTerminateLock);
    if (!task) {
      AllTasksDone();
      return;
    }
    const int index = FFFmpegList.IndexOf(task);
    if (FOnTerminate) {
      FTerminateInfo = TTerminateInfo{index, task->Finished(), task->FatalException(),
                                      task->FatalMessage()};
      if (!FThreadMode && FWorking)
        DeliverTerminate(FTerminateInfo);
      else
        QueueTerminateDelivery(FTerminateInfo);
    }
    // Its worker (or the delivery) still holds the task; it goes when that is done with it.
    if (FAutoReleaseTask) FFFmpegList.ItemDestroyed(task);
    ++FCompleteTasks;
    // A claimed task held a worker: the thread that ended it starts the next one, if any.
    const bool heldWorker = FThreadMode && index >= 0 && index < FCurrentTask;
    if (FThreadMode && FPendingTasks > 0) next = ClaimNextTask();
    if (heldWorker && !next) --FWorkers;
    if (!heldWorker && next) ++FWorkers;
    if (!next) EndWhenDone();
  }
  if (next) StartClaimedTask(next);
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
