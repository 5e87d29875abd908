// Filter commands for a task that runs: applied by the thread that owns its graphs.
#include "media/encoder/ffmpeg_task.h"
#include "media/support/main_thread.h"

namespace kino {

bool TFFmpeg::RunningFilterCommand(const TFilterCommand& command, std::string& message) {
  if (IsWorkerThread() || (IsMainThread() && FMainThreadCalls > 0)) {
    const bool ok = RunFilterCommand(command);
    if (!ok) message = LastErrMsg();
    return ok;
  }
  std::shared_ptr<TFilterCommandRequest> request;
  {
    std::lock_guard lock(FRunLock);  // a pausing worker checks for commands under it
    request = PostFilterCommand(command);
  }
  FResumed.notify_all();
  while (!request->WaitFor(kWaitSliceMs))
    if (IsMainThread()) ProcessPendingCalls();
  message = request->Message();
  return request->Result();
}

}  // namespace kino
