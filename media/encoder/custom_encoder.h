// The encoder component: an ordered list of conversion tasks, built from input and output option
// records, run one after another in the caller's thread or in worker threads with a bounded
// number at once, with pause, resume and stop; each task's callbacks come out as the
// component's events with the task's index.
//
// Threads and locks:
// - Building (AddTask, AddInput, SetOutput, RemoveTask, Exchange, ClearTasks), Start, Pause,
//   Resume and Stop are called from the main thread. Building is refused while Working, except
//   for tasks not yet queued in an open run.
// - One lock per kind of event (recursive, as a handler may re-enter the component): it guards
//   that event's handler and record. Hooks run in the task's thread with their lock held, so
//   handlers of one kind never overlap. Progress, preview and before-find-stream-info are
//   delivered in the main thread when TriggerEventInMainThread is on: the record is filled
//   under the lock, copied, and the lock released before the worker waits for the main thread.
// - FTerminateLock serialises DoTerminate and guards the run accounting (FCompleteTasks,
//   FCurrentTask, and the claims on FPendingTasks); no thread waits for the main thread while
//   holding it, so the main thread may take it. FPauseLock orders Pause/Resume against a task
//   that starts meanwhile.
// - Terminate events of thread mode are delivered by one delivery thread in the order the
//   tasks ended; the final event (TaskIndex -1) comes after every earlier one.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <ios>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "media/decoder/ff_decoder.h"
#include "media/encoder/encoder_types.h"
#include "media/encoder/ffmpeg_list.h"
#include "media/encoder/ffmpeg_task.h"
#include "media/encoder/thread_support.h"
#include "media/support/base_component.h"

namespace kino {

// The option-string normalisation of SetOutput: the hook and join switches, in any case, get the
// spelling of the option table; the text is trimmed.
std::string NormalizeOutputOptions(const std::string& options);
// Sets the hook and join flags of the record from the switches an option string holds.
void OutputFlagsFromOptions(const std::string& options, TOutputOptions& record);
// "memory:%d:%s": the name the stream forms of the building operations open.
std::string MemoryStreamName(const void* stream, const std::string& privateData);

class TCustomEncoder : public TFFBaseComponent {
 public:
  explicit TCustomEncoder(TObject* AOwner = nullptr);
  ~TCustomEncoder() override;
  TCustomEncoder(const TCustomEncoder&) = delete;
  TCustomEncoder& operator=(const TCustomEncoder&) = delete;
  std::string ClassName() const override { return "TCustomEncoder"; }

  // ---- Media libraries ----
  // Loads the encoder's libraries from the folder; False with LastErrMsg on failure.
  bool LoadAVLib(const std::string& APath);
  bool AVLibLoaded() const;
  // Frees the tasks (they hold library objects) and the decoder's, then unloads. Refused
  // during a run ("Cannot UnloadAVLib while working.").
  void UnloadAVLib();

  // ---- Building tasks: the index, or a negative value with LastErrMsg ----
  int AddTask(const std::string& AFileName, TInputOptions* AOptions = nullptr);
  int AddTask(const std::string& AFileName, const std::string& AOptions,
              const std::string& APresets);
  int AddTask(const std::ios* AStream, const std::string& APrivateData,
              TInputOptions* AOptions = nullptr);
  int AddTask(const std::ios* AStream, const std::string& APrivateData,
              const std::string& AOptions, const std::string& APresets);
  int AddInput(int ATaskIndex, const std::string& AFileName, TInputOptions* AOptions = nullptr);
  int AddInput(int ATaskIndex, const std::string& AFileName, const std::string& AOptions,
               const std::string& APresets);
  int AddInput(int ATaskIndex, const std::ios* AStream, const std::string& APrivateData,
               TInputOptions* AOptions = nullptr);
  int AddInput(int ATaskIndex, const std::ios* AStream, const std::string& APrivateData,
               const std::string& AOptions, const std::string& APresets);
  int SetOutput(int ATaskIndex, const std::string& AFileName, TOutputOptions* AOptions = nullptr);
  int SetOutput(int ATaskIndex, const std::string& AFileName, const std::string& AOptions,
                const std::string& APresets);
  int SetOutput(int ATaskIndex, const std::ios* AStream, const std::string& APrivateData,
                TOutputOptions* AOptions = nullptr);
  int SetOutput(int ATaskIndex, const std::ios* AStream, const std::string& APrivateData,
                const std::string& AOptions, const std::string& APresets);

