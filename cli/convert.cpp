#include "cli/convert.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cli/batch_state.h"
#include "cli/cli_dispatcher.h"
#include "cli/caption_burn.h"
#include "cli/disk_pause.h"
#include "cli/global_options.h"
#include "cli/output_check.h"
#include "cli/result_verify.h"
#include "cli/stop_signals.h"
#include "media/encoder/custom_encoder.h"
#include "media/encoder/ffmpeg_task.h"
#include "media/options/ffmpeg_opt.h"
#include "media/support/loader.h"
#include "media/support/logger.h"

namespace kino::cli {
namespace {

// Why the log file cannot be written (opened as the logger opens it), or empty. The logger
// itself only notes such a failure, so the user would never learn of it.
std::string LogFileProblem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "";
}

// The outcome of the run, filled by the events.
struct TTally {
  int finished = 0;
  int failed = 0;
  int stopped = 0;
  bool over = false;
};

class TConverter {
 public:
  TConverter(const TConvertSettings& settings, std::ostream& out, std::ostream& err)
      : FSettings(settings), FView(settings.view, out, err), FOut(out), FErr(err),
        FVerifier(settings.verify), FState(settings.stateFile, err),
        FDiskPause(settings.minFree, settings.minFreeWait, FView) {}
  ~TConverter() { FDispatcher->SetOnPump(nullptr); }  // the dispatcher outlives the converter

  int Run(std::vector<TJob> jobs) {
    if (!FState.Usable()) return 2;
    if (!SetUpLogger()) return 2;
    // Both would write the file at once, or one would replace the other's result.
    const auto queued = [this](size_t done, size_t total) {
      FView.Queued(done, total);
      CheckStreams();
    };
    if (const std::string same = SameOutputs(jobs, queued); !same.empty()) {
      FErr << "kinorama-cli: " << same << '\n';
      return 2;
    }
    FView.Queued(jobs.size(), jobs.size());
    FEncoder.SetThreadPriority(FSettings.priority);
    if (!FEncoder.LoadAVLib(DefaultLibraryFolder())) {
      FErr << "kinorama-cli: " << FEncoder.LastErrMsg() << '\n';
      return 1;
    }
    FVerifier.LoadAVLib(DefaultLibraryFolder());
    if (std::string error; !FCaptions.Load(error)) {
      FErr << "kinorama-cli: " << error << '\n';
      return 1;
    }
    FState.Prepare(jobs, JobExtra(FSettings.captionsFile));
    FJobs = std::move(jobs);
    FTable.BuildOptionTable();
    Connect();
    // With workers the tasks are built a few ahead of them while the run goes on: building
    // one opens and probes its inputs, which for 100,000 jobs took minutes and most of the
    // memory before the first one started.
    const bool ahead = FSettings.threads > 0;
    BuildMore(ahead ? TasksAhead() : FJobs.size());
    if (StopRequested()) {
      FTally.stopped = FEncoder.TasksCount();  // stopped while the queue was built: none started
    } else {
      FDispatcher->SetOnPump([this] { CheckInterrupt(); });
      FEncoder.Start(FSettings.threads, ahead);
      if (ahead) FeedRun();
      while (!FTally.over) {
        FDispatcher->WaitAndPump(100);
        CheckInterrupt();
        if (ahead && !FStopping) FeedRun();
        FState.NoteNewOutputs([this](int task) {
          const TFFmpeg* running = FEncoder.FFmpegs(task);
          if (!running || running->Terminated()) return TBatchState::TTaskPhase::Over;
          return running->Converting() ? TBatchState::TTaskPhase::Converting
                                       : TBatchState::TTaskPhase::Waiting;
        });
        if (!FStopping) FDiskPause.Check(FEncoder);
      }
    }
    // Jobs a stop kept from being built count as stopped tasks.
    const int unbuilt = UnbuiltJobsToRun();
    FTally.stopped += unbuilt;
    const int tasks = FEncoder.TasksCount() + unbuilt;
    const bool ok = FJobErrors == 0 && FTally.finished == tasks;  // a failed result is no finish
    const int code = ok ? 0 : 1;
    FView.Final(tasks, FTally.finished, FTally.failed + FJobErrors, FTally.stopped, code);
    return code;
  }

