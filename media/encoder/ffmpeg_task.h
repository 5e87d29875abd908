// The encoder component's task: a transcoder with a copy of each file's option record, a decoder
// component per input for inspecting it, and the run control — starting in the caller's thread
// or in a worker thread, pause, resume, stop and the report of its end.
//
// Threads: the task is built and started from the main thread (or from the thread that ends
// another task, which starts the next one); the worker runs it from InitTranscode to the end
// report. Pause, Resume, Stop and StopOrTerminate may come from any thread. FRunLock guards the
// run state below; the worker waits at the pause point on FResumed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media/decoder/ff_decoder.h"
#include "media/encoder/encoder_types.h"
#include "media/encoder/thread_support.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {

class TCustomEncoder;
class TConvertThread;

class TFFmpeg : public TCustomFFmpeg, public std::enable_shared_from_this<TFFmpeg> {
 public:
  // The threads it starts are counted in threads (its own counter when none is given).
  explicit TFFmpeg(TCustomEncoder* AParent = nullptr,
                   std::shared_ptr<TThreadCounter> threads = nullptr);
  ~TFFmpeg() override;
  std::string ClassName() const override { return "TFFmpeg"; }

  TCustomEncoder* Parent() const { return FParent; }

  // Reading a slot grows the array to FileIndex + 1 and fills an empty slot with a default
  // record (or a new decoder, attached to the input when it is open), so it never fails.
  // Setters copy the whole record.
  TFFDecoder* GetDecoder(int FileIndex);
  TInputOptions& GetInputOptions(int FileIndex);
  void SetInputOptions(int FileIndex, const TInputOptions& Value);
  TOutputOptions& GetOutputOptions(int FileIndex);
  void SetOutputOptions(int FileIndex, const TOutputOptions& Value);
  // Opened inputs (0 again once the run released them). Any thread.
  int InputCount() const { return FInputCount; }
  // The opened context of an input (null outside the opened files).
  AVFormatContext* InputFile(int FileIndex) const { return InputFileContext(FileIndex); }
  // After an input was opened: its decoder, if made already, attached to the opened context
  // (not owned).
  void InputOpened(int FileIndex);

  // ---- A waiting task without its built state (task_rebuild.cpp) ----
  // The building steps in order: an input or an output opened from the record at its index,
  // under this name. Building again repeats them.
  struct TBuildStep {
    bool output = false;
    std::string fileName;
  };
  void AddBuildStep(bool output, const std::string& fileName);
  // Whether the task can let go of its built state now and be built again with the same
  // result before it runs: never initialised or started, every input closed until the start,
  // at least one output, no decoder component made, building left nothing behind outside the
  // task (BuildingLeftTraces), no before-find-stream-info handler saw its openings and no
  // building call on it was refused.
  bool CanReleaseBuilt() const;
  // Lets go of the built state (CanReleaseBuilt must hold); the counts of files and the shapes
  // of the inputs' streams are kept.
  void ReleaseBuilt();
  bool BuiltReleased() const { return FBuiltReleased; }
  // The task never lets go of its built state.
  void KeepBuilt() { FKeepBuilt = true; }
  // Before the steps are repeated: the task is empty again; what it had to be built to.
  struct TRebuild {
    std::vector<TBuildStep> steps;
    std::vector<std::vector<TStreamShape>> shapes;
    std::int64_t inputDuration = -1;
    std::int64_t outputDuration = -1;
  };
  TRebuild BeginRebuild();
  // Building again failed: the task lets go of what it built and keeps what it had.
  void ReturnToReleased(TRebuild rebuild);
  // The files of the task, also while its built state is released (a shape list per input,
  // a step per file).
  int InputsBuilt() const;
  int OutputsBuilt() const;

  // ---- Running ----
  // Starts the task: in thread mode the suspended worker (the caller resumes it), otherwise the
  // whole run in this thread and null. Null as well when the task ran or was refused: without
  // an output or an input it ends at once with the error.
  std::unique_ptr<TConvertThread> StartConvert(bool AUseThread, TThreadPriority APriority);
  // Breaks the run off; a paused worker is resumed. With AWaitForStop, returns once the worker
  // has ended (the main thread keeps running its calls meanwhile) — except when called from the
  // worker itself or from a main-thread call the worker is waiting for, which could never end.
  void Stop(bool AWaitForStop);
  // The worker stops at its next pause point / goes on; the paused time is added up.
  void Pause();
  void Resume();
  // Stops a running task; reports the end of one that never started (Finished and Exception
  // False) in the caller's thread.
  void StopOrTerminate(bool AWaitForStop);