  // The task's one-time initialisation now; False for an empty slot or a failure.
  bool InitTask(int ATaskIndex);
  // To every filtergraph of the task; a running task applies it between two of its steps and
  // the caller waits for the answer. False (LastErrMsg) when a graph failed, the task could not
  // be initialised or has ended; an index outside the list raises.
  bool SendFilterCommand(int ATaskIndex, const std::string& target, const std::string& cmd,
                         const std::string& arg, int flags);
  bool QueueFilterCommand(int ATaskIndex, const std::string& target, const std::string& cmd,
                          const std::string& arg, int flags, double pts);
  void RemoveTask(int ATaskIndex);
  void Exchange(int ATaskIndex1, int ATaskIndex2);
  void ClearTasks();
  int GetTaskIndex(const TFFmpeg* AFFmpeg) const;
  // How many waiting tasks keep what building made (8): the most recently built or used ones.
  // The others let go of it (stand-ins of their inputs, output containers, codec contexts) and
  // are built again from their records, without a word in the log, when they start or a call
  // needs them; a long queue then costs little. A task that cannot be built again the same
  // way always keeps it.
  int BuiltTasksKept() const { return FBuiltTasksKept; }
  void SetBuiltTasksKept(int value);

  // ---- Running ----
  // AThreadCount > 0: thread mode with at most that many tasks at once; otherwise every task
  // runs in this thread and Start returns after the final event.
  // AOpenList (thread mode only): the list stays open during the run. Tasks built meanwhile
  // (AddTask, AddInput, SetOutput and RemoveTask work on them) wait until QueueBuiltTasks
  // hands them to the run, and the run ends only after CloseList, when every queued task has
  // ended. A long queue can so be built a few tasks ahead of the workers.
  void Start(int AThreadCount, bool AOpenList = false);
  // Open run: every task built since is queued; free workers start at once.
  void QueueBuiltTasks();
  // Open run: no task follows; Stop closes the list too.
  void CloseList();
  void Pause();
  void Resume();
  // No further task starts; running tasks break off, tasks not started report their end.
  void Stop(bool AWaitForStop);

  // ---- Properties ----
  TFFDecoder* Decoder() const { return FDecoder.get(); }
  const std::string& LastErrMsg() const { return FLastErrMsg; }
  int TasksCount() const { return FFFmpegList.Count(); }
  bool AutoReleaseTask() const { return FAutoReleaseTask; }
  void SetAutoReleaseTask(bool value) { FAutoReleaseTask = value; }
  bool HaltOnInvalidOption() const { return FHaltOnInvalidOption; }
  void SetHaltOnInvalidOption(bool value) { FHaltOnInvalidOption = value; }
  bool Preview() const { return FPreview; }
  void SetPreview(bool value);
  bool PreviewBitmap() const { return FPreviewBitmap; }
  void SetPreviewBitmap(bool value);
  int ProgressInterval() const { return FProgressInterval; }
  void SetProgressInterval(int value) { FProgressInterval = value < 100 ? 100 : value; }
  TThreadPriority ThreadPriority() const { return FThreadPriority; }
  void SetThreadPriority(TThreadPriority value) { FThreadPriority = value; }
  bool TriggerEventInMainThread() const { return FTriggerEventInMainThread; }
  void SetTriggerEventInMainThread(bool value) { FTriggerEventInMainThread = value; }
  void* UserData() const { return FData; }
  void SetUserData(void* value) { FData = value; }
  bool Terminated() const { return FTerminated; }
  bool Working() const { return FWorking; }
  bool Paused() const { return FPaused; }
  bool ThreadMode() const { return FThreadMode; }
  // No terminate delivery is in flight.
  bool ThreadTerminated() const;

