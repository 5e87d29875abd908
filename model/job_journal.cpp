#include "model/job_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kino::app {
namespace {

constexpr const char* kFormatName = "kinorama-queue";
constexpr const char* kStateNames[] = {"queued", "running", "finished", "failed", "stopped"};

nlohmann::json FileToJson(const TJournalFile& file, bool output) {
  nlohmann::json record{{"file", file.FileName}, {"options", file.Options},
                        {"presets", file.Presets}};
  if (output) record["join"] = file.Join;
  return record;
}

TJournalFile FileFromJson(const nlohmann::json& record) {
  TJournalFile file;
  file.FileName = record.at("file").get<std::string>();
  file.Options = record.value("options", "");
  file.Presets = record.value("presets", "");
  file.Join = record.value("join", false);
  return file;
}

TJournalState StateFromName(const std::string& name) {
  for (size_t i = 0; i < std::size(kStateNames); ++i)
    if (name == kStateNames[i]) return static_cast<TJournalState>(i);
  throw std::runtime_error("unknown state \"" + name + "\"");
}

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Writes the text to path through a temporary file in the same folder, synced before it takes
// the name, so the file always holds either the old or the new journal.
bool ReplaceFile(const std::string& path, const std::string& text, std::string& error) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return error = SystemError(temporary), false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = SystemError(temporary);
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return error = SystemError(temporary), false;
  if (::rename(temporary.c_str(), path.c_str()) != 0) return error = SystemError(path), false;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool AnyExists(const std::vector<TJournalFile>& files) {
  std::error_code error;
  return std::any_of(files.begin(), files.end(), [&](const TJournalFile& file) {
    return std::filesystem::exists(file.FileName, error);
  });
}

}  // namespace

const char* JournalStateName(TJournalState state) {
  return kStateNames[static_cast<size_t>(state)];
}

nlohmann::json JournalToJson(const std::vector<TJournalJob>& jobs) {
  nlohmann::json list = nlohmann::json::array();
  for (const TJournalJob& job : jobs) {
    nlohmann::json inputs = nlohmann::json::array(), outputs = nlohmann::json::array();
    for (const TJournalFile& file : job.Inputs) inputs.push_back(FileToJson(file, false));
    for (const TJournalFile& file : job.Outputs) outputs.push_back(FileToJson(file, true));
    list.push_back({{"inputs", inputs},
                    {"outputs", outputs},
                    {"output", job.OutputName()},
                    {"state", JournalStateName(job.State)},
                    {"outputs_existed", job.OutputsExisted},
                    {"message", job.Message}});
  }
  return {{"format", kFormatName}, {"version", kJournalVersion}, {"jobs", list}};
}

std::vector<TJournalJob> JournalFromJson(const nlohmann::json& document) {
  try {
    if (!document.is_object() || document.value("format", "") != kFormatName)
      throw std::runtime_error("not a queue journal");
    const int version = document.at("version").get<int>();
    if (version > kJournalVersion) throw EJournalVersion(version);
    if (version < 1) throw std::runtime_error("bad version " + std::to_string(version));
    std::vector<TJournalJob> jobs;
    for (const nlohmann::json& record : document.at("jobs")) {
      TJournalJob job;
      for (const nlohmann::json& file : record.at("inputs")) job.Inputs.push_back(FileFromJson(file));
      for (const nlohmann::json& file : record.at("outputs"))
        job.Outputs.push_back(FileFromJson(file));
      if (job.Inputs.empty() || job.Outputs.empty())
        throw std::runtime_error("a job without input or output");
      job.State = StateFromName(record.at("state").get<std::string>());
      job.OutputsExisted = record.value("outputs_existed", false);
      job.Message = record.value("message", "");
      jobs.push_back(std::move(job));
    }
    return jobs;
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(e.what());
  }
}

std::vector<TJournalJob> TakeUpJobs(const std::vector<TJournalJob>& earlier,
                                    std::vector<TJournalJob> now) {
  std::vector<bool> used(earlier.size(), false);
  for (TJournalJob& job : now) {
    job.State = TJournalState::Queued;
    job.Message.clear();
    const auto match = std::find_if(earlier.begin(), earlier.end(), [&](const TJournalJob& old) {
      return !used[static_cast<size_t>(&old - earlier.data())] && old.SameWork(job);
    });
    if (match == earlier.end()) {
      job.OutputsExisted = AnyExists(job.Outputs);
      continue;
    }
    used[static_cast<size_t>(match - earlier.begin())] = true;
    job.OutputsExisted = match->OutputsExisted;
    if (match->State == TJournalState::Finished) job.State = TJournalState::Finished;
  }
  return now;
}

std::vector<std::string> HalfWrittenOutputs(const std::vector<TJournalJob>& jobs) {
  std::vector<std::string> names;
  std::error_code error;
  for (const TJournalJob& job : jobs) {
    if (job.State == TJournalState::Finished || job.OutputsExisted) continue;
    for (const TJournalFile& file : job.Outputs)
      if (std::filesystem::is_regular_file(file.FileName, error)) names.push_back(file.FileName);
  }
  return names;
}

TJobJournal::~TJobJournal() {
  if (FLock >= 0) ::close(FLock);  // also releases the lock
}

bool TJobJournal::Open(const std::string& path) {
  FPath = path;
  FNotice.clear();
  FJobs.clear();
  const std::string lockName = path + ".lock";
  const int fd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    FNotice = "Cannot lock the state file " + path + ": " + std::strerror(errno) +
              "; this run keeps no state.";
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    FNotice = "The state file " + path +
              " is in use by another running instance; this run keeps no state.";
    return false;
  }
  FLock = fd;
  Read();
  return IsOpen();
}

void TJobJournal::Read() {
  std::ifstream file(FPath, std::ios::binary);
  if (!file) return;  // a new batch
  std::stringstream text;
  text << file.rdbuf();
  file.close();
  try {
    FJobs = JournalFromJson(nlohmann::json::parse(text.str()));
  } catch (const EJournalVersion& e) {
    KeepAside("was written by a newer version (" + std::string(e.what()) + ")", "newer");
  } catch (const std::exception& e) {
    KeepAside("is damaged (" + std::string(e.what()) + ")", "damaged");
  }
}

void TJobJournal::KeepAside(const std::string& reason, const char* suffix) {
  FJobs.clear();
  std::string aside = FPath + "." + suffix;
  std::error_code error;
  for (int n = 1; std::filesystem::exists(aside, error); ++n)
    aside = FPath + "." + suffix + "." + std::to_string(n);
  if (::rename(FPath.c_str(), aside.c_str()) != 0) {
    // Not writable: never replace what could not be kept.
    FNotice = "The state file " + FPath + " " + reason + " and cannot be moved aside (" +
              std::strerror(errno) + "); this run keeps no state.";
    ::close(FLock);
    FLock = -1;
    return;
  }
  FNotice = "The state file " + FPath + " " + reason + "; it is kept as " + aside +
            " and the queue starts empty.";
}

bool TJobJournal::SetJobs(std::vector<TJournalJob> jobs) {
  FJobs = std::move(jobs);
  return Save();
}

bool TJobJournal::SetState(size_t job, TJournalState state, const std::string& message) {
  if (job >= FJobs.size()) return false;
  FJobs[job].State = state;
  FJobs[job].Message = message;
  return Save();
}

bool TJobJournal::Save() {
  if (FLock < 0) return true;  // no state kept in this run
  return ReplaceFile(FPath, JournalToJson(FJobs).dump(1) + "\n", FLastError);
}

}  // namespace kino::app