 private:
  // Tasks built and not ended that keep the workers busy between two looks of the main loop.
  int TasksAhead() const { return 2 * FSettings.threads + 16; }

  int Unended() const {
    return FEncoder.TasksCount() - FTally.finished - FTally.failed - FTally.stopped;
  }

  // Builds the next jobs (those the journal says to run) until `ahead` tasks have not ended
  // or every job is built.
  void BuildMore(size_t ahead) {
    while (FNextJob < FJobs.size() && static_cast<size_t>(std::max(0, Unended())) < ahead) {
      const size_t j = FNextJob;
      if (!FEncoder.Working()) FView.Queued(j, FJobs.size());
      CheckStreams();
      if (StopRequested()) return;
      ++FNextJob;
      if (!FState.ShouldRun(static_cast<int>(j))) continue;
      TJob job = FJobs[j];
      if (FSettings.overwrite) AllowReplacing(job);
      MoveGlobalOptionsToInputs(job, FTable.OptionDef());
      // The outputs are judged by the options as written (-y and -n move to the inputs).
      if (!Build(static_cast<int>(j), job, RefusedOutput(FJobs[j], FSettings.overwrite)))
        ++FJobErrors;
    }
    if (!FEncoder.Working()) FView.Queued(FJobs.size(), FJobs.size());
  }

  // The open run gets the tasks built since; the list closes after the last job.
  void FeedRun() {
    BuildMore(TasksAhead());
    if (StopRequested()) return;  // the stop ends what was built but not queued
    FEncoder.QueueBuiltTasks();
    if (FNextJob == FJobs.size()) FEncoder.CloseList();
  }

  int UnbuiltJobsToRun() const {
    int count = 0;
    for (size_t j = FNextJob; j < FJobs.size(); ++j)
      if (FState.ShouldRun(static_cast<int>(j))) ++count;
    return count;
  }

  bool SetUpLogger() {
    TFFLogger* logger = GlobalLogger();
    try {
      logger->OptLogLevel(FSettings.logLevel);
    } catch (const std::exception& e) {
      FErr << "kinorama-cli: " << e.what() << '\n';
      return false;
    }
    logger->SetLogFlags(0);
    if (!FSettings.logFile.empty()) {
      if (const std::string problem = LogFileProblem(FSettings.logFile); !problem.empty()) {
        FErr << "kinorama-cli: cannot write the log file " << FSettings.logFile << ": " << problem
             << '\n';
        return false;
      }
      logger->SetLogFile(FSettings.logFile);
      logger->SetLogToFile(true);
    }
    logger->SetOnLog([this](TObject*, std::uint32_t, TLogLevel level, const std::string& text) {
      FView.Log(level, text);
    });
    return true;
  }

  // Adds the job's task unless its outputs were refused; on a failure removes it again and
  // reports why.
  bool Build(int job, const TJob& spec, const std::string& refused) {
    const int before = FEncoder.TasksCount();
    if (!refused.empty()) return Fail(job, before, refused);
    try {
      int task = -1;
      for (const TJobFile& input : spec.inputs) {
        TInputOptions record{input.file, input.options, Preset(input), 0, nullptr};
        const int ret = task < 0 ? FEncoder.AddTask(input.file, &record)
                                 : FEncoder.AddInput(task, input.file, &record);
        if (ret < 0) return Fail(job, before, FEncoder.LastErrMsg());
        if (task < 0) task = ret;
      }
      for (const TJobFile& output : spec.outputs) {
        TOutputOptions record;
        record.FileName = output.file;
        record.Options = output.options;
        record.Presets = Preset(output);
        record.Join = output.join;
        FCaptions.PrepareOutput(record);
        if (FEncoder.SetOutput(task, output.file, &record) < 0)
          return Fail(job, before, FEncoder.LastErrMsg());
      }
      FView.SetTaskName(task, std::filesystem::path(spec.outputs.front().file).filename());
      FVerifier.Expect(FEncoder, task);
      FState.TaskBuilt(job, task);
      std::vector<std::string> outputs;
      for (const TJobFile& output : spec.outputs) outputs.push_back(output.file);
      FDiskPause.Expect(task, outputs);
      return true;
    } catch (const std::exception& e) {
      return Fail(job, before, e.what());
    }
  }