  // Per task; an empty slot gives null (or -1, or a default record). Decoders, InputFiles and
  // OutputFiles give null for a FileIndex outside the opened files and while the task runs.
  // For a task that let go of its built state, FFmpegs, Decoders, InputFiles and OutputFiles
  // build it again first (outside a run; during one they give null, FFmpegs the bare task);
  // what they hand out holds until the next building call.
  TFFDecoder* Decoders(int TaskIndex, int FileIndex) const;
  TFFmpeg* FFmpegs(int Index) const;
  int InputCount(int TaskIndex) const;
  AVFormatContext* InputFiles(int TaskIndex, int FileIndex) const;
  AVFormatContext* OutputFiles(int TaskIndex, int FileIndex) const;
  TInputOptions InputOptions(int TaskIndex, int FileIndex) const;
  TOutputOptions OutputOptions(int TaskIndex, int FileIndex) const;

  // ---- Events ----
  void SetOnAudioInputHook(TAudioHookEvent handler);
  void SetOnAudioOutputHook(TAudioHookEvent handler);
  void SetOnVideoInputHook(TVideoHookEvent handler);
  void SetOnVideoOutputHook(TVideoHookEvent handler);
  // Optional: without it the output video hook sees every frame.
  void SetOnVideoOutputHookWanted(TVideoHookWantedEvent handler);
  // Optional: the output video hook's path in the picture's own pixel format.
  void SetOnVideoOutputPictureHook(TVideoPictureHookEvent handler);
  void SetOnFrameInputHook(TFrameHookEvent handler);
  void SetOnFrameOutputHook(TFrameHookEvent handler);
  void SetOnPreviewBitmap(TPreviewBitmapEvent handler);
  void SetOnProgress(TProgressEvent handler);
  void SetOnTerminate(TTerminateEvent handler);
  void SetOnBeforeFindStreamInfo(TBeforeFindStreamInfoEvent handler);

 protected:
  // Raises "Cannot %s while working." while Working.
  void CheckNotWorking(const char* operation) const;
  // The same, but an open run lets the tasks from the first not queued on be built.
  void CheckBuildable(const char* operation, int ATaskIndex) const;

  // The task callbacks (task's thread).
  void DoAudioInputHook(TFFmpeg* task, std::int64_t pts, AVFrame* frame, int size, int rate,
                        int channels, int format);
  void DoAudioOutputHook(TFFmpeg* task, std::int64_t pts, AVFrame* frame, int size, int rate,
                         int channels, int format);
  void DoVideoInputHook(TFFmpeg* task, TBitmap* bitmap, int frameNumber, std::int64_t pts,
                        bool& update, bool& stopHook);
  void DoVideoOutputHook(TFFmpeg* task, TBitmap* bitmap, int frameNumber, std::int64_t pts,
                         bool& update, bool& stopHook);
  bool DoVideoOutputHookWanted(TFFmpeg* task, int frameNumber, std::int64_t pts);
  bool DoVideoOutputPictureHook(TFFmpeg* task, TPictureHookInfo& info);
  void DoFrameInputHook(TFFmpeg* task, TAVPicture* picture, int pixFmt, int frameNumber,
                        int width, int height, std::int64_t pts);
  void DoFrameOutputHook(TFFmpeg* task, TAVPicture* picture, int pixFmt, int frameNumber,
                         int width, int height, std::int64_t pts);
  void DoPreviewBitmap(TFFmpeg* task, TBitmap* bitmap, int frameNumber, std::int64_t pts);
  void DoProgress(TFFmpeg* task, int fileIndex, int frameNumber, int fps, float quality,
                  float bitRate, std::int64_t currentSize, std::int64_t currentDuration,
                  std::int64_t totalDuration);
  void DoBeforeFindStreamInfo(TFFmpeg* task, AVFormatContext* context);
  // A task ended (the thread that ended it); a null task: the run is over.
  void DoTerminate(TFFmpeg* task);

