// A long queue costs little: a waiting task lets go of what building made (the stand-ins of its
// inputs, its output containers, streams and codec contexts) once newer tasks were built, and
// is built again from its option records, silently, when it starts or a call needs it.
#include <algorithm>

#include "media/encoder/custom_encoder.h"
#include "media/encoder/task_building.h"
#include "media/options/error_text.h"
#include "media/support/logger.h"

namespace kino {

void TFFmpeg::AddBuildStep(bool output, const std::string& fileName) {
  FBuildSteps.push_back({output, fileName});
}

bool TFFmpeg::CanReleaseBuilt() const {
  {
    std::lock_guard lock(FRunLock);
    if (FConverting || FTerminated || FTerminating || FRunning || FStartHolds > 0) return false;
  }
  if (FBuiltReleased || FKeepBuilt || TranscodeInitialized() || BuildingLeftTraces() ||
      Fprogress_avio)
    return false;
  if (Finput_files.empty() || Foutput_files.empty()) return false;
  if (std::any_of(FDecoders.begin(), FDecoders.end(), [](const auto& d) { return d != nullptr; }))
    return false;
  return std::all_of(Finput_files.begin(), Finput_files.end(),
                     [](const auto& f) { return f->closed; });
}

void TFFmpeg::ReleaseBuilt() {
  FReleasedShapes = InputStreamShapes();
  ReleaseBuiltState();
  FBuiltReleased = true;
}

int TFFmpeg::InputsBuilt() const {
  return FBuiltReleased ? static_cast<int>(FReleasedShapes.size()) : InputFilesCount();
}

int TFFmpeg::OutputsBuilt() const {
  if (!FBuiltReleased) return OutputFilesCount();
  return static_cast<int>(std::count_if(FBuildSteps.begin(), FBuildSteps.end(),
                                        [](const TBuildStep& step) { return step.output; }));
}

TFFmpeg::TRebuild TFFmpeg::BeginRebuild() {
  TRebuild rebuild{std::move(FBuildSteps), std::move(FReleasedShapes), FInputDuration,
                   FOutputDuration};
  FBuildSteps.clear();
  FReleasedShapes.clear();
  FBuiltReleased = false;
  FInputDuration = -1;
  FOutputDuration = -1;
  return rebuild;
}

void TFFmpeg::ReturnToReleased(TRebuild rebuild) {
  ReleaseBuiltState();
  FBuildSteps = std::move(rebuild.steps);
  FReleasedShapes = std::move(rebuild.shapes);
  FInputDuration = rebuild.inputDuration;
  FOutputDuration = rebuild.outputDuration;
  FBuiltReleased = true;
}

void TFFmpeg::RebuildReleasedState() {
  if (!FBuiltReleased) return;
  const std::string failure = FParent->RebuildTask(*this, true);
  if (!failure.empty()) throw FFmpegException(failure);
}

void TCustomEncoder::SetBuiltTasksKept(int value) { FBuiltTasksKept = std::max(0, value); }

void TCustomEncoder::TaskBuilt(const TTask& task) {
  std::erase_if(FBuiltTasks, [&](const std::weak_ptr<TFFmpeg>& t) {
    const TTask held = t.lock();
    return !held || held == task;
  });
  FBuiltTasks.push_back(task);
  if (FWorking) return;
  // The task just built or used keeps its state: the caller may be reading it.
  const size_t kept = static_cast<size_t>(std::max(1, FBuiltTasksKept));
  while (FBuiltTasks.size() > kept) {
    const TTask oldest = FBuiltTasks.front().lock();
    FBuiltTasks.pop_front();
    if (oldest && oldest->CanReleaseBuilt()) oldest->ReleaseBuilt();
  }
}

std::string TCustomEncoder::RebuildTask(TFFmpeg& task, bool atStart) {
  // What building said was said when the task was queued.
  TThreadLogMute mute;
  TFFmpeg::TRebuild rebuild = task.BeginRebuild();
  std::string failure;
  {
    TOptionTableWhileBuilding table(task);
    try {
      for (const TFFmpeg::TBuildStep& step : rebuild.steps) {
        failure = RebuildStep(task, step, atStart);
        if (!failure.empty()) break;
      }
    } catch (const std::exception& e) {
      failure = ExceptionText(task, e);
    }
  }
  if (failure.empty()) failure = task.ChangedInput(rebuild.shapes);
  // Half built, it lets go again: a later try (its start) builds it whole or fails it.
  if (!failure.empty()) task.ReturnToReleased(std::move(rebuild));
  return failure;
}

std::string TCustomEncoder::RebuildStep(TFFmpeg& task, const TFFmpeg::TBuildStep& step,
                                        bool atStart) {
  int ret;
  if (step.output) {
    const int index = task.OutputFilesCount();
    TOutputOptions record = task.GetOutputOptions(index);
    ret = OpenOutput(task, step.fileName, &record);
    if (ret < 0) task.SetOutputOptions(index, record);  // a failed opening empties it
  } else {
    const int index = task.InputFilesCount();
    TInputOptions record = task.GetInputOptions(index);
    // At the start the files are read right away: they stay open.
    ret = OpenInput(task, step.fileName, &record, !atStart);
    if (ret < 0) task.SetInputOptions(index, record);
  }
  if (ret >= 0) return "";
  return task.LastErrMsg().empty() ? error_text(ret) : task.LastErrMsg();
}

bool TCustomEncoder::EnsureBuilt(const TTask& task) {
  if (!task->BuiltReleased()) return true;
  const std::string failure = RebuildTask(*task, false);
  if (!failure.empty()) {
    FLastErrMsg = failure;
    return false;
  }
  TaskBuilt(task);
  return true;
}

bool TCustomEncoder::BuiltForReading(const TTask& task) const {
  if (!task->BuiltReleased()) return true;
  // During a run the task's own thread builds it again when it starts.
  return !FWorking && const_cast<TCustomEncoder*>(this)->EnsureBuilt(task);
}

}  // namespace kino
