/*
 * Keeps three parallel records per job in step with the encoder's task list: a display row, the
 * output folder and the output file with its ready flag. Because they stay aligned, a row's index
 * is also its task index. AddTaskFromOptions creates the task and sets its output before it
 * appends to the three vectors. Remove and Clear drop the tasks and the entries together. Progress
 * and end reports address rows by task index and are ignored when out of range, and ButtonStates
 * maps a run state to the run buttons' enabled flags.
 */
#include "app/model/job_list.h"

#include <filesystem>

namespace kino::app {
namespace {

// The message as the log shows it, with a blank line before and after.
std::vector<std::string> Framed(const std::string& line) { return {"", line, ""}; }

std::string NameOnly(const std::string& fileName) {
  return std::filesystem::path(fileName).filename().string();
}

// Keeps a trailing '/' so a file name can be appended directly: "/out/a.mp4" gives "/out/".
std::string FolderWithSeparator(const std::string& fileName) {
  std::string folder = std::filesystem::path(fileName).parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::vector<std::string> TJobList::AddTaskFromOptions(TCustomEncoder& encoder, TInputOptions in,
                                                      TOutputOptions out, const TAddedFile& file) {
  const int task = encoder.AddTask(in.FileName, &in);
  // A negative task index means the encoder refused the input, and nothing is appended.
  if (task < 0) return Framed("***File open error: " + encoder.LastErrMsg());
  // When the output cannot be set, the half-made task is removed so the encoder's tasks and the
  // rows stay aligned by index.
  if (encoder.SetOutput(task, out.FileName, &out) < 0) {
    const std::string reason = encoder.LastErrMsg();
    encoder.RemoveTask(task);
    return Framed("***Cannot do convert, error: " + reason);
  }
  TJobRow row;
  row.Cells[colInput] = NameOnly(in.FileName);
  // Whole seconds from microseconds, so 125400000 gives "125"; zero or less shows "N/A".
  row.Cells[colTotalTime] = file.Duration > 0 ? std::to_string(file.Duration / 1000000) : "N/A";
  row.Cells[colFileSize] = std::to_string(file.FileSize);
  row.Cells[colOutput] = NameOnly(out.FileName);
  FRows.push_back(row);
  FFolderList.push_back(FolderWithSeparator(out.FileName));
  FOutFileList.push_back({out.FileName, false});
  return Framed("***File has been added to convert list.");
}

// An out-of-range row is refused before anything changes; otherwise the task with the same index
// and the row's three entries go together.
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

// Percent uses integer division, so 30 s done of 120 s gives "25%". An unknown total shows "N/A",
// and the FPS cell keeps its last value when a report has none.
bool TJobList::ApplyProgress(const TProgressInfo& info) {
  if (info.TaskIndex < 0 || info.TaskIndex >= Count()) return false;
  TJobRow& row = FRows[info.TaskIndex];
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
  // Only a finished task is marked 100%, but an output becomes ready whenever the task ended
  // without an exception, finished or not.
  if (info.Finished) FRows[info.TaskIndex].Cells[colProgress] = "100%";
  if (!info.Exception) FOutFileList[info.TaskIndex].Ready = true;
  return true;
}

// Uses the selected row, or the last one added when none is selected; it is empty when there are
// no rows or that output is not ready.
std::optional<int> TJobList::PlayTarget(int selected) const {
  int row = -1;
  if (selected >= 0 && selected < static_cast<int>(FFolderList.size()))
    row = selected;
  else
    row = static_cast<int>(FOutFileList.size()) - 1;
  if (row < 0 || !FOutFileList[row].Ready) return std::nullopt;
  return row;
}

// Chooses the row the same way as PlayTarget, but a folder is offered whether or not its output is
// ready.
std::optional<std::string> TJobList::FolderTarget(int selected) const {
  if (selected >= 0 && selected < static_cast<int>(FFolderList.size()))
    return FFolderList[selected];
  if (FFolderList.empty()) return std::nullopt;
  return FFolderList.back();
}

// The flags follow TButtonStates' own member order; a plain (non-threaded) run disables every
// button, and an unlisted state gives the struct's defaults.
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
