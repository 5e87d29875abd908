// The main window's job list: its rows, the output folders and output names with their ready
// flags, kept in step with the encoder's tasks (row i is task i), and the button cycle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/job_journal.h"
#include "model/remaining_time.h"
#include "model/result_check.h"
#include "media/encoder/custom_encoder.h"

namespace kino::app {

// The specified columns, then what this program adds: the time left and the checked result.
enum TJobColumn { colInput, colTotalTime, colFileSize, colOutput, colProgress, colFPS,
                  colCurrentTime, colOutFileSize, colRemaining, colResult, kJobColumns };

struct TJobRow {
  std::string Cells[kJobColumns];
  std::vector<TResultExpectation> Expected;  // what the task's outputs should hold
  TRemainingTime Remaining;
  TJournalJob Job;  // the records and state the journal keeps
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
  std::vector<std::string> AddTaskFromOptions(TCustomEncoder& encoder, TInputOptions in,
                                              TOutputOptions out, const TAddedFile& file);
  // Removes row, task and list entries; false when the row is out of range.
  bool Remove(TCustomEncoder& encoder, int row);
  void Clear(TCustomEncoder& encoder);

  // Progress cells of the record's row (now: a steady clock in seconds, for the time left);
  // false when the row does not exist.
  bool ApplyProgress(const TProgressInfo& info, double now = SteadySeconds());
  // A task's end: "100%" when finished, ready flag unless it ended on an error.
  bool ApplyTerminate(const TTerminateInfo& info);
  // The row's outputs read back after it finished: the "Result" cell, and a failed job in the
  // journal when they do not hold what was asked.
  void SetResult(int row, const TResultCheck& check);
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
};

// The button cycle of the main window.
enum class TRunState { Empty, Queued, RunningThreaded, Running, Paused, Ended };
struct TButtonStates {
  bool Add, Remove, Clear, Start, Stop, Pause, Resume;
};
TButtonStates ButtonStates(TRunState state);

}  // namespace kino::app
