// kinorama-cli --state FILE: the batch's journal. Jobs an earlier run with the same file
// finished are skipped; the others run again, their half-written outputs removed first. Every
// change of a job's state is written at once. Main thread only.
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "model/job_journal.h"
#include "cli/job_args.h"

namespace kino::cli {

// The journal record of a command-line job (preset files are recorded by their text).
app::TJournalJob JournalJob(const TJob& job);

class TBatchState {
 public:
  // An empty path keeps no state. Notices go to err.
  TBatchState(const std::string& path, std::ostream& err);
  // Before building: takes up the earlier run and journals this one.
  void Prepare(const std::vector<TJob>& jobs);
  bool ShouldRun(int job) const;
  void TaskBuilt(int job, int task) { FJobOfTask[task] = job; }
  void BuildFailed(int job, const std::string& message);
  void TaskRunning(int task);
  void TaskEnded(int task, app::TJournalState state, const std::string& message);

 private:
  void Set(int job, app::TJournalState state, const std::string& message);

  bool FEnabled;
  std::ostream& FErr;
  app::TJobJournal FJournal;
  std::map<int, int> FJobOfTask;
  std::set<int> FRunning;
};

}  // namespace kino::cli