  bool Converting() const;
  bool Terminated() const;
  bool Suspended() const;
  std::uint32_t ThreadID() const { return FThreadID; }
  std::int64_t PauseTime() const;

  // ---- Filter commands (task_filter_commands.cpp) ----
  // Runs action in the caller's thread while the task is still the caller's (InitTask and
  // filter commands before its thread runs it, even when it is already starting): the task
  // waits to run until action returns. False, action not run, when its thread runs it already
  // or it has ended (or is ending).
  template <typename Action>
  bool WhileStartHeld(Action action) {
    if (!HoldStart()) return false;
    try {
      action();
    } catch (...) {
      ReleaseStart();
      throw;
    }
    ReleaseStart();
    return true;
  }
  // A command for a running task. From the task's own thread, or from a main-thread call it
  // waits for, it is applied at once (the task is between two uses of its graphs); from any
  // other thread it is handed to the task's thread (a paused task too) and waited for, the main
  // thread's calls running meanwhile. Not from a log handler: the task may be waiting for it
  // inside the filters. False with the reason in message.
  bool RunningFilterCommand(const TFilterCommand& command, std::string& message);

  // Main-thread calls made for this task that are running now (kept by the encoder).
  std::atomic<int> FMainThreadCalls{0};

 protected:
  void PausePoint() override;
  void NotifyTerminate() override;
  // The input's decoder follows its context (closed to the stand-in, opened again).
  void InputFileReplaced(int fileIndex) override;
  void RebuildReleasedState() override;

 private:
  friend class TConvertThread;
  void RunWorker(TThreadPriority priority);
  bool HoldStart();
  void ReleaseStart();
  // Waits until no caller holds the task back, then it is its thread's.
  void EnterRun();
  void WaitForStartHolds(std::unique_lock<std::mutex>& lock);
  // The task ends before it ran: the error logged, the engine released, the end reported.
  void FailStart(const std::string& message);
  void ResumeLocked();
  bool IsWorkerThread() const;

  TCustomEncoder* FParent;
  std::shared_ptr<TThreadCounter> FThreads;
  std::vector<std::unique_ptr<TFFDecoder>> FDecoders;
  std::vector<std::unique_ptr<TInputOptions>> FInputOptions;
  std::vector<std::unique_ptr<TOutputOptions>> FOutputOptions;
  std::atomic<int> FInputCount{0};
  std::vector<TBuildStep> FBuildSteps;
  std::atomic<bool> FBuiltReleased{false};  // read by getters of other threads
  bool FKeepBuilt = false;
  std::vector<std::vector<TStreamShape>> FReleasedShapes;

  mutable std::mutex FRunLock;
  std::condition_variable FResumed;
  bool FConverting = false;
  bool FTerminated = false;
  bool FTerminating = false;  // an end report is on its way (never-started task, refusal)
  bool FHasThread = false;    // a worker thread runs the task
  bool FRunning = false;      // its thread has taken it over: no caller may hold it back
  int FStartHolds = 0;        // callers working on the task before its thread runs it
  bool FSuspended = false;
  std::int64_t FPauseTime = 0;
  std::atomic<std::uint32_t> FThreadID{0};
  // Created signalled; reset when a worker is made, signalled when it ends. Shared so that a
  // waiter does not depend on the task outliving its worker.
  std::shared_ptr<TEvent> FStopEvent = std::make_shared<TEvent>(true);
};

// The worker of a task in thread mode, made suspended: Resume starts it. A handle dropped without
// Resume starts it too, so no started task is left waiting.
class TConvertThread {
 public:
  TConvertThread(std::shared_ptr<TFFmpeg> owner, TThreadPriority priority,
                 std::shared_ptr<TThreadCounter> threads)
      : FOwner(std::move(owner)), FPriority(priority), FThreads(std::move(threads)) {}
  ~TConvertThread() { Resume(); }
  TConvertThread(const TConvertThread&) = delete;
  TConvertThread& operator=(const TConvertThread&) = delete;
  void Resume();

 private:
  std::shared_ptr<TFFmpeg> FOwner;
  TThreadPriority FPriority;
  std::shared_ptr<TThreadCounter> FThreads;
};

}  // namespace kino
