#include "cli/convert.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "cli/batch_state.h"
#include "cli/cli_dispatcher.h"
#include "cli/caption_burn.h"
#include "cli/disk_pause.h"
#include "cli/global_options.h"
#include "cli/output_check.h"
#include "cli/result_verify.h"
#include "media/encoder/custom_encoder.h"
#include "media/options/ffmpeg_opt.h"
#include "media/support/loader.h"
#include "media/support/logger.h"

namespace kino::cli {
namespace {

std::atomic<int> gInterrupts{0};

void OnInterrupt(int) {
  if (gInterrupts.fetch_add(1) >= 1) {
    const char text[] = "\nkinorama-cli: aborted\n";
    [[maybe_unused]] ssize_t n = write(STDERR_FILENO, text, sizeof text - 1);
    _exit(130);
  }
}

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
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
      : FSettings(settings), FView(settings.view, out, err), FErr(err),
        FVerifier(settings.verify), FState(settings.stateFile, err),
        FDiskPause(settings.minFree, FView) {}

  int Run(const std::vector<TJob>& jobs) {
    if (!SetUpLogger()) return 2;
    // Both would write the file at once, or one would replace the other's result.
    if (const std::string same = SameOutputs(jobs); !same.empty()) {
      FErr << "kinorama-cli: " << same << '\n';
      return 2;
    }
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
    FState.Prepare(jobs);
    int jobErrors = 0;
    TCustomFFmpegOpt table;  // the option table the tasks read their strings with
    table.BuildOptionTable();
    for (size_t j = 0; j < jobs.size(); ++j) {
      if (!FState.ShouldRun(static_cast<int>(j))) continue;
      TJob job = jobs[j];
      if (FSettings.overwrite) AllowReplacing(job);
      MoveGlobalOptionsToInputs(job, table.OptionDef());
      // The outputs are judged by the options as written (-y and -n move to the inputs).
      if (!Build(static_cast<int>(j), job, RefusedOutput(jobs[j], FSettings.overwrite)))
        ++jobErrors;
    }
    Connect();
    InstallInterruptHandler();
    FEncoder.Start(FSettings.threads);
    while (!FTally.over) {
      FDispatcher->WaitAndPump(100);
      CheckInterrupt();
      if (!FStopping) FDiskPause.Check(FEncoder);
    }
    const int tasks = FEncoder.TasksCount();
    const bool ok = jobErrors == 0 && FTally.finished == tasks;  // a failed result is no finish
    const int code = ok ? 0 : 1;
    FView.Final(tasks, FTally.finished, FTally.failed + jobErrors, FTally.stopped, code);
    return code;
  }

 private:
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
      for (const TJobFile& output : spec.outputs) FDiskPause.Watch(output.file);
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
      FView.Progress(*info);
      CheckInterrupt();  // in main-thread mode the only place the run can be stopped from
      if (FSettings.threads == 0)
        FDiskPause.HoldWhileLow([this] { return CheckInterrupt(), FStopping; });
    });
    FEncoder.SetOnTerminate([this](TObject*, const TTerminateInfo& info) {
      if (info.TaskIndex < 0) {
        FTally.over = true;
        return;
      }
      const auto result = FVerifier.Verify(info);
      if (info.Exception || (result && !result->Ok)) {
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

  void CheckInterrupt() {
    if (FStopping || gInterrupts == 0) return;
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
  std::ostream& FErr;
  TCaptionBurn FCaptions{FSettings.captionsFile};  // before the encoder, whose hooks draw with it
  TRIVazazir FEncoder;
  TTally FTally;
  TResultVerifier FVerifier;
  TBatchState FState;
  TDiskPause FDiskPause;
  bool FStopping = false;
};

}  // namespace

int ConvertJobs(const std::vector<TJob>& jobs, const TConvertSettings& settings,
                std::ostream& out, std::ostream& err) {
  TConverter converter(settings, out, err);
  const int code = converter.Run(jobs);
  GlobalLogger()->SetOnLog(nullptr);
  return code;
}

}  // namespace kino::cli
