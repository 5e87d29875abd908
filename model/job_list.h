// The main window's job list: its rows, the output folders and output names with their ready
// flags, kept in step with the encoder's tasks (row i is task i), and the button cycle.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/fit_plan.h"
#include "model/job_journal.h"
#include "model/pass_log_folder.h"
#include "model/remaining_time.h"
#include "model/result_check.h"
#include "model/size_budget.h"
#include "media/encoder/custom_encoder.h"

namespace kino::app {

// The columns: what a job is, how far it got, the time left and its result.
enum TJobColumn { colInput, colTotalTime, colFileSize, colOutput, colProgress, colFPS,
                  colCurrentTime, colOutFileSize, colRemaining, colResult, kJobColumns };

// Where a fitted job is: which try (the second runs at a corrected rate and is the last), at
// which rates, and which encode of it the row's task runs.
struct TFitTry {
  int Attempt = 1;
  std::int64_t VideoRate = 0;  // bits per second; 0: no video
  std::int64_t AudioRate = 0;  // 0: as the options say
  TFitPass Pass = TFitPass::Single;
  bool TwoEncodes = false;  // this try began with a first pass
  // The first pass's statistics, while the job may still need them.
  std::shared_ptr<TPassLogFolder> Logs;
};

// A finished output against its target: within, converted again at a corrected rate, or failed.
enum class TFitCheck { Fits, Again, Failed };

struct TJobRow {
  // Times as h:mm:ss; the two sizes are left to the view (InputSize, OutputSize).
  std::string Cells[kJobColumns];
  std::int64_t InputSize = 0;    // bytes
  std::int64_t OutputSize = -1;  // bytes written so far; -1 before the first report
  std::vector<TResultExpectation> Expected;  // what the task's outputs should hold
  TRemainingTime Remaining;
  TJournalJob Job;  // the records and state the journal keeps
  // The records as given, hook flags included, to build the task again for another run.
  TInputOptions In;
  TOutputOptions Out;
  int Task = -1;  // the encoder's task converting this job; -1 when it has none
  TFitEncoder FitEncoder;        // of its output's video
  TFitTry Try;                   // with a target (Job.Fit)
  std::string FitText;           // its size against the target ("7.6 MB of 8.0 MB") once it fits
  // Waits for its next encode: the second pass, or the try at a corrected rate.
  bool FitAgain = false;
  bool Failed() const { return Job.State == TJournalState::Failed; }
};

struct TOutFile {
  std::string FileName;
  bool Ready = false;
};

// What the window shows of an added file (from the decoder, which still holds it).
struct TAddedFile {
  std::int64_t Duration = -1;  // microseconds, TFileStreamInfo
  std::int64_t FileSize = 0;
};

class TJobList {
 public:
  // AddTaskFromOptions: the task, then its output; on failure nothing is left behind and the
  // log lines to append are returned ("***File open error: …" / "***Cannot do convert, error: …"
  // framed by empty lines); on success the row is added and "***File has been added to convert
  // list." framed by empty lines is returned.
  // A target size has the output measured against it when it finishes.
  std::vector<std::string> AddTaskFromOptions(TCustomEncoder& encoder, TInputOptions in,
                                              TOutputOptions out, const TAddedFile& file,
                                              const TFitGoal& fit = {});
  // Removes row, task and list entries; false when the row is out of range.
  bool Remove(TCustomEncoder& encoder, int row);
  void Clear(TCustomEncoder& encoder);

  // Before a run: the tasks of jobs that ended leave the encoder (a task runs once), and the
  // jobs that did not finish (failed, stopped, or put back) get a task again. Returns the log
  // lines of jobs whose task could not be built again (they stay failed).
  // fitAgainOnly: only the jobs waiting to be converted again into their target.
  std::vector<std::string> PrepareRun(TCustomEncoder& encoder, bool fitAgainOnly = false);
  // Some job waits for its second pass or to be converted again into its target.
  bool HasFitAgain() const;
  // The row's first pass has just ended: its next encode writes the output.
  bool WaitsForSecondEncode(int row) const;
  // Puts an ended job back to wait for the next Start, a target fitted afresh from its planned
  // rates; false when it has not ended.
  bool PutBack(TCustomEncoder& encoder, int row);
  // Some job waits to be converted (by the next Start).
  bool HasWork() const;
  // The row converted by the encoder's task; -1 for none.
  int RowOfTask(int task) const;

