#include "cli/batch_state.h"

#include <cstdio>
#include <filesystem>

namespace kino::cli {
namespace {

std::vector<app::TJournalFile> JournalFiles(const std::vector<TJobFile>& files) {
  std::vector<app::TJournalFile> records;
  for (const TJobFile& file : files) {
    std::string presets;
    try {
      if (!file.presetFile.empty()) presets = ReadPresetFile(file.presetFile);
    } catch (const EUsage&) {
      // The build reports the unreadable preset file.
    }
    records.push_back({file.file, file.options, presets, file.join});
  }
  return records;
}

}  // namespace

app::TJournalJob JournalJob(const TJob& job) {
  app::TJournalJob record;
  record.Inputs = JournalFiles(job.inputs);
  record.Outputs = JournalFiles(job.outputs);
  return record;
}

TBatchState::TBatchState(const std::string& path, std::ostream& err)
    : FEnabled(!path.empty()), FErr(err) {
  if (!FEnabled) return;
  FJournal.Open(path);
  if (!FJournal.Notice().empty()) FErr << "kinorama-cli: " << FJournal.Notice() << '\n';
}

void TBatchState::Prepare(const std::vector<TJob>& jobs) {
  if (!FEnabled) return;
  std::vector<app::TJournalJob> now;
  for (const TJob& job : jobs) now.push_back(JournalJob(job));
  now = app::TakeUpJobs(FJournal.Jobs(), std::move(now));
  for (const std::string& name : app::HalfWrittenOutputs(now)) {
    std::error_code error;
    if (std::filesystem::remove(name, error))
      FErr << "kinorama-cli: removed " << name << ", left half-written by an earlier run\n";
  }
  for (size_t j = 0; j < now.size(); ++j)
    if (now[j].State == app::TJournalState::Finished)
      FErr << "kinorama-cli: job " << j + 1 << " (" << now[j].OutputName()
           << ") was finished by an earlier run; skipped\n";
  if (!FJournal.SetJobs(std::move(now))) FErr << "kinorama-cli: " << FJournal.LastError() << '\n';
}

bool TBatchState::ShouldRun(int job) const {
  const auto& jobs = FJournal.Jobs();
  return !FEnabled || static_cast<size_t>(job) >= jobs.size() ||
         jobs[static_cast<size_t>(job)].State != app::TJournalState::Finished;
}

void TBatchState::BuildFailed(int job, const std::string& message) {
  Set(job, app::TJournalState::Failed, message);
}

void TBatchState::TaskRunning(int task) {
  const auto job = FJobOfTask.find(task);
  if (job == FJobOfTask.end() || !FRunning.insert(task).second) return;
  Set(job->second, app::TJournalState::Running, "");
}

void TBatchState::TaskEnded(int task, app::TJournalState state, const std::string& message) {
  const auto job = FJobOfTask.find(task);
  if (job != FJobOfTask.end()) Set(job->second, state, message);
}

void TBatchState::Set(int job, app::TJournalState state, const std::string& message) {
  if (!FEnabled || !FJournal.IsOpen()) return;
  if (!FJournal.SetState(static_cast<size_t>(job), state, message))
    FErr << "kinorama-cli: " << FJournal.LastError() << '\n';
}

}  // namespace kino::cli
