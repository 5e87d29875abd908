#include "model/job_list.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "media/options/option_parser.h"
#include "media/support/file_gate.h"
#include "model/output_encoder.h"

namespace kino::app {
namespace {

std::vector<std::string> Framed(const std::string& line) { return {"", line, ""}; }

std::string NameOnly(const std::string& fileName) {
  return std::filesystem::path(fileName).filename().string();
}

std::string FolderWithSeparator(const std::string& fileName) {
  std::string folder = std::filesystem::path(fileName).parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Where a first pass writes: its statistics are what it is for.

// "Pass 1 of 2: " while a job's try takes two encodes.
std::string PassLabel(const TFitTry& fit) {
  if (!fit.TwoEncodes) return "";
  return fit.Pass == TFitPass::First ? "Pass 1 of 2: " : "Pass 2 of 2: ";
}

// The options as given, without the capped one-pass words of the planned rate that the
// options dialog appends: each encode of a try adds its own.
std::string WithoutPlannedCap(const std::string& options, const TFitGoal& fit) {
  const std::string cap =
      FitOptions(TFitEncoder{}, fit.Budget.VideoBitRate, 0, TFitPass::Single, "");
  if (cap.empty() || options.size() < cap.size() ||
      options.compare(options.size() - cap.size(), cap.size(), cap) != 0)
    return options;
  return options.substr(0, options.size() - cap.size());
}

// Two passes when the encoder takes them and there is a video rate to spread.
void PlanPasses(TFitTry& fit, const TFitEncoder& encoder) {
  fit.TwoEncodes = encoder.TwoPass && fit.VideoRate > 0;
  fit.Pass = fit.TwoEncodes ? TFitPass::First : TFitPass::Single;
}

std::string ResultCell(const TResultCheck& check) {
  switch (check.State) {
    case TResultState::Ok: return "OK";
    case TResultState::Unchecked: return "Not checked";
    case TResultState::Failed: break;
  }
  return check.Reason;
}

}  // namespace

std::vector<std::string> TJobList::AddTaskFromOptions(TCustomEncoder& encoder, TInputOptions in,
                                                      TOutputOptions out, const TAddedFile& file,
                                                      const TFitGoal& fit) {
  // Two jobs writing one file: both at once, or the second replacing the first's result.
  for (const TOutFile& other : FOutFileList)
    if (FirstSameFiles({other.FileName, out.FileName}))
      return Framed("***Cannot do convert, error: The output \"" + out.FileName +
                    "\" is already the output of another job.");
  TJobRow row;
  row.In = in;
  row.Out = out;
  row.Job.Fit = fit;
  row.Job.Inputs.push_back({in.FileName, in.Options, in.Presets, false});
  row.Job.Outputs.push_back({out.FileName, out.Options, out.Presets, out.Join});
  if (fit.Target > 0)
    row.FitEncoder =
        FitEncoderOf(OutputVideoEncoder(split_option_string(out.Options), out.FileName));
  StartFit(row);
  // The task that shows what the output will hold is the one writing it, not a first pass.
  const TFitPass firstEncode = row.Try.Pass;
  row.Try.Pass = TFitPass::Single;
  ReleaseEndedRun(encoder);
  if (std::vector<std::string> failure = BuildTask(encoder, row); !failure.empty()) return failure;
  row.Cells[colInput] = NameOnly(in.FileName);
  row.Cells[colTotalTime] = file.Duration > 0 ? DurationText(double(file.Duration / 1000000)) : "N/A";
  row.InputSize = file.FileSize;
  row.Cells[colOutput] = NameOnly(out.FileName);
  row.Expected = ExpectResults(encoder, row.Task);
  if (firstEncode == TFitPass::First) {
    // Built again as the first pass by the next run (the task is the last one: no other moves).
    encoder.RemoveTask(row.Task);
    row.Task = -1;
    row.Try.Pass = firstEncode;
  }
  FRows.push_back(std::move(row));
  FFolderList.push_back(FolderWithSeparator(out.FileName));
  FOutFileList.push_back({out.FileName, false});
  return Framed("***File has been added to convert list.");
}

TOutputOptions TJobList::FitEncode(TJobRow& row) {
  TOutputOptions out = row.Out;
  if (row.Job.Fit.Target <= 0) return out;
  TFitTry& fit = row.Try;
  if (fit.Pass == TFitPass::First && !fit.Logs) {
    fit.Logs = std::make_shared<TPassLogFolder>();
    if (fit.Logs->Path().empty()) {  // no place for statistics: one capped pass
      fit.Logs.reset();
      fit.TwoEncodes = false;
      fit.Pass = TFitPass::Single;
    }
  }
  out.Options = WithoutPlannedCap(row.Out.Options, row.Job.Fit) +
                FitOptions(row.FitEncoder, fit.VideoRate, fit.AudioRate, fit.Pass,
                           fit.Logs ? fit.Logs->LogPrefix() : "");
  if (fit.Pass == TFitPass::First) out.FileName = kFirstPassOutput;
  return out;
}

void TJobList::StartFit(TJobRow& row) {
  row.Try = {};
  if (row.Job.Fit.Target <= 0) return;
  row.Try.VideoRate = row.Job.Fit.Budget.VideoBitRate;
  PlanPasses(row.Try, row.FitEncoder);
}

void TJobList::EndFit(TJobRow& row) {
  row.Try.Logs.reset();
  row.FitAgain = false;  // nothing follows an end
}

bool TJobList::WaitsForSecondEncode(int row) const {
  if (row < 0 || row >= Count()) return false;
  const TJobRow& r = FRows[row];
  return r.FitAgain && r.Try.TwoEncodes && r.Try.Pass != TFitPass::First &&
         r.Job.State == TJournalState::Queued;
}

std::vector<std::string> TJobList::BuildTask(TCustomEncoder& encoder, TJobRow& row) {
  TInputOptions in = row.In;
  TOutputOptions out = FitEncode(row);
  const int task = encoder.AddTask(in.FileName, &in);
  if (task < 0) return Framed("***File open error: " + encoder.LastErrMsg());
  if (encoder.SetOutput(task, out.FileName, &out) < 0) {
    const std::string reason = encoder.LastErrMsg();
    encoder.RemoveTask(task);
    return Framed("***Cannot do convert, error: " + reason);
  }
  row.Task = task;
  return {};
}

void TJobList::DropTask(TCustomEncoder& encoder, int row) {
  ReleaseEndedRun(encoder);
  const int task = FRows[row].Task;
  if (task < 0) return;
  encoder.RemoveTask(task);
  FRows[row].Task = -1;
  for (TJobRow& other : FRows)
    if (other.Task > task) --other.Task;
}

bool TJobList::Remove(TCustomEncoder& encoder, int row) {
  if (row < 0 || row >= Count()) return false;
  DropTask(encoder, row);
  FRows.erase(FRows.begin() + row);
  FFolderList.erase(FFolderList.begin() + row);
  FOutFileList.erase(FOutFileList.begin() + row);
  return true;
}

void TJobList::Clear(TCustomEncoder& encoder) {
  encoder.ClearTasks();
  FRows.clear();
  FFolderList.clear();
  FOutFileList.clear();
}

bool TJobList::HasFitAgain() const {
  return std::any_of(FRows.begin(), FRows.end(), [](const TJobRow& row) { return row.FitAgain; });
}

std::vector<std::string> TJobList::PrepareRun(TCustomEncoder& encoder, bool fitAgainOnly) {
  ReleaseEndedRun(encoder);
  const bool rebuild = std::any_of(FRows.begin(), FRows.end(), [](const TJobRow& row) {
    return row.Job.State != TJournalState::Finished &&
           (row.Task < 0 || row.Job.State != TJournalState::Queued);
  });
  if (!rebuild) return {};
  // Built again in the list's order, so the jobs run in the order the user sees.
  encoder.ClearTasks();
  for (TJobRow& row : FRows) row.Task = -1;
  std::vector<std::string> log;
  for (int i = 0; i < Count(); ++i) {
    TJobRow& row = FRows[i];
    if (row.Job.State == TJournalState::Finished || (fitAgainOnly && !row.FitAgain)) continue;
    const bool nextEncode = row.FitAgain;
    row.FitAgain = false;
    if (!row.Job.Made.empty()) {
      RemoveOwnOutputs(row.Job);
      row.Job.Made.clear();  // this run notes what it makes
    }
    if (row.Job.State != TJournalState::Queued) {
      ClearRun(i);
      if (!nextEncode) StartFit(row);  // failed or stopped: its target is fitted afresh
    }
    const std::vector<std::string> failure = BuildTask(encoder, row);
    if (failure.empty()) continue;
    log.insert(log.end(), failure.begin(), failure.end());
    Fail(i, failure[1]);
  }
  return log;
}

void TJobList::ReleaseEndedRun(TCustomEncoder& encoder) {
  // An ended run keeps the encoder working (its tasks ran once) until its tasks are cleared.
  if (!encoder.Working() || !encoder.Terminated()) return;
  encoder.ClearTasks();
  for (TJobRow& row : FRows) row.Task = -1;
}

bool TJobList::PutBack(TCustomEncoder& encoder, int row) {
  if (row < 0 || row >= Count()) return false;
  const TJournalState state = FRows[row].Job.State;
  if (state == TJournalState::Queued || state == TJournalState::Running) return false;
  DropTask(encoder, row);
  ClearRun(row);
  FRows[row].FitAgain = false;
  StartFit(FRows[row]);
  return true;
}

// A job converted again replaces what its last run made (and nothing else): those files are
// the program's, and the gate refuses to write over any file it finds.
void TJobList::RemoveOwnOutputs(const TJournalJob& job) {
  for (const TMadeFile& made : job.Made) RemoveIfStillMade(made);
}

bool TJobList::RemoveOwnOutput(const TJournalJob& job, const std::string& fileName) {
  return std::any_of(job.Made.begin(), job.Made.end(), [&](const TMadeFile& made) {
    return made.FileName == fileName && RemoveIfStillMade(made);
  });
}

// Only while the file there is still the one the job made.
bool TJobList::RemoveIfStillMade(const TMadeFile& made) {
  const auto now = RegularFileIdentity(made.FileName);
  std::error_code error;
  return now && IsSameFile(made.Identity, *now) && std::filesystem::remove(made.FileName, error);
}

void TJobList::ClearRun(int row) {
  TJobRow& r = FRows[row];
  r.Job.State = TJournalState::Queued;
  r.Job.Message.clear();
  for (int c = colProgress; c < kJobColumns; ++c)
    if (c != colOutput) r.Cells[c].clear();
  r.OutputSize = -1;
  r.FitText.clear();
  r.Remaining = TRemainingTime{};
  FOutFileList[row].Ready = false;
}

bool TJobList::HasWork() const {
  return std::any_of(FRows.begin(), FRows.end(), [](const TJobRow& row) {
    return row.Job.State != TJournalState::Finished;
  });
}

int TJobList::RowOfTask(int task) const {
  if (task < 0) return -1;
  for (int i = 0; i < Count(); ++i)
    if (FRows[i].Task == task) return i;
  return -1;
}

std::optional<int> TJobList::ApplyProgress(const TProgressInfo& info, double now) {
  const int index = RowOfTask(info.TaskIndex);
  if (index < 0) return std::nullopt;
  TJobRow& row = FRows[index];
  const bool firstPass = row.Try.Pass == TFitPass::First;
  // Its first report: the outputs are open, and what is at their names now is the task's. A
  // first pass writes none of them.
  if (row.Job.Made.empty() && !firstPass) row.Job.Made = MadeFiles(row.Job.Outputs);
  row.Job.State = TJournalState::Running;
  row.Remaining.Update(info, now);
  FSpeedSeen = std::max(FSpeedSeen, row.Remaining.Speed());
  row.Cells[colRemaining] = RemainingText(row.Remaining.Seconds());
  const std::string done =
      info.TotalDuration > 0 ? std::to_string(info.CurrentDuration * 100 / info.TotalDuration) + "%"
                             : "N/A";
  row.Cells[colProgress] = PassLabel(row.Try) + done;
  if (info.FPS > 0) row.Cells[colFPS] = std::to_string(info.FPS);
  row.Cells[colCurrentTime] = DurationText(double(info.CurrentDuration / 1000000));
  if (!firstPass) row.OutputSize = info.CurrentSize;
  return index;
}

std::optional<int> TJobList::ApplyTerminate(const TTerminateInfo& info) {
  const int index = RowOfTask(info.TaskIndex);
  if (index < 0) return std::nullopt;
  TJobRow& row = FRows[index];
  const bool firstPass = row.Try.Pass == TFitPass::First;
  if (firstPass && info.Finished && !info.Exception) {
    FirstPassEnded(index);
    return index;
  }
  if (info.Finished && !info.Exception) row.Cells[colProgress] = PassLabel(row.Try) + "100%";
  if (info.Exception) row.Cells[colProgress] = "Failed";
  if (!info.Exception && !firstPass) FOutFileList[index].Ready = true;
  // A finished task wrote its outputs (the gate let it create or replace them): they are its own,
  // even when it ended before its first progress report.
  if (info.Finished && !info.Exception && row.Job.Made.empty())
    row.Job.Made = MadeFiles(row.Job.Outputs);
  row.Cells[colRemaining].clear();
  row.Job.State = info.Exception  ? TJournalState::Failed
                  : info.Finished ? TJournalState::Finished
                                  : TJournalState::Stopped;
  row.Job.Message = info.ExceptionMsg;
  row.Cells[colResult] = info.Exception ? info.ExceptionMsg : info.Finished ? "" : "Stopped";
  if (row.Job.State != TJournalState::Finished) EndFit(row);
  return index;
}

void TJobList::FirstPassEnded(int index) {
  TJobRow& row = FRows[index];
  TFitTry& fit = row.Try;
  const bool second =
      fit.Logs && SecondPassPossible(fit.Logs->Path(), fit.VideoRate, row.Job.Fit.Source.Length);
  fit.Pass = second ? TFitPass::Second : TFitPass::Single;
  row.Cells[colProgress] = "Pass 1 of 2: 100%";
  row.Cells[colRemaining].clear();
  row.Remaining = TRemainingTime{};
  row.Job.State = TJournalState::Queued;
  row.Job.Message.clear();
  row.FitAgain = true;
}

void TJobList::SetPaused(bool paused, double now) {
  for (TJobRow& row : FRows) {
    if (row.Job.State != TJournalState::Running) continue;
    if (paused) {
      row.Remaining.Paused(now);
      row.Cells[colResult] = "Paused";
    } else {
      row.Remaining.Resumed(now);
      row.Cells[colResult].clear();
    }
  }
}

void TJobList::SetResult(int row, const TResultCheck& check) {
  if (row < 0 || row >= Count()) return;
  TJobRow& r = FRows[row];
  if (check.Failed()) return Fail(row, check.Reason);
  // Fitting its target is what this job was asked for: the size says more than "OK".
  const bool sized = check.State == TResultState::Ok && !r.FitText.empty();
  r.Cells[colResult] = sized ? r.FitText : ResultCell(check);
}

TFitCheck TJobList::CheckFit(int row) {
  if (row < 0 || row >= Count()) return TFitCheck::Fits;
  TJobRow& r = FRows[row];
  if (r.Job.Fit.Target <= 0 || r.Job.State != TJournalState::Finished) return TFitCheck::Fits;
  const std::string& file = FOutFileList[row].FileName;
  const std::optional<TFileIdentity> output = RegularFileIdentity(file);
  if (!output) {
    Fail(row, "The output is not a regular file to measure");
    return TFitCheck::Failed;
  }
  // The video rate is corrected, or the audio's when there is no video; with neither there is
  // nothing to try again with.
  const TBudget& budget = r.Job.Fit.Budget;
  const bool lastTry =
      r.Try.Attempt >= 2 || (budget.VideoBitRate <= 0 && budget.AudioBitRate <= 0);
  const TFitVerdict verdict = JudgeFit(output->Size, r.Job.Fit.Target, lastTry ? 2 : 1);
  if (verdict.Kind == TFitVerdictKind::Fits) {
    r.FitText = verdict.Text;
    r.Cells[colResult] = verdict.Text;
    EndFit(r);
    return TFitCheck::Fits;
  }
  const bool removed = RemoveOwnOutput(r.Job, file);
  if (removed) FOutFileList[row].Ready = false;
  if (removed && verdict.Kind == TFitVerdictKind::TryAgain) {
    FitAgain(row, output->Size, verdict.Text);
    return TFitCheck::Again;
  }
  const std::string excess = JudgeFit(output->Size, r.Job.Fit.Target, 2).Text;
  Fail(row, excess + (removed ? "; it was removed"
                              : "; it was not removed: the file there is not the one this job made"));
  return TFitCheck::Failed;
}

void TJobList::FitAgain(int row, std::int64_t actualBytes, const std::string& sizeText) {
  TJobRow& r = FRows[row];
  TFitTry& fit = r.Try;
  fit.Attempt = 2;
  if (fit.VideoRate > 0)
    fit.VideoRate = CorrectedVideoRate(r.Job.Fit.Budget, r.Job.Fit.Source, actualBytes);
  else
    fit.AudioRate = CorrectedAudioRate(r.Job.Fit.Budget, actualBytes);
  PlanPasses(fit, r.FitEncoder);  // the first pass again: its statistics were for another rate
  r.Job.Made.clear();  // removed above
  ClearRun(row);
  r.Task = -1;  // its task ran: the next run builds one with the corrected rate
  r.FitAgain = true;
  r.Cells[colResult] = sizeText + ", over the target: converting again at a lower rate";
}

void TJobList::Fail(int row, const std::string& reason) {
  TJobRow& r = FRows[row];
  r.Cells[colProgress] = "Failed";
  r.Cells[colResult] = reason;
  r.Job.State = TJournalState::Failed;
  r.Job.Message = reason;
  EndFit(r);
}

double TJobList::RunRemaining() const {
  double left = 0, speed = FSpeedSeen;
  bool known = false;
  for (const TJobRow& row : FRows) {
    if (row.Remaining.Seconds() >= 0) {
      left += row.Remaining.Seconds();
      known = true;
    }
    speed = std::max(speed, row.Remaining.Speed());
  }
  // Encodes that have not begun, at the best speed seen: waiting rows, and the second pass of a
  // running first one (so the time left does not leap up when it begins).
  for (const TJobRow& row : FRows) {
    if (speed <= 0 || row.Expected.empty() || row.Expected.front().Duration <= 0) continue;
    const bool firstPass = row.Try.Pass == TFitPass::First;
    int encodes = 0;
    if (row.Job.State == TJournalState::Queued) encodes = firstPass ? 2 : 1;
    if (row.Job.State == TJournalState::Running && firstPass) encodes = 1;
    left += encodes * (row.Expected.front().Duration / 1e6 / speed);
    // Between two passes no encode runs: the time left is still known.
    if (row.FitAgain && encodes > 0) known = true;
  }
  return known ? left : -1;
}

std::vector<TJournalJob> TJobList::JournalJobs() const {
  std::vector<TJournalJob> jobs;
  for (const TJobRow& row : FRows) jobs.push_back(row.Job);
  return jobs;
}

double TJobList::SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<int> TJobList::PlayTarget(int selected) const {
  int row = -1;
  if (selected >= 0 && selected < static_cast<int>(FFolderList.size()))
    row = selected;
  else
    row = static_cast<int>(FOutFileList.size()) - 1;
  if (row < 0 || !FOutFileList[row].Ready) return std::nullopt;
  return row;
}

std::optional<std::string> TJobList::FolderTarget(int selected) const {
  if (selected >= 0 && selected < static_cast<int>(FFolderList.size()))
    return FFolderList[selected];
  if (FFolderList.empty()) return std::nullopt;
  return FFolderList.back();
}

TRunState StoppedState(const TJobList& jobs) {
  if (jobs.Count() == 0) return TRunState::Empty;
  return jobs.HasWork() ? TRunState::Queued : TRunState::Idle;
}

TButtonStates ButtonStates(TRunState state) {
  switch (state) {
    case TRunState::Empty: return {true, false, false, false, false, false, false};
    case TRunState::Queued: return {true, true, true, true, false, false, false};
    case TRunState::Idle: return {true, true, true, false, false, false, false};
    case TRunState::RunningThreaded: return {false, false, false, false, true, true, false};
    case TRunState::Running: return {false, false, false, false, true, false, false};
    case TRunState::Paused: return {false, false, false, false, true, false, true};
  }
  return {};
}

}  // namespace kino::app
