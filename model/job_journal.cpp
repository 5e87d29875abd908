/*
 * Turns batch jobs into journal lines and back, matches this run's jobs to saved entries, and
 * keeps the journal file in step. Each line is one JSON object: a header with format and version,
 * a job line holding a job's whole record and progress, or a "set" line replacing the progress of
 * the job at that index. TJobJournal::Open loads the file through Load, which moves an unreadable
 * one aside. SetJobs, SetState and SetStarted append only what changed through Write, which
 * switches to Rewrite when one is pending or the file would pass twice the bytes a fresh copy
 * needs.
 */
#include "model/job_journal.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "model/json_bytes.h"

namespace kino::app {
namespace {

constexpr const char* kFormatName = "kinorama-queue";
// Indexed by the TJournalState value, so this order must follow the enum's.
constexpr const char* kStateNames[] = {"queued", "running", "finished", "failed", "stopped"};

using TJson = nlohmann::ordered_json;

// Only output records carry "join"; FileFromJson reads a missing one as false.
TJson FileToJson(const TJournalFile& file, bool output) {
  TJson record{{"file", BytesToJson(file.FileName)},
               {"options", BytesToJson(file.Options)},
               {"presets", BytesToJson(file.Presets)}};
  if (output) record["join"] = file.Join;
  return record;
}

TJournalFile FileFromJson(const TJson& record) {
  TJournalFile file;
  file.FileName = BytesFromJson(record.at("file"));
  file.Options = BytesFromJson(record.at("options"));
  file.Presets = BytesFromJson(record.at("presets"));
  file.Join = record.value("join", false);
  return file;
}

TJson MadeToJson(const TMadeFile& made) {
  const TFileIdentity& id = made.Identity;
  return {{"file", BytesToJson(made.FileName)},
          {"dev", id.Device},
          {"ino", id.Inode},
          {"size", id.Size},
          {"mtime", id.ModifiedNs},
          {"btime", id.BornNs}};
}

TMadeFile MadeFromJson(const TJson& record) {
  TMadeFile made;
  made.FileName = BytesFromJson(record.at("file"));
  // The braced order must follow TFileIdentity's members: device, inode, size, modified, born.
  made.Identity = {record.at("dev").get<std::uint64_t>(), record.at("ino").get<std::uint64_t>(),
                   record.at("size").get<std::int64_t>(), record.at("mtime").get<std::int64_t>(),
                   record.at("btime").get<std::int64_t>()};
  return made;
}

// Holds only the budget's rates and sizes; its Target is not written separately but restored from
// "target" on reading.
TJson FitToJson(const TFitGoal& fit) {
  const TBudget& b = fit.Budget;
  const TFitSource& s = fit.Source;
  return TJson{{"target", fit.Target},
               {"video_rate", b.VideoBitRate},
               {"audio_rate", b.AudioBitRate},
               {"overhead", b.OverheadBytes},
               {"minimum", b.MinimumBytes},
               {"length", s.Length},
               {"video", s.HasVideo},
               {"width", s.Width},
               {"height", s.Height},
               {"frame_rate", s.FrameRate},
               {"audio", s.HasAudio},
               {"channels", s.AudioChannels},
               {"asked_audio_rate", s.AudioBitRate},
               {"container", BytesToJson(s.Container)}};
}

TFitGoal FitFromJson(const TJson& record) {
  TFitGoal fit;
  fit.Target = record.at("target").get<std::int64_t>();
  // A non-positive target means "not measured", and such a record is never written, so reading one
  // is refused.
  if (fit.Target <= 0) throw std::runtime_error("a target size that is not positive");
  TBudget& b = fit.Budget;
  b.Target = fit.Target;
  b.VideoBitRate = record.at("video_rate").get<std::int64_t>();
  b.AudioBitRate = record.at("audio_rate").get<std::int64_t>();
  b.OverheadBytes = record.at("overhead").get<std::int64_t>();
  b.MinimumBytes = record.at("minimum").get<std::int64_t>();
  TFitSource& s = fit.Source;
  s.Length = record.at("length").get<std::int64_t>();
  s.HasVideo = record.at("video").get<bool>();
  s.Width = record.at("width").get<int>();
  s.Height = record.at("height").get<int>();
  s.FrameRate = record.at("frame_rate").get<double>();
  s.HasAudio = record.at("audio").get<bool>();
  s.AudioChannels = record.at("channels").get<int>();
  s.AudioBitRate = record.at("asked_audio_rate").get<std::int64_t>();
  s.Container = BytesFromJson(record.at("container"));
  return fit;
}

TJournalState StateFromName(const std::string& name) {
  for (size_t i = 0; i < std::size(kStateNames); ++i)
    if (name == kStateNames[i]) return static_cast<TJournalState>(i);
  // The message names the unknown text; JournalFromText's callers see it as the reason the file is
  // damaged.
  throw std::runtime_error("unknown state \"" + name + "\"");
}

// What a job's state line carries: everything of it that changes while it runs.
void PutProgress(TJson& record, const TJournalJob& job) {
  // Written into both job lines and set lines, so a set line fully replaces what TakeProgress last
  // read.
  record["state"] = JournalStateName(job.State);
  record["message"] = BytesToJson(job.Message);
  TJson made = TJson::array();
  for (const TMadeFile& file : job.Made) made.push_back(MadeToJson(file));
  record["made"] = std::move(made);
}

void TakeProgress(const TJson& record, TJournalJob& job) {
  job.State = StateFromName(record.at("state").get<std::string>());
  job.Message = BytesFromJson(record.at("message"));
  // Cleared first: a set line's "made" list replaces the earlier one instead of adding to it.
  job.Made.clear();
  for (const TJson& file : record.at("made")) job.Made.push_back(MadeFromJson(file));
}

TJournalJob JobFromJson(const TJson& record) {
  TJournalJob job;
  for (const TJson& file : record.at("inputs")) job.Inputs.push_back(FileFromJson(file));
  for (const TJson& file : record.at("outputs")) job.Outputs.push_back(FileFromJson(file));
  // Every job must have at least one input and one output; JobLine never writes one without both
  // from a valid list.
  if (job.Inputs.empty() || job.Outputs.empty())
    throw std::runtime_error("a job without input or output");
  job.Extra = BytesFromJson(record.at("extra"));
  job.Settings = BytesFromJson(record.at("settings"));
  // Journals written before targets were kept have none.
  if (record.contains("fit")) job.Fit = FitFromJson(record.at("fit"));
  // A job line carries its own progress too, read just like a set line.
  TakeProgress(record, job);
  return job;
}

// Length-prefixed, so no two different lists of texts give the same key.
void AddKeyPart(std::string& key, const std::string& part) {
  key += std::to_string(part.size());
  key += ':';
  key += part;
}

// Three sections split by '|': each input's name, options and presets; then the outputs with a
// join mark, only when Settings is empty; then Extra, Settings and the fit record when there is a
// target. A program-named job therefore matches across runs even when its output names differ.
std::string IdentityKey(const TJournalJob& job) {
  std::string key;
  for (const TJournalFile& file : job.Inputs)
    for (const std::string* part : {&file.FileName, &file.Options, &file.Presets})
      AddKeyPart(key, *part);
  key += '|';
  if (job.Settings.empty())  // else the names were chosen for it: they are not what it is
    for (const TJournalFile& file : job.Outputs) {
      for (const std::string* part : {&file.FileName, &file.Options, &file.Presets})
        AddKeyPart(key, *part);
      key += file.Join ? 'j' : '-';
    }
  key += '|';
  AddKeyPart(key, job.Extra);
  AddKeyPart(key, job.Settings);
  // Dumping the fit's JSON covers every budget and source field in one key part.
  if (job.Fit.Target > 0) AddKeyPart(key, FitToJson(job.Fit).dump());
  return key;
}

// Compares everything JobLine writes except progress; SetJobs appends only while this holds for
// each old job.
bool SameRecords(const TJournalJob& a, const TJournalJob& b) {
  return a.Inputs == b.Inputs && a.Outputs == b.Outputs && a.Extra == b.Extra &&
         a.Settings == b.Settings && a.Fit == b.Fit;
}

bool SameProgress(const TJournalJob& a, const TJournalJob& b) {
  return a.State == b.State && a.Message == b.Message && a.Made == b.Made;
}

// A program-named job that is taken up again keeps the names it was given, unless a name is
// now taken by a file the job did not make: then the names chosen in this run stand.
void KeepGivenNames(TJournalJob& entry, const TJournalJob& now) {
  // Only program-named jobs with work left can move their outputs.
  if (entry.Settings.empty() || entry.State == TJournalState::Finished) return;
  // Files at an output name that are this job's own half-written ones do not force new names.
  const std::vector<std::string> own = HalfWrittenOutputs(entry);
  for (const TJournalFile& output : entry.Outputs) {
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link at the name still counts as taken.
    const bool present = std::filesystem::symlink_status(output.FileName, ignored).type() !=
                         std::filesystem::file_type::not_found;
    if (present && std::find(own.begin(), own.end(), output.FileName) == own.end()) {
      // All outputs take this run's names together, not just the one that clashed.
      entry.Outputs = now.Outputs;
      return;
    }
  }
}

}  // namespace

const char* JournalStateName(TJournalState state) {
  return kStateNames[static_cast<size_t>(state)];
}

bool SameIdentity(const TJournalJob& a, const TJournalJob& b) {
  return IdentityKey(a) == IdentityKey(b);
}

std::vector<TMadeFile> MadeFiles(const std::vector<TJournalFile>& outputs) {
  std::vector<TMadeFile> made;
  for (const TJournalFile& output : outputs)
    if (const auto identity = RegularFileIdentity(output.FileName))
      made.push_back({output.FileName, *identity});
  return made;
}

// Each saved entry serves at most one job: matched keys are erased. For example, with two saved
// entries of key K and three current jobs of key K, two jobs take an entry each and the third is
// appended as a new queued job. A multimap keeps equal keys apart, though which equal entry find
// returns is not fixed.
TTakeUp TakeUpJobs(std::vector<TJournalJob> entries, const std::vector<TJournalJob>& now) {
  std::unordered_multimap<std::string, size_t> unused;
  for (size_t i = 0; i < entries.size(); ++i) unused.emplace(IdentityKey(entries[i]), i);
  TTakeUp result;
  for (const TJournalJob& job : now) {
    const auto match = unused.find(IdentityKey(job));
    if (match == unused.end()) {
      result.Entries.push_back(entries.size());
      entries.push_back(job);
      // A new job starts with no state, message or made files carried over.
      entries.back().State = TJournalState::Queued;
      entries.back().Message.clear();
      entries.back().Made.clear();
      continue;
    }
    const size_t index = match->second;
    unused.erase(match);
    TJournalJob& entry = entries[index];
    KeepGivenNames(entry, job);
    // An unfinished entry is queued again but keeps Made, so its half-written outputs can still be
    // found and removed.
    if (entry.State != TJournalState::Finished) {
      entry.State = TJournalState::Queued;
      entry.Message.clear();
    }
    result.Entries.push_back(index);
  }
  result.Jobs = std::move(entries);
  return result;
}

std::vector<std::string> HalfWrittenOutputs(const TJournalJob& job) {
  std::vector<std::string> names;
  // A finished job's outputs are complete, so none count as half-written.
  if (job.State == TJournalState::Finished) return names;
  for (const TMadeFile& made : job.Made) {
    const auto now = RegularFileIdentity(made.FileName);
    // Only files whose identity still matches what was recorded; a file replaced since then is
    // left alone.
    if (now && IsSameFile(made.Identity, *now)) names.push_back(made.FileName);
  }
  return names;
}

std::string JournalHeaderLine() {
  return TJson{{"format", kFormatName}, {"version", kJournalVersion}}.dump() + "\n";
}

std::string JobLine(const TJournalJob& job) {
  TJson inputs = TJson::array(), outputs = TJson::array();
  for (const TJournalFile& file : job.Inputs) inputs.push_back(FileToJson(file, false));
  for (const TJournalFile& file : job.Outputs) outputs.push_back(FileToJson(file, true));
  TJson record{{"inputs", std::move(inputs)},
               {"outputs", std::move(outputs)},
               {"extra", BytesToJson(job.Extra)},
               {"settings", BytesToJson(job.Settings)}};
  // Matches JobFromJson, which reads "fit" only when present.
  if (job.Fit.Target > 0) record["fit"] = FitToJson(job.Fit);
  PutProgress(record, job);
  return TJson{{"job", std::move(record)}}.dump() + "\n";
}

std::string StateLine(size_t index, const TJournalJob& job) {
  // The index is the job's position in the journal, so set lines are valid only after that many
  // job lines.
  TJson record{{"set", index}};
  PutProgress(record, job);
  return record.dump() + "\n";
}

std::vector<TJournalJob> JournalFromText(const std::string& text, bool& torn) {
  // With no newline the whole text is tried as the header, and the loop below then reads no jobs.
  const size_t headerEnd = text.find('\n');
  TJson header;
  try {
    header = TJson::parse(text.substr(0, headerEnd));
    if (!header.is_object() || header.value("format", "") != kFormatName)
      throw std::runtime_error("not a queue journal");
    const int version = header.at("version").get<int>();
    if (version != kJournalVersion) throw EJournalVersion(version);
  } catch (const TJson::exception&) {
    // An earlier format was one indented document.
    const TJson whole = TJson::parse(text, nullptr, false);
    if (whole.is_object() && whole.value("format", "") == kFormatName &&
        whole.contains("version") && whole["version"].is_number_integer())
      throw EJournalVersion(whole["version"].get<int>());
    throw std::runtime_error("not a queue journal");
  }
  std::vector<TJournalJob> jobs;
  torn = false;
  // start sits on the newline before each line; start + 1 < size ends the loop on a closing
  // newline. For example, "H\nA\nB" reads A, then finds no newline after B and sets torn.
  for (size_t start = headerEnd; start != std::string::npos && start + 1 < text.size();) {
    const size_t end = text.find('\n', start + 1);
    if (end == std::string::npos) {
      torn = true;  // the write a crash cut short: the change never happened
      break;
    }
    const std::string_view line(text.data() + start + 1, end - start - 1);
    start = end;
    try {
      const TJson record = TJson::parse(line);
      if (record.contains("job")) {
        jobs.push_back(JobFromJson(record.at("job")));
        continue;
      }
      // Any line that is not a job line must be a set line; at() throws when "set" is missing.
      const size_t index = record.at("set").get<size_t>();
      if (index >= jobs.size()) throw std::runtime_error("a change of an unknown job");
      TakeProgress(record, jobs[index]);
    } catch (const TJson::exception& e) {
      // Parse and field errors leave as std::runtime_error, which Load reports as damage.
      throw std::runtime_error(e.what());
    }
  }
  return jobs;
}

// State is reset before reading, and FRewrite starts true so the first write lays down a whole new
// file.
bool TJobJournal::Open(const std::string& path) {
  FJobs.clear();
  FLineBytes.clear();
  FNotice.clear();
  FRefused = false;
  FRewrite = true;
  std::string text, reason;
  switch (FFile.Open(path, text, reason)) {
    case TJournalStore::TOpen::Held:
      FRefused = true;
      FNotice = "The state file " + reason + ".";
      return false;
    case TJournalStore::TOpen::Refused:
      FRefused = true;
      FNotice = "The state file " + reason + "; it is left as it is.";
      return false;
    case TJournalStore::TOpen::Opened: break;
  }
  // An empty or new file leaves the queue empty; IsOpen turns false only if KeepAside had to close
  // it.
  if (!text.empty()) Load(text);
  return IsOpen();
}

void TJobJournal::Load(const std::string& text) {
  bool torn = false;
  try {
    FJobs = JournalFromText(text, torn);
  } catch (const EJournalVersion& e) {
    // The suffix names the kept copy after the direction of the version gap.
    return KeepAside("was written by " +
                         std::string(e.version > kJournalVersion ? "a newer" : "an older") +
                         " version (" + e.what() + ")",
                     e.version > kJournalVersion ? "newer" : "older");
  } catch (const std::exception& e) {
    return KeepAside("is damaged (" + std::string(e.what()) + ")", "damaged");
  }
  // FLiveBytes is the size a fresh rewrite would have: the header plus each job's whole line.
  FLiveBytes = static_cast<std::int64_t>(JournalHeaderLine().size());
  for (const TJournalJob& job : FJobs) {
    FLineBytes.push_back(JobLine(job).size());
    FLiveBytes += static_cast<std::int64_t>(FLineBytes.back());
  }
  // A torn tail must go before anything is appended after it; for example, 1000 live bytes in a
  // 2500-byte file also rewrite.
  FRewrite = torn || FFile.Size() > 2 * FLiveBytes;
}

void TJobJournal::KeepAside(const std::string& reason, const char* suffix) {
  FJobs.clear();
  FLineBytes.clear();
  std::string aside, error;
  // After a move the file stays open and FRewrite, set by Open, makes the first write create it
  // afresh.
  if (!FFile.MoveAside(suffix, aside, error)) {
    // Not writable: never replace what could not be kept.
    FNotice = "The state file " + FFile.Path() + " " + reason + " and cannot be moved aside (" +
              error + ").";
    FFile.Close();
    FRefused = true;
    return;
  }
  FNotice = "The state file " + FFile.Path() + " " + reason + "; it is kept as " + aside +
            " and the queue starts empty.";
}

// Appending is possible only when the new list keeps every old job's record in place. For example,
// from 3 jobs to 4 with job 1's progress changed, the lines are StateLine(1) and then JobLine(3);
// a removed or reordered job forces a rewrite.
bool TJobJournal::SetJobs(std::vector<TJournalJob> jobs) {
  const size_t before = FJobs.size();
  bool appendable = jobs.size() >= before;
  for (size_t i = 0; appendable && i < before; ++i) appendable = SameRecords(jobs[i], FJobs[i]);
  std::string lines;
  for (size_t i = 0; appendable && i < jobs.size(); ++i) {
    if (i >= before)
      lines += JobLine(jobs[i]);
    else if (!SameProgress(jobs[i], FJobs[i]))
      lines += StateLine(i, jobs[i]);
  }
  FRewrite = FRewrite || !appendable;
  FJobs = std::move(jobs);
  FLineBytes.resize(FJobs.size(), 0);
  FLiveBytes = static_cast<std::int64_t>(JournalHeaderLine().size());
  // Every line size is recomputed, since progress changes also change the whole line's length.
  for (size_t i = 0; i < FJobs.size(); ++i) {
    FLineBytes[i] = JobLine(FJobs[i]).size();
    FLiveBytes += static_cast<std::int64_t>(FLineBytes[i]);
  }
  // Nothing changed and no rewrite pending: nothing is written and it counts as success.
  if (lines.empty() && !FRewrite) return true;
  return Write(lines);
}

bool TJobJournal::SetState(size_t job, TJournalState state, const std::string& message) {
  // An unknown job writes nothing and reports failure.
  if (job >= FJobs.size()) return false;
  FJobs[job].State = state;
  FJobs[job].Message = message;
  return Changed(job);
}

bool TJobJournal::SetStarted(size_t job, std::vector<TMadeFile> made) {
  if (job >= FJobs.size()) return false;
  FJobs[job].State = TJournalState::Running;
  FJobs[job].Message.clear();
  FJobs[job].Made = std::move(made);
  return Changed(job);
}

bool TJobJournal::Changed(size_t job) {
  const size_t bytes = JobLine(FJobs[job]).size();
  // Keeps FLiveBytes equal to the sum of FLineBytes, which Write's size test depends on.
  FLiveBytes += static_cast<std::int64_t>(bytes) - static_cast<std::int64_t>(FLineBytes[job]);
  FLineBytes[job] = bytes;
  return Write(StateLine(job, FJobs[job]));
}

bool TJobJournal::Write(const std::string& lines) {
  // Without an open file, changes stay in memory and count as written.
  if (!IsOpen()) return true;  // no journal kept in this run
  // Rewrites when one is pending or the append would make the file more than twice its live size.
  if (FRewrite || FFile.Size() + static_cast<std::int64_t>(lines.size()) > 2 * FLiveBytes)
    return Rewrite();
  if (FFile.Append(lines, FLastError)) return true;
  FRewrite = true;  // what was cut short must not be followed by more
  return false;
}

bool TJobJournal::Rewrite() {
  std::string text = JournalHeaderLine();
  for (const TJournalJob& job : FJobs) text += JobLine(job);
  // A failed replace leaves FRewrite set, so the next write tries the whole file again.
  FRewrite = !FFile.Replace(text, FLastError);
  return !FRewrite;
}

}  // namespace kino::app