 private:
  using TTask = std::shared_ptr<TFFmpeg>;
  struct TDeliveryQueue;

  // Building (task_building.cpp).
  void PrepareTask(TFFmpeg& task);
  void CopySettings(TFFmpeg& task) const;
  // The file's index, or a negative code with the task's LastErrMsg. Any thread (a task is
  // built again by its own thread when it starts).
  int OpenInput(TFFmpeg& task, const std::string& AFileName, TInputOptions* AOptions,
                bool closeUntilStart = true);
  int OpenOutput(TFFmpeg& task, const std::string& AFileName, TOutputOptions* AOptions);
  void ConnectHooks(TFFmpeg& task, const TOutputOptions& options);
  // The task of a slot for AddInput/SetOutput; null with "The task #%d had been released.".
  TTask TaskForChange(int ATaskIndex);
  bool FilterCommand(int ATaskIndex, const TFilterCommand& command);
  // A building call on an existing task failed: LastErrMsg, and the task keeps its state.
  void Refused(TFFmpeg& task);
  // False with "The task #%d is running or has ended.".
  bool RunningOrEnded(int ATaskIndex);

  // A waiting task without its built state (task_rebuild.cpp).
  friend class TFFmpeg;
  // The task was built or used: it keeps its built state; the oldest ones beyond
  // BuiltTasksKept let go of theirs (not during a run, when workers start tasks).
  void TaskBuilt(const TTask& task);
  // Builds a task that let go of its built state again, without a word in the log; atStart
  // (its own thread, when it starts) leaves its inputs open. Empty, or why it failed.
  std::string RebuildTask(TFFmpeg& task, bool atStart);
  std::string RebuildStep(TFFmpeg& task, const TFFmpeg::TBuildStep& step, bool atStart);
  // The task has its built state (built again when it had let go); False with LastErrMsg.
  bool EnsureBuilt(const TTask& task);
  // For a getter: whether the task has its built state, built again when it may be now.
  bool BuiltForReading(const TTask& task) const;

  // Running (encoder_run.cpp).
  // Under FTerminateLock: the next pending slot that holds a task, claimed.
  TTask ClaimNextTask();
  // Under FTerminateLock (thread mode): tasks claimed for the workers that are free.
  std::vector<TTask> ClaimForFreeWorkers();
  // Under FTerminateLock: the final event once nothing can follow.
  void EndWhenDone();
  // Starts a claimed task (outside FTerminateLock).
  void StartClaimedTask(const TTask& task);
  void AllTasksDone();
  void QueueTerminateDelivery(const TTerminateInfo& info);
  // The delivery thread's body: delivers until the queue is empty.
  void ServeDeliveries(const std::shared_ptr<TDeliveryQueue>& queue);
  void DeliverTerminate(const TTerminateInfo& info);
  // Delivers in order; in the main thread (in one call) when TriggerEventInMainThread.
  void DeliverTerminates(const std::vector<TTerminateInfo>& events);
  // The handler for one event, in the calling thread; what it raises is logged.
  void CallTerminateHandler(const TTerminateInfo& info);
  // Runs fn in the main thread (or here when the component delivers in the task's thread).
  void DeliverInMainThread(TFFmpeg* task, const std::function<void()>& fn);
  // Hands a progress record to the main thread without waiting: records that arrive before the
  // main thread takes them replace the older one of the same task.
  void PostProgress(const TProgressInfo& info);
  void DeliverProgress(TProgressInfo info);
  // Raises what a progress handler raised for the task, if anything.
  void RaiseProgressFailure(int taskIndex);
  std::uint32_t TaskThread() const;

