// Building the task list: tasks with their inputs and outputs, initialisation, filter commands,
// removing, exchanging and clearing.
#include <cctype>
#include <cstdint>

#include "media/encoder/custom_encoder.h"
#include "media/encoder/task_building.h"
#include "media/options/format_text.h"
#include "media/support/errors.h"
#include "media/support/logger.h"

namespace kino {
namespace {

// The hook and join switches as the option table spells them.
constexpr const char* kSwitches[] = {"AudioInputHook", "AudioOutputHook", "VideoInputHook",
                                     "VideoOutputHook", "FrameInputHook", "FrameOutputHook",
                                     "Join"};

// Lowercases byte by byte; the unsigned char cast keeps bytes above 127 from reaching std::tolower
// as negative values.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Strips leading and trailing bytes at or below the space code, so control characters go along
// with blanks; an all-blank text gives an empty string.
std::string Trim(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

}  // namespace

// Joins the task's own last error and the exception text with a CRLF, and gives only the exception
// text when the task has none or the same one, so a message is never doubled.
std::string ExceptionText(const TFFmpeg& task, const std::exception& e) {
  const std::string& own = task.LastErrMsg();
  if (own.empty() || own == e.what()) return e.what();
  return own + "\r\n" + e.what();
}

std::string NormalizeOutputOptions(const std::string& options) {
  // The blanks added around the text let a switch at its very start or end match ' -name ' too;
  // Trim removes them again.
  std::string text = " " + options + " ";
  const std::string lower = Lower(text);
  // The search runs on the lowercase copy, and the table's spelling is written into the original;
  // the replaced part has the name's length, so positions in both stay aligned. Example: in '
  // -JOIN -join ', ' -join ' is found at 0 and 'Join' is written at 2; the next search starts at
  // 6, the blank both words share, and rewrites the second one too.
  for (const char* name : kSwitches) {
    // word.size() - 3 is the name's length: the word is the name plus a leading blank and dash and
    // a trailing blank.
    const std::string word = " -" + Lower(name) + " ";
    // Neighbouring switches share their blank, so the search goes on right after the word.
    for (size_t at = lower.find(word); at != std::string::npos;
         at = lower.find(word, at + word.size() - 1))
      text.replace(at + 2, word.size() - 3, name);
  }
  return Trim(text);
}

// Every flag is overwritten. A flag is set only when its switch appears as a whole blank-delimited
// word in any letter case, so '-Join' sets Join but '-joined' does not, and an absent switch
// clears the flag.
void OutputFlagsFromOptions(const std::string& options, TOutputOptions& record) {
  const std::string text = " " + Lower(options) + " ";
  auto has = [&text](const char* word) { return text.find(word) != std::string::npos; };
  record.AudioInputHook = has(" -audioinputhook ");
  record.AudioOutputHook = has(" -audiooutputhook ");
  record.VideoInputHook = has(" -videoinputhook ");
  record.VideoOutputHook = has(" -videooutputhook ");
  record.FrameInputHook = has(" -frameinputhook ");
  record.FrameOutputHook = has(" -frameoutputhook ");
  record.Join = has(" -join ");
}

// Names a stream by its address in decimal and by the private data, so two streams alive at once
// get different names; the address goes through uintptr_t to uintmax_t to match %ju.
std::string MemoryStreamName(const void* stream, const std::string& privateData) {
  return FormatText("memory:%ju:%s", static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(stream)),
                    privateData.c_str());
}

// Copied whenever a task is made or changed, so its next file opens with the encoder's current
// settings.
void TCustomEncoder::CopySettings(TFFmpeg& task) const {
  task.SetHaltOnInvalidOption(FHaltOnInvalidOption);
  task.SetReadTimeout(ReadTimeout());
  task.SetWriteTimeout(WriteTimeout());
}

void TCustomEncoder::PrepareTask(TFFmpeg& task) {
  task.BuildOptionTable();
  // The handlers capture the task by reference and are stored in that same task, so they do not
  // outlive it; each one passes the task on so the encoder knows which task fired.
  task.SetOnBeforeFindStreamInfo([this, &task](TObject*, AVFormatContext* context) {
    DoBeforeFindStreamInfo(&task, context);
  });
  task.SetOnPreviewBitmap([this, &task](TObject*, TBitmap* bitmap, int frameNumber,
                                        std::int64_t pts) {
    DoPreviewBitmap(&task, bitmap, frameNumber, pts);
  });
  task.SetPostHook(phPreview, FPreview);
  task.SetPostHook(phBitmap, FPreviewBitmap);
  task.SetLastErrMsg("");
  CopySettings(task);
}

// Stores the record (or a default one) at the index the new input gets and opens the input.
int TCustomEncoder::OpenInput(TFFmpeg& task, const std::string& AFileName,
                              TInputOptions* AOptions, bool closeUntilStart) {
  // The index the new input will get, so its record sits at the same index as the opened file; a
  // failed open puts a default record back there.
  const int index = task.InputFilesCount();
  std::string options, presets;
  if (AOptions) {
    // An empty FileName is filled in on the caller's record itself, not only on the task's copy.
    if (AOptions->FileName.empty()) AOptions->FileName = AFileName;
    task.SetInputOptions(index, *AOptions);
    options = AOptions->Options;
    presets = AOptions->Presets;
  } else {
    task.SetInputOptions(index, TInputOptions());
  }
  int ret;
  {
    TScopedFileOptions o(task);
    ret = task.OpenInputFile(o.get(), options, AFileName, presets);
  }
  if (ret < 0) {
    task.SetInputOptions(index, TInputOptions());
    return ret;
  }
  // The decoder is attached while the context is still the one just opened, before any close until
  // the start; only a successful open becomes a build step.
  task.InputOpened(ret);
  if (closeUntilStart) task.CloseInputUntilStart(ret);
  task.AddBuildStep(false, AFileName);
  return ret;
}

int TCustomEncoder::AddTask(const std::string& AFileName, TInputOptions* AOptions) {
  // This check and CheckBuildable come before the try, so their exceptions reach the caller rather
  // than becoming -1.
  if (!AVLibLoaded()) throw EComponentError("FFmpeg libraries not loaded.");
  CheckBuildable("AddTask", TasksCount());
  // The task shares the encoder's thread counter, so its worker threads are counted with those of
  // the other tasks.
  auto task = std::make_shared<TFFmpeg>(this, FThreads);
  TOptionTableWhileBuilding table(*task);
  try {
    PrepareTask(*task);
    const int ret = OpenInput(*task, AFileName, AOptions);
    // A refused first input leaves no task: the new one is never added, and it goes when this last
    // reference is dropped.
    if (ret < 0) {
      FLastErrMsg = task->LastErrMsg();
      return ret;
    }
    // The handlers keep the raw address, not the shared reference, so the task holds no reference
    // to itself through its own handlers.
    task->SetOnProgress([this, t = task.get()](TObject*, int fileIndex, int frameNumber, int fps,
                                               float quality, float bitRate, std::int64_t size,
                                               std::int64_t current, std::int64_t total) {
      DoProgress(t, fileIndex, frameNumber, fps, quality, bitRate, size, current, total);
    });
    task->SetOnTerminate([this, t = task.get()](TObject*) { DoTerminate(t); });
    const int index = FFFmpegList.Add(task);
    TaskBuilt(task);
    return index;
  } catch (const std::exception& e) {
    FLastErrMsg = e.what();
    return -1;
  }
}

int TCustomEncoder::AddTask(const std::string& AFileName, const std::string& AOptions,
                            const std::string& APresets) {
  TInputOptions record;
  record.FileName = AFileName;
  record.Options = AOptions;
  record.Presets = APresets;
  return AddTask(AFileName, &record);
}

int TCustomEncoder::AddTask(const std::ios* AStream, const std::string& APrivateData,
                            TInputOptions* AOptions) {
  // A stream is opened under the name that MemoryStreamName makes from its address and private
  // data.
  return AddTask(MemoryStreamName(AStream, APrivateData), AOptions);
}

int TCustomEncoder::AddTask(const std::ios* AStream, const std::string& APrivateData,
                            const std::string& AOptions, const std::string& APresets) {
  return AddTask(MemoryStreamName(AStream, APrivateData), AOptions, APresets);
}

// What a refused file's options set for the whole task may stay: building the task again
// without that file could differ, so it keeps its built state.
void TCustomEncoder::Refused(TFFmpeg& task) {
  FLastErrMsg = task.LastErrMsg();
  task.KeepBuilt();
}

TCustomEncoder::TTask TCustomEncoder::TaskForChange(int ATaskIndex) {
  // Get throws for an index outside the list; an emptied slot gives null, which is logged with its
  // own message and returned.
  TTask task = FFFmpegList.Get(ATaskIndex);
  if (!task) {
    FLastErrMsg = FormatText("The task #%d had been released.", ATaskIndex);
    GlobalLogger()->Log(this, llError, FLastErrMsg);
  } else if (!EnsureBuilt(task)) {
    GlobalLogger()->Log(this, llError, FLastErrMsg);
    return nullptr;
  }
  return task;
}

int TCustomEncoder::AddInput(int ATaskIndex, const std::string& AFileName,
                             TInputOptions* AOptions) {
  CheckBuildable("AddInput", ATaskIndex);
  const TTask task = TaskForChange(ATaskIndex);
  if (!task) return -1;
  // Taken before opening, so the catch can reset the record at the index where the failed input
  // was stored.
  const int index = task->InputFilesCount();
  TOptionTableWhileBuilding table(*task);
  try {
    task->SetLastErrMsg("");
    CopySettings(*task);
    const int ret = OpenInput(*task, AFileName, AOptions);
    // A refused input keeps the task's built state and its message; TaskBuilt is called whether or
    // not the open succeeded.
    if (ret < 0) Refused(*task);
    TaskBuilt(task);
    return ret;
  } catch (const std::exception& e) {
    task->KeepBuilt();
    task->SetInputOptions(index, TInputOptions());
    FLastErrMsg = e.what();
    return -1;
  }
}

int TCustomEncoder::AddInput(int ATaskIndex, const std::string& AFileName,
                             const std::string& AOptions, const std::string& APresets) {
  TInputOptions record;
  record.FileName = AFileName;
  record.Options = AOptions;
  record.Presets = APresets;
  return AddInput(ATaskIndex, AFileName, &record);
}

int TCustomEncoder::AddInput(int ATaskIndex, const std::ios* AStream,
                             const std::string& APrivateData, TInputOptions* AOptions) {
  return AddInput(ATaskIndex, MemoryStreamName(AStream, APrivateData), AOptions);
}

int TCustomEncoder::AddInput(int ATaskIndex, const std::ios* AStream,
                             const std::string& APrivateData, const std::string& AOptions,
                             const std::string& APresets) {
  return AddInput(ATaskIndex, MemoryStreamName(AStream, APrivateData), AOptions, APresets);
}

void TCustomEncoder::ConnectHooks(TFFmpeg& task, const TOutputOptions& options) {
  TFFmpeg* t = &task;
  // Only flagged hooks are set; a hook whose flag is clear is left as the task had it, not
  // removed.
  if (options.AudioInputHook)
    task.SetOnInputAudioHook([this, t](TObject*, std::int64_t pts, AVFrame* frame, int size,
                                       int rate, int channels, int format) {
      DoAudioInputHook(t, pts, frame, size, rate, channels, format);
    });
  if (options.AudioOutputHook)
    task.SetOnOutputAudioHook([this, t](TObject*, std::int64_t pts, AVFrame* frame, int size,
                                        int rate, int channels, int format) {
      DoAudioOutputHook(t, pts, frame, size, rate, channels, format);
    });
  if (options.VideoInputHook)
    task.SetOnInputVideoHook([this, t](TObject*, TBitmap* bitmap, int frameNumber,
                                       std::int64_t pts, bool& update, bool& stopHook) {
      DoVideoInputHook(t, bitmap, frameNumber, pts, update, stopHook);
    });
  if (options.VideoOutputHook)
    task.SetOnOutputVideoHook([this, t](TObject*, TBitmap* bitmap, int frameNumber,
                                        std::int64_t pts, bool& update, bool& stopHook) {
      DoVideoOutputHook(t, bitmap, frameNumber, pts, update, stopHook);
    });
  // The VideoOutputHook flag connects three handlers: the output video hook, the query whether a
  // frame is wanted, and the picture hook.
  if (options.VideoOutputHook)
    task.SetOnOutputVideoHookWanted([this, t](TObject*, int frameNumber, std::int64_t pts) {
      return DoVideoOutputHookWanted(t, frameNumber, pts);
    });
  if (options.VideoOutputHook)
    task.SetOnOutputPictureHook([this, t](TObject*, TPictureHookInfo& info) {
      return DoVideoOutputPictureHook(t, info);
    });
  if (options.FrameInputHook)
    task.SetOnInputFrameHook([this, t](TObject*, TAVPicture* picture, int pixFmt,
                                       int frameNumber, int width, int height, std::int64_t pts) {
      DoFrameInputHook(t, picture, pixFmt, frameNumber, width, height, pts);
    });
  if (options.FrameOutputHook)
    task.SetOnOutputFrameHook([this, t](TObject*, TAVPicture* picture, int pixFmt,
                                        int frameNumber, int width, int height, std::int64_t pts) {
      DoFrameOutputHook(t, picture, pixFmt, frameNumber, width, height, pts);
    });
}

int TCustomEncoder::OpenOutput(TFFmpeg& task, const std::string& AFileName,
                               TOutputOptions* AOptions) {
  const int index = task.OutputFilesCount();
  std::string options, presets;
  bool join = false;
  if (AOptions) {
    if (AOptions->FileName.empty()) AOptions->FileName = AFileName;
    task.SetOutputOptions(index, *AOptions);
    // Hooks and bits per pixel come from the record before the file is opened.
    ConnectHooks(task, *AOptions);
    task.SetVideoHookBitsPixel(AOptions->VideoHookBitsPixel);
    options = AOptions->Options;
    presets = AOptions->Presets;
    join = AOptions->Join;
  } else {
    task.SetOutputOptions(index, TOutputOptions());
  }
  int ret;
  {
    TScopedFileOptions o(task);
    // Normalising lets hook and join switches reach the option table in its own spelling, whatever
    // case the caller used.
    ret = task.OpenOutputFile(o.get(), NormalizeOutputOptions(options), join, AFileName, presets);
  }
  if (ret < 0) {
    task.SetOutputOptions(index, TOutputOptions());
  } else {
    task.AddBuildStep(true, AFileName);
  }
  return ret;
}

int TCustomEncoder::SetOutput(int ATaskIndex, const std::string& AFileName,
                              TOutputOptions* AOptions) {
  CheckBuildable("SetOutput", ATaskIndex);
  const TTask task = TaskForChange(ATaskIndex);
  if (!task) return -1;
  const int index = task->OutputFilesCount();
  TOptionTableWhileBuilding table(*task);
  try {
    task->SetLastErrMsg("");
    CopySettings(*task);
    const int ret = OpenOutput(*task, AFileName, AOptions);
    if (ret < 0) Refused(*task);
    TaskBuilt(task);
    return ret;
  } catch (const std::exception& e) {
    task->KeepBuilt();
    // The message joins the task's own error and the exception text when they differ.
    FLastErrMsg = ExceptionText(*task, e);
    task->SetOutputOptions(index, TOutputOptions());
    return -1;
  }
}

int TCustomEncoder::SetOutput(int ATaskIndex, const std::string& AFileName,
                              const std::string& AOptions, const std::string& APresets) {
  TOutputOptions record;
  record.FileName = AFileName;
  record.Options = AOptions;
  record.Presets = APresets;
  // The flags come from the option string itself: '-vcodec x -VideoOutputHook' sets
  // VideoOutputHook and clears every other flag.
  OutputFlagsFromOptions(AOptions, record);
  return SetOutput(ATaskIndex, AFileName, &record);
}

int TCustomEncoder::SetOutput(int ATaskIndex, const std::ios* AStream,
                              const std::string& APrivateData, TOutputOptions* AOptions) {
  return SetOutput(ATaskIndex, MemoryStreamName(AStream, APrivateData), AOptions);
}

int TCustomEncoder::SetOutput(int ATaskIndex, const std::ios* AStream,
                              const std::string& APrivateData, const std::string& AOptions,
                              const std::string& APresets) {
  return SetOutput(ATaskIndex, MemoryStreamName(AStream, APrivateData), AOptions, APresets);
}

bool TCustomEncoder::InitTask(int ATaskIndex) {
  const TTask task = FFFmpegList.Get(ATaskIndex);
  // An emptied slot answers false without setting FLastErrMsg; an index outside the list throws
  // from Get.
  if (!task) return false;
  bool ok = false;
  // Its own thread initialises a running task; an ended one has released everything.
  bool built = true;
  // built records whether EnsureBuilt succeeded; if it failed, InitTranscode is skipped and
  // EnsureBuilt's message is not replaced by the task's.
  if (!task->WhileStartHeld([&] { ok = (built = EnsureBuilt(task)) && task->InitTranscode(); }))
    return RunningOrEnded(ATaskIndex);
  if (!ok && built) FLastErrMsg = task->LastErrMsg();
  return ok;
}

bool TCustomEncoder::RunningOrEnded(int ATaskIndex) {
  FLastErrMsg = FormatText("The task #%d is running or has ended.", ATaskIndex);
  return false;
}

// Initialise first. A task that runs is initialised by its own thread, which also applies the
// command; one that its thread has not taken over yet (even one that is starting) is
// initialised and commanded here, its run held back meanwhile.
bool TCustomEncoder::FilterCommand(int ATaskIndex, const TFilterCommand& command) {
  const TTask task = FFFmpegList.Get(ATaskIndex);
  // For an emptied slot the answer is InitTask's for the same index, which is false.
  if (!task) return InitTask(ATaskIndex);
  bool ok = false;
  bool built = true;
  // Build, initialisation and the command each run only if the step before succeeded, all while
  // the task's start is held back.
  if (task->WhileStartHeld([&] {
        ok = (built = EnsureBuilt(task)) && task->InitTranscode() &&
             task->RunFilterCommand(command);
      })) {
    if (!ok && built) FLastErrMsg = task->LastErrMsg();
    return ok;
  }
  // Not held and not converting: ended, or ending without having run (nothing would answer).
  if (!task->Converting()) return RunningOrEnded(ATaskIndex);
  // A converting task gets the command through RunningFilterCommand, which puts the reason for any
  // refusal in message.
  std::string message;
  if (task->RunningFilterCommand(command, message)) return true;
  FLastErrMsg = message;
  return false;
}

bool TCustomEncoder::SendFilterCommand(int ATaskIndex, const std::string& target,
                                       const std::string& cmd, const std::string& arg,
                                       int flags) {
  // Send and Queue build the same command except for the leading flag and the pts, which Send sets
  // to 0.
  return FilterCommand(ATaskIndex, {false, target, cmd, arg, flags, 0});
}

bool TCustomEncoder::QueueFilterCommand(int ATaskIndex, const std::string& target,
                                        const std::string& cmd, const std::string& arg,
                                        int flags, double pts) {
  return FilterCommand(ATaskIndex, {true, target, cmd, arg, flags, pts});
}

void TCustomEncoder::RemoveTask(int ATaskIndex) {
  CheckBuildable("RemoveTask", ATaskIndex);
  // Every later task moves down one index; an index outside the list throws from Delete.
  FFFmpegList.Delete(ATaskIndex);
}

void TCustomEncoder::Exchange(int ATaskIndex1, int ATaskIndex2) {
  CheckNotWorking("Exchange");
  // Both indexes are checked under the list lock before anything moves; equal indexes leave the
  // list unchanged.
  FFFmpegList.Exchange(ATaskIndex1, ATaskIndex2);
}

void TCustomEncoder::ClearTasks() {
  if (FWorking && !FTerminated) throw EComponentError("Cannot ClearTasks while working.");
  // The tasks are dropped before FTerminateLock is taken, so their destructors run without it
  // held.
  FFFmpegList.Clear();
  FBuiltTasks.clear();
  FLastErrMsg.clear();
  std::lock_guard lock(FTerminateLock);
  FCompleteTasks = 0;
  FCurrentTask = -1;
  FQueuedTasks = 0;
  FWorkers = 0;
  FOpenList = false;
  FPendingTasks = 0;
  FTerminated = false;
  FThreadMode = false;
  FWorking = false;
  FPaused = false;
}

int TCustomEncoder::GetTaskIndex(const TFFmpeg* AFFmpeg) const {
  // Found through the list's address map; a task that is not in the list, or whose slot was
  // emptied, gives -1.
  return FFFmpegList.IndexOf(AFFmpeg);
}

}  // namespace kino