  static std::string Preset(const TJobFile& file) {
    return file.presetFile.empty() ? "" : ReadPresetFile(file.presetFile);
  }

  bool Fail(int job, int before, const std::string& message) {
    if (FEncoder.TasksCount() > before) FEncoder.RemoveTask(before);
    FView.JobError(job, message);
    FState.BuildFailed(job, message);
    return false;
  }

  void Connect() {
    FCaptions.Connect(FEncoder);
    FEncoder.SetOnProgress([this](TObject*, TProgressInfo* info) {
      FCaptions.Progress(FEncoder, *info);
      FState.TaskRunning(info->TaskIndex);
      FDiskPause.TaskRunning(info->TaskIndex);
      FView.Progress(*info);
      CheckInterrupt();  // in main-thread mode this and the pumps of waits stop the run
      if (FSettings.threads == 0)
        FDiskPause.HoldWhileLow(FEncoder, [this] { return CheckInterrupt(), FStopping; });
    });
    FEncoder.SetOnTerminate([this](TObject*, const TTerminateInfo& reported) {
      const TTerminateInfo info = FDiskPause.TaskEnded(reported);
      if (info.TaskIndex < 0) {
        FTally.over = true;
        return;
      }
      const auto result = FVerifier.Verify(info);
      if (info.Exception || (result && result->Failed())) {
        ++FTally.failed;
        FState.TaskEnded(info.TaskIndex, app::TJournalState::Failed,
                         info.Exception ? info.ExceptionMsg : result->Reason);
      } else if (info.Finished) {
        ++FTally.finished;
        FState.TaskEnded(info.TaskIndex, app::TJournalState::Finished, "");
      } else {
        ++FTally.stopped;
        FState.TaskEnded(info.TaskIndex, app::TJournalState::Stopped, "");
      }
      FView.Terminate(info, result);
    });
  }

  void CheckStreams() {
    StopWhenUnwritable(FOut);
    StopWhenUnwritable(FErr);
  }

  void CheckInterrupt() {
    CheckStreams();
    if (FStopping || !StopRequested()) return;
    FStopping = true;
    FView.Notice("Stopping: finishing the outputs (press Ctrl-C again to abort)");
    FEncoder.Stop(false);
    FEncoder.Resume();  // a run held for disk space must be able to finish its outputs
  }

  TConvertSettings FSettings;
  std::shared_ptr<TCliDispatcher> FDispatcher = [] {
    auto dispatcher = std::make_shared<TCliDispatcher>();
    SetMainThreadDispatcher(dispatcher);
    return dispatcher;
  }();
  TProgressView FView;
  std::ostream& FOut;
  std::ostream& FErr;
  TCaptionBurn FCaptions{FSettings.captionsFile};  // before the encoder, whose hooks draw with it
  TRIVazazir FEncoder;
  TTally FTally;
  TResultVerifier FVerifier;
  TBatchState FState;
  TDiskPause FDiskPause;
  std::vector<TJob> FJobs;
  size_t FNextJob = 0;  // the first job not built yet
  int FJobErrors = 0;   // jobs that could not be built
  TCustomFFmpegOpt FTable;  // the option table the tasks read their strings with
  bool FStopping = false;
};

}  // namespace

int ConvertJobs(const std::vector<TJob>& jobs, const TConvertSettings& settings,
                std::ostream& out, std::ostream& err) {
  InstallStopSignals();
  TConverter converter(settings, out, err);
  const int code = converter.Run(jobs);
  GlobalLogger()->SetOnLog(nullptr);
  return code;
}

}  // namespace kino::cli
