/*
 * Checks a run's outputs before anything is converted. RefusedOutput looks at one job: an output
 * naming a folder, or an existing regular file that neither --overwrite nor that output's own -y
 * permits replacing, refuses the job. SameOutputs makes one pass over all jobs, keying every local
 * file each output writes by SameFileKey in a hash map, and reports the first key seen twice.
 * AllowReplacing passes --overwrite to the engine by putting -y before the first input's options,
 * unless any file of the job carries -n.
 */
#include "cli/output_check.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "media/options/option_parser.h"
#include "media/support/file_gate.h"
#include "media/support/local_file.h"

namespace kino::cli {
namespace {

bool HasWord(const std::vector<std::string>& words, const char* word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool MayReplace(const TJobFile& output, bool overwrite) {
  const std::vector<std::string> words = split_option_string(output.options);
  // -n in the output's own option string wins over both -y and --overwrite; for example, -O "-y
  // -n" refuses an existing file.
  if (HasWord(words, "-n")) return false;
  return overwrite || HasWord(words, "-y");
}

// Devices and pipes (/dev/null) are written to, never replaced.
bool IsExistingFile(const std::string& name) {
  // A name for which LocalFilePath gives an empty path is never counted as an existing file.
  const std::string path = LocalFilePath(name);
  // The error_code overload returns false on errors such as a missing path or no permission
  // instead of throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

bool IsFolder(const std::string& name) {
  const std::string path = LocalFilePath(name);
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

bool HasFormat(const std::vector<std::string>& words, const char* format) {
  // Only an "-f" with the format as the very next word counts; an "-f" at the end is ignored.
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == "-f" && words[i + 1] == format) return true;
  return false;
}

bool Forbids(const TJob& job) {
  // A -n in any input's or output's option string forbids replacing for the whole job.
  for (const std::vector<TJobFile>* files : {&job.inputs, &job.outputs})
    for (const TJobFile& file : *files)
      if (HasWord(split_option_string(file.options), "-n")) return true;
  return false;
}

}  // namespace

std::string SameOutputs(const std::vector<TJob>& jobs,
                        const std::function<void(size_t done, size_t total)>& progress) {
  struct TSeen {
    std::string file;
    size_t job;
  };
  // For example, with three jobs progress hears (0, 3), (1, 3) and (2, 3) before each is checked.
  std::unordered_map<std::string, TSeen> seen;  // by SameFileKey: one pass, not every pair
  for (size_t j = 0; j < jobs.size(); ++j) {
    if (progress) progress(j, jobs.size());
    for (const TJobFile& output : jobs[j].outputs) {
      // A tee output can write several files, and each of them is checked.
      const bool tee = HasFormat(split_option_string(output.options), "tee");
      for (const std::string& file : OutputLocalFiles(output.file, tee)) {
        const std::string key = SameFileKey(file);
        // Files without a key never collide with anything.
        if (key.empty()) continue;
        // emplace keeps the first owner and reports whether the key was new. The job is stored
        // one-based for the message.
        const auto [first, added] = seen.emplace(key, TSeen{file, j + 1});
        if (added) continue;
        const size_t owner = first->second.job;
        // A repeat within one job gets its own wording rather than naming the job twice.
        const std::string who =
            owner == j + 1 ? "job " + std::to_string(owner) + " writes the same file twice: "
                           : "jobs " + std::to_string(owner) + " and " + std::to_string(j + 1) +
                                 " write the same file: ";
        // The second name is added only when the same file was spelled differently, for example
        // through another path.
        const std::string also =
            first->second.file == file ? "" : " (also named " + file + ")";
        return who + first->second.file + also;
      }
    }
  }
  return {};
}

void AllowReplacing(TJob& job) {
  if (job.inputs.empty() || Forbids(job)) return;
  std::string& options = job.inputs.front().options;
  // -y goes first as its own word; an empty option string becomes just "-y" with no trailing
  // space.
  options = options.empty() ? "-y" : "-y " + options;
}

std::string RefusedOutput(const TJob& job, bool overwrite) {
  for (const TJobFile& output : job.outputs) {
    // The libraries would guess a format from the folder's name and say only "Invalid argument".
    if (IsFolder(output.file))
      return "the output " + output.file + " is a folder; give the name of a file in it";
    if (IsExistingFile(output.file) && !MayReplace(output, overwrite))
      return "the output file " + output.file +
             " already exists (use -y or --overwrite to replace it)";
  }
  return {};
}

}  // namespace kino::cli
