// The journal of a batch: every job's option records, its output name and its state, kept in a
// JSON file that is replaced atomically on every change, so a batch cut off by a crash, a power
// loss or a kill can be taken up again. One live process holds a journal at a time (a lock on
// "<file>.lock"); a file that cannot be used is moved aside, never overwritten.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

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

struct TJournalJob {
  std::vector<TJournalFile> Inputs;
  std::vector<TJournalFile> Outputs;
  TJournalState State = TJournalState::Queued;
  // The outputs were there before the batch first queued the job: they are the user's files,
  // never taken for half-written ones.
  bool OutputsExisted = false;
  std::string Message;  // why it failed
  bool SameWork(const TJournalJob& other) const {
    return Inputs == other.Inputs && Outputs == other.Outputs;
  }
  std::string OutputName() const { return Outputs.empty() ? "" : Outputs.front().FileName; }
};

// The file's content; JournalFromJson raises std::runtime_error with the reason for a document
// that is not a journal and EJournalVersion for one of a newer format.
inline constexpr int kJournalVersion = 1;
struct EJournalVersion : std::runtime_error {
  explicit EJournalVersion(int v)
      : std::runtime_error("format " + std::to_string(v)), version(v) {}
  int version;
};
nlohmann::json JournalToJson(const std::vector<TJournalJob>& jobs);
std::vector<TJournalJob> JournalFromJson(const nlohmann::json& document);

// This run's jobs, taking up an earlier run's journal: a job the journal holds as finished stays
// finished (it is not run again), every other job is queued. A job new to the journal notes
// whether its outputs are already there.
std::vector<TJournalJob> TakeUpJobs(const std::vector<TJournalJob>& earlier,
                                    std::vector<TJournalJob> now);
// The outputs of unfinished jobs that an earlier run of the batch began to write: they are
// removed before the job runs again.
std::vector<std::string> HalfWrittenOutputs(const std::vector<TJournalJob>& jobs);

class TJobJournal {
 public:
  TJobJournal() = default;
  ~TJobJournal();
  TJobJournal(const TJobJournal&) = delete;
  TJobJournal& operator=(const TJobJournal&) = delete;

  // Takes the journal at path and reads what it holds (nothing when it does not exist). False
  // when another live process holds it: this one then writes nothing. A damaged file or one
  // of a newer format is renamed aside and the journal starts empty (false when it cannot be
  // moved). Notice() tells the user.
  bool Open(const std::string& path);
  const std::string& Notice() const { return FNotice; }
  bool IsOpen() const { return FLock >= 0; }
  const std::vector<TJournalJob>& Jobs() const { return FJobs; }
  // Each change is written at once; false (LastError) when the file could not be replaced.
  bool SetJobs(std::vector<TJournalJob> jobs);
  bool SetState(size_t job, TJournalState state, const std::string& message = "");
  const std::string& LastError() const { return FLastError; }

 private:
  bool Save();
  void Read();
  void KeepAside(const std::string& reason, const char* suffix);

  std::string FPath;
  int FLock = -1;
  std::vector<TJournalJob> FJobs;
  std::string FNotice;
  std::string FLastError;
};

}  // namespace kino::app
