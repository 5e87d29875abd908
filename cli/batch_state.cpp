/*
 * Keeps a journal of the batch in step with the run. Prepare turns each command-line job into a
 * record, pairs the records with the earlier run's entries through TakeUpJobs, and stores each
 * job's entry index in FEntries. Jobs finished before are announced and skipped through ShouldRun;
 * the others first lose what the journal lists as half-written. While the run goes on, TaskBuilt
 * maps tasks to jobs, TaskRunning and NoteNewOutputs record the files a task made, and TaskEnded
 * and BuildFailed write the job's state. Each journal write that fails is reported on the error
 * stream.
 */
#include "cli/batch_state.h"

#include <QCryptographicHash>
#include <QFile>
#include <filesystem>

namespace kino::cli {
namespace {

// Makes the name absolute, then resolves links and dots in the part that exists. If making it
// absolute fails, the name is kept as given; if resolving fails, the lexically normalised absolute
// path is used instead.
std::string CanonicalName(const std::string& name) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(name, error);
  if (error) return name;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  return (error ? absolute.lexically_normal() : canonical).string();
}

// The preset's text is recorded rather than its file name, so an edited preset makes the record
// differ. An unreadable preset is recorded as empty text and does not stop the journalling.
std::vector<app::TJournalFile> JournalFiles(const std::vector<TJobFile>& files) {
  std::vector<app::TJournalFile> records;
  for (const TJobFile& file : files) {
    std::string presets;
    try {
      if (!file.presetFile.empty()) presets = ReadPresetFile(file.presetFile);
    } catch (const EUsage&) {
      // The build reports the unreadable preset file.
    }
    records.push_back({CanonicalName(file.file), file.options, presets, file.join});
  }
  return records;
}

// The output names the journal's entry was given (the program chose them).
void UseGivenNames(TJob& job, const app::TJournalJob& entry) {
  // Outputs are paired by position up to the shorter list; any outputs beyond that keep the names
  // they have.
  for (size_t k = 0; k < job.outputs.size() && k < entry.Outputs.size(); ++k)
    job.outputs[k].file = entry.Outputs[k].FileName;
}

// symlink_status makes a dangling link count as present. A status that cannot be read counts as
// absent.
std::vector<app::TJournalFile> AbsentFiles(const std::vector<app::TJournalFile>& files) {
  std::vector<app::TJournalFile> absent;
  for (const app::TJournalFile& file : files)
    if (std::error_code error;
        !std::filesystem::exists(std::filesystem::symlink_status(file.FileName, error)))
      absent.push_back(file);
  return absent;
}

}  // namespace

app::TJournalJob JournalJob(const TJob& job, const std::string& extra) {
  app::TJournalJob record;
  record.Inputs = JournalFiles(job.inputs);
  record.Outputs = JournalFiles(job.outputs);
  record.Extra = extra;
  record.Settings = job.settings;
  return record;
}

// The digest follows the file's content, so the same captions under another name give the same
// text. An unreadable file gives a text naming its path, which never equals a digest text.
std::string JobExtra(const std::string& captionsFile) {
  if (captionsFile.empty()) return "";
  QFile file(QString::fromStdString(captionsFile));
  QCryptographicHash digest(QCryptographicHash::Sha256);
  if (!file.open(QIODevice::ReadOnly) || !digest.addData(&file))
    return "captions unreadable " + CanonicalName(captionsFile);
  return "captions sha256 " + digest.result().toHex().toStdString();
}

// A notice from Open is only printed; whether the run may go on is decided by Usable.
TBatchState::TBatchState(const std::string& path, std::ostream& err)
    : FEnabled(!path.empty()), FErr(err) {
  if (!FEnabled) return;
  FJournal.Open(path);
  if (!FJournal.Notice().empty()) FErr << "kinorama-cli: " << FJournal.Notice() << '\n';
}

