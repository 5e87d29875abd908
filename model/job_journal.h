// The journal of a batch: every job's identity (its file records and whatever else shapes its
// outputs), its state and the outputs it created, so a batch cut off by a crash, a power loss
// or a kill can be taken up again. The file (journal_store.h) is a header line and then one JSON
// object a line: a job's whole record, or a change of one job's state. Every change is appended
// at once; the file is rewritten whole when it has grown past twice what it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/file_identity.h"
#include "model/journal_store.h"
#include "model/size_budget.h"

namespace kino::app {

enum class TJournalState { Queued, Running, Finished, Failed, Stopped };

// "queued", "running", "finished", "failed", "stopped".
const char* JournalStateName(TJournalState state);

// One input or output record of a job, as the encoder's option records hold it.
struct TJournalFile {
  std::string FileName;
  std::string Options;
  std::string Presets;  // the preset text
  bool Join = false;    // outputs only
  bool operator==(const TJournalFile&) const = default;
};

// An output file the job created, as it was then.
struct TMadeFile {
  std::string FileName;
  TFileIdentity Identity;
  bool operator==(const TMadeFile&) const = default;
};

struct TJournalJob {
  std::vector<TJournalFile> Inputs;
  std::vector<TJournalFile> Outputs;
  // What else shapes the outputs (e.g. the digest of a captions file drawn onto them).
  std::string Extra;
  // The settings the outputs were named and built from, when the program chose their names:
  // the job is then known by its inputs and these, and keeps the output names it was given.
  std::string Settings;
  // The size its output must fit into and the plan of its rates; no target: not measured.
  TFitGoal Fit;
  TJournalState State = TJournalState::Queued;
  std::string Message;          // why it failed
  std::vector<TMadeFile> Made;  // outputs it created; only these are ever removed
  std::string OutputName() const { return Outputs.empty() ? "" : Outputs.front().FileName; }
};

// Jobs that do the same work: they may stand for each other across runs.
bool SameIdentity(const TJournalJob& a, const TJournalJob& b);
// The outputs of the job that are files it created itself, as they were when it did.
std::vector<TMadeFile> MadeFiles(const std::vector<TJournalFile>& outputs);

// This run's jobs taken up in the journal's entries: an entry of the same work stands for the
// job (a finished one is not done again, any other is queued again with what it made); a job
// without one is added. Entries no job of this run uses are kept.
struct TTakeUp {
  std::vector<TJournalJob> Jobs;  // every entry
  std::vector<size_t> Entries;    // this run's job i is Jobs[Entries[i]]
};
TTakeUp TakeUpJobs(std::vector<TJournalJob> entries, const std::vector<TJournalJob>& now);
// The outputs an unfinished job created and that are still the files it created: what it left
// half-written. Anything else at its output names is not the program's to remove.
std::vector<std::string> HalfWrittenOutputs(const TJournalJob& job);

// The file's text and back. JournalFromText raises std::runtime_error with the reason for text
// that is not a whole journal, EJournalVersion for another format; a last line cut short (the
// write a crash interrupted) is left out (torn: true).
inline constexpr int kJournalVersion = 2;
struct EJournalVersion : std::runtime_error {
  explicit EJournalVersion(int v) : std::runtime_error("format " + std::to_string(v)), version(v) {}
  int version;
};
std::string JournalHeaderLine();
std::string JobLine(const TJournalJob& job);
std::string StateLine(size_t index, const TJournalJob& job);
std::vector<TJournalJob> JournalFromText(const std::string& text, bool& torn);

class TJobJournal {
 public:
  // Takes the journal at path and reads what it holds (nothing when it does not exist). False
  // when it cannot be used (Refused(): not a journal, unreadable, or held by another live
  // process); this one then writes nothing. A journal that is damaged or of another format is
  // moved aside and the journal starts empty. Notice() tells the user.
  bool Open(const std::string& path);
  bool IsOpen() const { return FFile.IsOpen(); }
  bool Refused() const { return FRefused; }
  const std::string& Notice() const { return FNotice; }
  const std::vector<TJournalJob>& Jobs() const { return FJobs; }
  // Each change is written at once; false (LastError) when it could not be.
  bool SetJobs(std::vector<TJournalJob> jobs);
  bool SetState(size_t job, TJournalState state, const std::string& message = "");
  // The job has created its outputs: it runs, and what it made may be removed if it never ends.
  bool SetStarted(size_t job, std::vector<TMadeFile> made);
  const std::string& LastError() const { return FLastError; }

 private:
  void Load(const std::string& text);
  void KeepAside(const std::string& reason, const char* suffix);
  bool Changed(size_t job);
  bool Write(const std::string& lines);
  bool Rewrite();

  TJournalStore FFile;
  std::vector<TJournalJob> FJobs;
  std::vector<size_t> FLineBytes;  // each job's whole record line: what the file must hold
  std::int64_t FLiveBytes = 0;
  bool FRewrite = false;  // the file must be written whole before anything is appended
  bool FRefused = false;
  std::string FNotice;
  std::string FLastError;
};

}  // namespace kino::app
