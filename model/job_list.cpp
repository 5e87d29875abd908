#include "model/job_list.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "media/support/file_gate.h"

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

}  // namespace

std::vector<std::string> TJobList::AddTaskFromOptions(TCustomEncoder& encoder, TInputOptions in,
                                                      TOutputOptions out, const TAddedFile& file) {
  // Two jobs writing one file: both at once, or the second replacing the first's result.
  for (const TOutFile& other : FOutFileList)
    if (FirstSameFiles({other.FileName, out.FileName}))
      return Framed("***Cannot do convert, error: The output \"" + out.FileName +
                    "\" is already the output of another job.");
  TJournalJob job;
  job.Inputs.push_back({in.FileName, in.Options, in.Presets, false});
  job.Outputs.push_back({out.FileName, out.Options, out.Presets, out.Join});
  job.OutputsExisted = std::filesystem::exists(out.FileName);  // before the task creates it
  const int task = encoder.AddTask(in.FileName, &in);
  if (task < 0) return Framed("***File open error: " + encoder.LastErrMsg());
  if (encoder.SetOutput(task, out.FileName, &out) < 0) {
    const std::string reason = encoder.LastErrMsg();
    encoder.RemoveTask(task);
    return Framed("***Cannot do convert, error: " + reason);
  }
  TJobRow row;
  row.Cells[colInput] = NameOnly(in.FileName);
  row.Cells[colTotalTime] = file.Duration > 0 ? std::to_string(file.Duration / 1000000) : "N/A";
  row.Cells[colFileSize] = std::to_string(file.FileSize);
  row.Cells[colOutput] = NameOnly(out.FileName);
  row.Expected = ExpectResults(encoder, task);
  row.Job = std::move(job);
  FRows.push_back(std::move(row));
  FFolderList.push_back(FolderWithSeparator(out.FileName));
  FOutFileList.push_back({out.FileName, false});
  return Framed("***File has been added to convert list.");
}

bool TJobList::Remove(TCustomEncoder& encoder, int row) {
  if (row < 0 || row >= Count()) return false;
  encoder.RemoveTask(row);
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

bool TJobList::ApplyProgress(const TProgressInfo& info, double now) {
  if (info.TaskIndex < 0 || info.TaskIndex >= Count()) return false;
  TJobRow& row = FRows[info.TaskIndex];
  row.Job.State = TJournalState::Running;
  row.Remaining.Update(info, now);
  row.Cells[colRemaining] = RemainingText(row.Remaining.Seconds());
  row.Cells[colProgress] =
      info.TotalDuration > 0 ? std::to_string(info.CurrentDuration * 100 / info.TotalDuration) + "%"
                             : "N/A";
  if (info.FPS > 0) row.Cells[colFPS] = std::to_string(info.FPS);
  row.Cells[colCurrentTime] = std::to_string(info.CurrentDuration / 1000000);
  row.Cells[colOutFileSize] = std::to_string(info.CurrentSize);
  return true;
}

bool TJobList::ApplyTerminate(const TTerminateInfo& info) {
  if (info.TaskIndex < 0 || info.TaskIndex >= Count()) return false;
  TJobRow& row = FRows[info.TaskIndex];
  if (info.Finished) row.Cells[colProgress] = "100%";
  if (!info.Exception) FOutFileList[info.TaskIndex].Ready = true;
  row.Cells[colRemaining].clear();
  row.Job.State = info.Exception  ? TJournalState::Failed
                  : info.Finished ? TJournalState::Finished
                                  : TJournalState::Stopped;
  row.Job.Message = info.ExceptionMsg;
  row.Cells[colResult] = info.Exception ? "Failed" : info.Finished ? "" : "Stopped";
  return true;
}

void TJobList::SetResult(int row, const TResultCheck& check) {
  if (row < 0 || row >= Count()) return;
  TJobRow& r = FRows[row];
  r.Cells[colResult] = check.Ok ? "OK" : "Failed: " + check.Reason;
  if (!check.Ok) {
    r.Job.State = TJournalState::Failed;
    r.Job.Message = check.Reason;
  }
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

TButtonStates ButtonStates(TRunState state) {
  switch (state) {
    case TRunState::Empty: return {true, false, false, false, false, false, false};
    case TRunState::Queued: return {true, true, true, true, false, false, false};
    case TRunState::RunningThreaded: return {false, false, false, false, true, true, false};
    case TRunState::Running: return {false, false, false, false, false, false, false};
    case TRunState::Paused: return {false, false, false, false, true, false, true};
    case TRunState::Ended: return {false, false, true, false, false, false, false};
  }
  return {};
}

}  // namespace kino::app