void TBatchState::Prepare(std::vector<TJob>& jobs, const std::string& extra) {
  if (!FEnabled) return;
  std::vector<app::TJournalJob> now;
  now.reserve(jobs.size());
  for (const TJob& job : jobs) now.push_back(JournalJob(job, extra));
  // FEntries[j] indexes takeUp.Jobs, and after SetJobs the same index is used on FJournal.Jobs().
  app::TTakeUp takeUp = app::TakeUpJobs(FJournal.Jobs(), now);
  FEntries = std::move(takeUp.Entries);
  for (size_t j = 0; j < jobs.size(); ++j) {
    app::TJournalJob& entry = takeUp.Jobs[FEntries[j]];
    if (!jobs[j].settings.empty()) UseGivenNames(jobs[j], entry);
    if (entry.State == app::TJournalState::Finished)
      FErr << "kinorama-cli: job " << j + 1 << " (" << entry.OutputName()
           << ") was finished by an earlier run; skipped\n";
    else
      RemoveHalfWritten(entry);
    // Taken after the half-written files are removed, so those names count as absent and can be
    // claimed again once they reappear.
    FNewOutputs[static_cast<int>(j)] = AbsentFiles(entry.Outputs);
  }
  // The whole journal is written once, after every job has its entry.
  Report(FJournal.SetJobs(std::move(takeUp.Jobs)));
}

void TBatchState::RemoveHalfWritten(app::TJournalJob& entry) {
  for (const std::string& name : app::HalfWrittenOutputs(entry)) {
    std::error_code error;
    if (std::filesystem::remove(name, error))
      FErr << "kinorama-cli: removed " << name << ", left half-written by an earlier run\n";
  }
  // The files it listed are gone, so they no longer belong to the entry.
  entry.Made.clear();
}

bool TBatchState::ShouldRun(int job) const {
  // With no journal, or for a job Prepare never saw, the job runs.
  if (!FEnabled || static_cast<size_t>(job) >= FEntries.size()) return true;
  return FJournal.Jobs()[FEntries[static_cast<size_t>(job)]].State != app::TJournalState::Finished;
}

void TBatchState::TaskBuilt(int job, int task) {
  // Kept even without a journal, so TaskEnded can still find the job.
  FJobOfTask[task] = job;
  FUnnoted.insert(task);
}

void TBatchState::BuildFailed(int job, const std::string& message) {
  Set(job, app::TJournalState::Failed, message);
}

void TBatchState::TaskRunning(int task) {
  const auto job = FJobOfTask.find(task);
  // Only the first report of a task that is still unnoted records anything, because Note removes
  // the task from FUnnoted.
  if (!FEnabled || job == FJobOfTask.end() || !FUnnoted.count(task)) return;
  Note(task,
       app::MadeFiles(FJournal.Jobs()[FEntries.at(static_cast<size_t>(job->second))].Outputs));
}

void TBatchState::NoteNewOutputs(const std::function<TTaskPhase(int task)>& phase) {
  if (!FEnabled) return;
  for (auto task = FUnnoted.begin(); task != FUnnoted.end();) {
    const TTaskPhase now = phase(*task);
    // Tasks start in ascending order, and the set is ascending, so no task after a waiting one has
    // started.
    if (now == TTaskPhase::Waiting) return;
    // The iterator moves on before Note erases current, so it stays valid.
    const int current = *task++;  // Note takes it out of the set
    const auto fresh = FNewOutputs.find(FJobOfTask.at(current));
    if (now != TTaskPhase::Converting || fresh == FNewOutputs.end()) continue;
    std::vector<app::TMadeFile> made = app::MadeFiles(fresh->second);
    // With nothing new at the names yet, the task stays unnoted and is looked at again on the next
    // pass.
    if (!made.empty()) Note(current, std::move(made));
  }
}

void TBatchState::Note(int task, std::vector<app::TMadeFile> made) {
  FUnnoted.erase(task);
  const size_t entry = FEntries.at(static_cast<size_t>(FJobOfTask.at(task)));
  Report(FJournal.SetStarted(entry, std::move(made)));
}

void TBatchState::TaskEnded(int task, app::TJournalState state, const std::string& message) {
  const auto job = FJobOfTask.find(task);
  if (job == FJobOfTask.end()) return;
  Set(job->second, state, message);
  // After its state is set, later progress reports or looks must not record more files for it.
  FUnnoted.erase(task);  // nothing more to note of it
}

void TBatchState::Set(int job, app::TJournalState state, const std::string& message) {
  if (!FEnabled || static_cast<size_t>(job) >= FEntries.size()) return;
  Report(FJournal.SetState(FEntries[static_cast<size_t>(job)], state, message));
}

// Passes the write result through after printing the journal's error when the write failed.
bool TBatchState::Report(bool written) {
  if (!written) FErr << "kinorama-cli: " << FJournal.LastError() << '\n';
  return written;
}

}  // namespace kino::cli
