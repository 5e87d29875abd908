// kinorama-cli --state FILE: the batch's journal. Jobs an earlier run with the same file
// finished are skipped; the others run again, first removing what they created and left
// half-written (and nothing else). A state file that cannot be used stops the run before it
// starts. Every change of a job's state is written at once. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cli/job_args.h"
#include "model/job_journal.h"

namespace kino::cli {

// The journal record of a command-line job: its files by their canonical absolute names,
// preset files by their text; extra is what else shapes every output of the run (JobExtra).
app::TJournalJob JournalJob(const TJob& job, const std::string& extra);
// What shapes the outputs beyond the jobs' own words: the content of the captions file drawn
// onto them (its digest).
std::string JobExtra(const std::string& captionsFile);

class TBatchState {
 public:
  // An empty path keeps no state. Notices go to err.
  TBatchState(const std::string& path, std::ostream& err);
  // False when a state file was asked for and cannot be used: nothing may run (exit 2).
  bool Usable() const { return !FEnabled || FJournal.IsOpen(); }
  // Before building: takes up the earlier run and journals this one. A --format job taken up
  // again gets back the output names it was given then.
  void Prepare(std::vector<TJob>& jobs, const std::string& extra);
  bool ShouldRun(int job) const;
  void TaskBuilt(int job, int task);
  void BuildFailed(int job, const std::string& message);
  // The task reports for the first time: its outputs have been created, and what is at their
  // names now is what it made.
  void TaskRunning(int task);
  // Between reports (the first comes half a second into a task): outputs that were not there
  // when the batch was prepared and are there now that their task converts are its own.
  // Tasks start in their order, so the look stops at the first that has not started.
  enum class TTaskPhase { Waiting, Converting, Over };
  void NoteNewOutputs(const std::function<TTaskPhase(int task)>& phase);
  void TaskEnded(int task, app::TJournalState state, const std::string& message);

 private:
  void RemoveHalfWritten(app::TJournalJob& entry);
  void Note(int task, std::vector<app::TMadeFile> made);
  void Set(int job, app::TJournalState state, const std::string& message);
  bool Report(bool written);

  bool FEnabled;
  std::ostream& FErr;
  app::TJobJournal FJournal;
  std::vector<size_t> FEntries;  // the journal entry of each job
  std::map<int, int> FJobOfTask;
  std::set<int> FUnnoted;  // built tasks whose outputs are not noted yet
  std::map<int, std::vector<app::TJournalFile>> FNewOutputs;  // by job: absent when prepared
};

}  // namespace kino::cli
