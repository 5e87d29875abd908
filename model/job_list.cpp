#include "model/job_list.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "media/support/file_gate.h"
#include "model/fit_plan.h"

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
  row.Fit = fit;
  row.Job.Inputs.push_back({in.FileName, in.Options, in.Presets, false});
  row.Job.Outputs.push_back({out.FileName, out.Options, out.Presets, out.Join});
  ReleaseEndedRun(encoder);
  if (std::vector<std::string> failure = BuildTask(encoder, row); !failure.empty()) return failure;
  row.Cells[colInput] = NameOnly(in.FileName);
  row.Cells[colTotalTime] = file.Duration > 0 ? DurationText(double(file.Duration / 1000000)) : "N/A";
  row.InputSize = file.FileSize;
  row.Cells[colOutput] = NameOnly(out.FileName);
  row.Expected = ExpectResults(encoder, row.Task);
  FRows.push_back(std::move(row));
  FFolderList.push_back(FolderWithSeparator(out.FileName));
  FOutFileList.push_back({out.FileName, false});
  return Framed("***File has been added to convert list.");
}

std::vector<std::string> TJobList::BuildTask(TCustomEncoder& encoder, TJobRow& row) {
  TInputOptions in = row.In;
  TOutputOptions out = row.Out;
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
    row.FitAgain = false;
    if (!row.Job.Made.empty()) {
      RemoveOwnOutputs(row.Job);
      row.Job.Made.clear();  // this run notes what it makes
    }
    if (row.Job.State != TJournalState::Queued) ClearRun(i);
    const std::vector<std::string> failure = BuildTask(encoder, row);
    if (failure.empty()) continue;
    log.insert(log.end(), failure.begin(), failure.end());
    row.Job.State = TJournalState::Failed;
    row.Job.Message = failure[1];
    row.Cells[colProgress] = "Failed";
    row.Cells[colResult] = failure[1];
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
  return true;
}

// A job converted again replaces what its last run made (and nothing else): those files are
// the program's, and the gate refuses to write over any file it finds.
void TJobList::RemoveOwnOutputs(const TJournalJob& job) {
  for (const TMadeFile& made : job.Made) RemoveOwnOutput(job, made.FileName);
}

bool TJobList::RemoveOwnOutput(const TJournalJob& job, const std::string& fileName) {
  for (const TMadeFile& made : job.Made) {
    if (made.FileName != fileName) continue;
    const auto now = RegularFileIdentity(made.FileName);
    std::error_code error;
    if (now && IsSameFile(made.Identity, *now) && std::filesystem::remove(made.FileName, error))
      return true;
  }
  return false;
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
  // Its first report: the outputs are open, and what is at their names now is the task's.
  if (row.Job.Made.empty()) row.Job.Made = MadeFiles(row.Job.Outputs);
  row.Job.State = TJournalState::Running;
  row.Remaining.Update(info, now);
  row.Cells[colRemaining] = RemainingText(row.Remaining.Seconds());
  row.Cells[colProgress] =
      info.TotalDuration > 0 ? std::to_string(info.CurrentDuration * 100 / info.TotalDuration) + "%"
                             : "N/A";
  if (info.FPS > 0) row.Cells[colFPS] = std::to_string(info.FPS);
  row.Cells[colCurrentTime] = DurationText(double(info.CurrentDuration / 1000000));
  row.OutputSize = info.CurrentSize;
  return index;
}

std::optional<int> TJobList::ApplyTerminate(const TTerminateInfo& info) {
  const int index = RowOfTask(info.TaskIndex);
  if (index < 0) return std::nullopt;
  TJobRow& row = FRows[index];
  if (info.Finished && !info.Exception) row.Cells[colProgress] = "100%";
  if (info.Exception) row.Cells[colProgress] = "Failed";
  if (!info.Exception) FOutFileList[index].Ready = true;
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
  return index;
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
  if (r.Fit.Target <= 0 || r.Job.State != TJournalState::Finished) return TFitCheck::Fits;
  const std::string& file = FOutFileList[row].FileName;
  const std::optional<TFileIdentity> output = RegularFileIdentity(file);
  if (!output) {
    Fail(row, "The output is not a regular file to measure");
    return TFitCheck::Failed;
  }
  // Only the video rate is corrected: without one there is nothing to try again with.
  const bool lastTry = r.FitCorrected || r.Fit.Budget.VideoBitRate <= 0;
  const TFitVerdict verdict = JudgeFit(output->Size, r.Fit.Target, lastTry ? 2 : 1);
  if (verdict.Kind == TFitVerdictKind::Fits) {
    r.FitText = verdict.Text;
    r.Cells[colResult] = verdict.Text;
    return TFitCheck::Fits;
  }
  const bool removed = RemoveOwnOutput(r.Job, file);
  if (removed) FOutFileList[row].Ready = false;
  if (removed && verdict.Kind == TFitVerdictKind::TryAgain) {
    FitAgain(row, output->Size, verdict.Text);
    return TFitCheck::Again;
  }
  const std::string excess = JudgeFit(output->Size, r.Fit.Target, 2).Text;
  Fail(row, excess + (removed ? "; it was removed"
                              : "; it was not removed: the file there is not the one this job made"));
  return TFitCheck::Failed;
}

void TJobList::FitAgain(int row, std::int64_t actualBytes, const std::string& sizeText) {
  TJobRow& r = FRows[row];
  const std::int64_t rate = CorrectedVideoRate(r.Fit.Budget, r.Fit.Source, actualBytes);
  // The last rate words of an option string are the ones that count.
  r.Out.Options += FitOptions(TFitEncoder{}, rate, 0, TFitPass::Single, "");
  r.Job.Outputs.front().Options = r.Out.Options;
  r.Job.Made.clear();  // removed above
  ClearRun(row);
  r.Task = -1;  // its task ran: the next run builds one with the corrected rate
  r.FitCorrected = true;
  r.FitAgain = true;
  r.Cells[colResult] = sizeText + ", over the target: converting again at a lower rate";
}

void TJobList::Fail(int row, const std::string& reason) {
  TJobRow& r = FRows[row];
  r.Cells[colProgress] = "Failed";
  r.Cells[colResult] = reason;
  r.Job.State = TJournalState::Failed;
  r.Job.Message = reason;
}

double TJobList::RunRemaining() const {
  double left = 0, speed = 0;
  bool known = false;
  for (const TJobRow& row : FRows) {
    if (row.Remaining.Seconds() >= 0) {
      left += row.Remaining.Seconds();
      known = true;
    }
    speed = std::max(speed, row.Remaining.Speed());
  }
  // Rows that have not begun, at the best speed seen.
  for (size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].Job.State == TJournalState::Queued && speed > 0 && !FRows[i].Expected.empty() &&
        FRows[i].Expected.front().Duration > 0)
      left += FRows[i].Expected.front().Duration / 1e6 / speed;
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