  // Progress cells of the record's task's row (now: a steady clock in seconds, for the time
  // left); the row, or nothing when no row has that task.
  std::optional<int> ApplyProgress(const TProgressInfo& info, double now = SteadySeconds());
  // A task's end: "100%" when finished, "Failed" and the reason on an error, ready flag unless it
  // ended on an error. A first pass that finished is no result: the job waits for its second.
  std::optional<int> ApplyTerminate(const TTerminateInfo& info);
  // The run paused or resumed: converting rows say "Paused" and their time left leaves the
  // pause out.
  void SetPaused(bool paused, double now = SteadySeconds());
  // The row's outputs read back after it finished: the "Result" cell, and a failed job in the
  // journal when they do not hold what was asked.
  void SetResult(int row, const TResultCheck& check);
  // A finished job with a target size: its output measured against it. Within: the "Result"
  // cell shows the size against the target. Larger: the output is removed (when it is the file
  // the job made; an output larger than its target is never left as a result) and, the first
  // time, the job waits to be converted again with its video rate corrected by the excess;
  // else it fails saying by how much. Fits for jobs without a target. The rate corrected is the
  // video's, or the audio's for an output without video.
  TFitCheck CheckFit(int row);
  // Seconds the run still needs: the rows converting now, and the rows still waiting at the
  // speed measured so far; negative while unknown.
  double RunRemaining() const;
  // The rows as the journal keeps them.
  std::vector<TJournalJob> JournalJobs() const;
  static double SteadySeconds();

  // The row Play Output acts on (selected when in range, else the last), when its output is
  // ready.
  std::optional<int> PlayTarget(int selected) const;
  // The folder Open Folder acts on.
  std::optional<std::string> FolderTarget(int selected) const;

  int Count() const { return static_cast<int>(FRows.size()); }
  const TJobRow& Row(int i) const { return FRows.at(i); }
  const std::vector<std::string>& FolderList() const { return FFolderList; }
  const std::vector<TOutFile>& OutFileList() const { return FOutFileList; }

 private:
  std::vector<TJobRow> FRows;
  std::vector<std::string> FFolderList;
  std::vector<TOutFile> FOutFileList;
  double FSpeedSeen = 0;  // the best media seconds per second of this list's runs

  void DropTask(TCustomEncoder& encoder, int row);
  void ReleaseEndedRun(TCustomEncoder& encoder);
  // The row waits again, with the cells of its last run cleared.
  void ClearRun(int row);
  static void RemoveOwnOutputs(const TJournalJob& job);
  // The job's output at fileName when it is still the file the job made; false when it is not.
  static bool RemoveOwnOutput(const TJournalJob& job, const std::string& fileName);
  static bool RemoveIfStillMade(const TMadeFile& made);
  // The job failed for this reason (its row says so).
  void Fail(int row, const std::string& reason);
  // The row waits again, its rate corrected for an output of actualBytes.
  void FitAgain(int row, std::int64_t actualBytes, const std::string& sizeText);
  // The row's first pass finished: it waits for the encode that writes its output.
  void FirstPassEnded(int index);
  // The first try at the planned rates.
  static void StartFit(TJobRow& row);
  // A fitted job ended (fits, failed or stopped): its pass statistics go, no encode follows.
  static void EndFit(TJobRow& row);
  // The options of the encode the row's try is at.
  static TOutputOptions FitEncode(TJobRow& row);
  // Builds the row's task from its records; the error log lines, none on success.
  std::vector<std::string> BuildTask(TCustomEncoder& encoder, TJobRow& row);
};

// The button cycle of the main window. The queue stays open while no task runs: jobs can be added
// and removed after a run, and Start converts the ones that did not finish. Idle: rows but none
// left to convert. Running: without thread mode (no pause: the window's thread converts).
enum class TRunState { Empty, Queued, Idle, RunningThreaded, Running, Paused };
// The state of a list that is not running.
TRunState StoppedState(const TJobList& jobs);
struct TButtonStates {
  bool Add, Remove, Clear, Start, Stop, Pause, Resume;
};
TButtonStates ButtonStates(TRunState state);

}  // namespace kino::app