  std::string FLastErrMsg;
  void* FData = nullptr;
  bool FAutoReleaseTask = true;
  bool FHaltOnInvalidOption = true;
  bool FPreview = false;
  bool FPreviewBitmap = false;
  std::atomic<int> FProgressInterval{500};
  std::atomic<TThreadPriority> FThreadPriority{tpNormal};
  std::atomic<bool> FTriggerEventInMainThread{true};
  TObject* FSender = nullptr;                     // FFindStreamLock
  AVFormatContext* FAVFormatContext = nullptr;    // FFindStreamLock
  TProgressInfo FProgressInfo;                    // FProgressLock
  TTerminateInfo FTerminateInfo;                  // FTerminateLock
  TPreviewInfo FPreviewInfo;                      // FPreviewLock
  THookInfo FVideoHookInfo;                       // FVideoHookLock
  TFrameHookInfo FFrameHookInfo;                  // FFrameHookLock
  TAudioHookEvent FOnInputAudioHook, FOnOutputAudioHook;      // FAudioHookLock
  TVideoHookEvent FOnInputVideoHook, FOnOutputVideoHook;      // FVideoHookLock
  TVideoHookWantedEvent FOnOutputVideoHookWanted;             // FVideoHookLock
  TVideoPictureHookEvent FOnOutputVideoPictureHook;           // FVideoHookLock
  TFrameHookEvent FOnInputFrameHook, FOnOutputFrameHook;      // FFrameHookLock
  TPreviewBitmapEvent FOnPreviewBitmap;                       // FPreviewLock
  TProgressEvent FOnProgress;                                 // FProgressLock
  TTerminateEvent FOnTerminate;                               // FTerminateLock
  TBeforeFindStreamInfoEvent FOnBeforeFindStreamInfo;         // FFindStreamLock
  mutable std::recursive_mutex FAudioHookLock, FPreviewLock, FProgressLock, FTerminateLock,
      FVideoHookLock, FFrameHookLock, FFindStreamLock;
  std::mutex FPauseLock;

  // Terminate events on their way, in the order the tasks ended. One delivery thread at a time
  // serves them, many per main-thread call: a thread per event made thousands at the stop of
  // a long queue, and they were served one by one.
  struct TDeliveryQueue {
    std::mutex lock;
    std::deque<TTerminateInfo> events;
    bool serving = false;  // a delivery thread runs
  };
  std::shared_ptr<TDeliveryQueue> FDeliveries = std::make_shared<TDeliveryQueue>();

  // Progress records on their way to the main thread; the owner is cleared when the component
  // goes, so a delivery still queued then does nothing.
  struct TProgressMailbox {
    std::mutex lock;
    std::vector<TProgressInfo> pending;
    // What a handler raised, by task index: the task raises it at its next progress report,
    // so a failing handler still ends its task.
    std::vector<std::pair<int, std::exception_ptr>> failures;
    bool posted = false;
    TCustomEncoder* owner = nullptr;
  };
  std::shared_ptr<TProgressMailbox> FProgressMailbox = std::make_shared<TProgressMailbox>();

  std::unique_ptr<TFFDecoder> FDecoder;
  std::shared_ptr<TThreadCounter> FThreads = std::make_shared<TThreadCounter>();
  TFFmpegList FFFmpegList;
  int FBuiltTasksKept = 8;
  std::deque<std::weak_ptr<TFFmpeg>> FBuiltTasks;  // main thread; oldest first
  // Run accounting and state.
  int FCompleteTasks = 0;  // FTerminateLock
  int FCurrentTask = -1;   // FTerminateLock
  int FQueuedTasks = 0;    // FTerminateLock; slots handed to the run
  int FWorkerLimit = 0;    // FTerminateLock
  int FWorkers = 0;        // FTerminateLock; claimed tasks that have not ended
  bool FOpenList = false;  // FTerminateLock
  std::atomic<int> FPendingTasks{0};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FThreadMode{false};
  std::atomic<bool> FWorking{false};
  std::atomic<bool> FPaused{false};
};

// The published component.
class TRIVazazir : public TCustomEncoder {
 public:
  using TCustomEncoder::TCustomEncoder;
  std::string ClassName() const override { return "TRIVazazir"; }
};

}  // namespace kino
