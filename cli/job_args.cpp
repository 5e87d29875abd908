/*
 * Splits a command line into conversion jobs and the remaining global flags, and parses batch-file
 * lines and reads preset files. SplitArgs walks the words: each job word goes through ParseInto to
 * a TJobBuilder, and every other word goes into rest, along with the next word when it is a known
 * global value flag. The builder keeps jobs in order. An -i after an output opens a new job, and
 * -I, -O, the presets and --join attach to the latest input or output. Finish then checks that the
 * last job got an output. ParseJobWords applies the same builder to words that must all be job
 * words, and ReadBatchFile calls it once per line.
 */
#include "cli/job_args.h"

#include <optional>
#include <set>
#include <sstream>

#include "cli/bounded_read.h"
#include "cli/standard_output.h"
#include "media/options/option_parser.h"

namespace kino::cli {
namespace {

// Job words that take a value.
const std::set<std::string> kJobValueWords = {"-i", "-I", "--input-preset", "-o", "-O",
                                              "--output-preset"};
// Global flags that take a value (copied to the rest together with it).
const std::set<std::string> kGlobalValueFlags = {"--threads",  "--priority", "--log-level",
                                                 "--log-file", "--batch",    "--info",
                                                 "--frame",    "--at",       "--frame-out"};

// The "--input-preset=FILE" and "--output-preset=FILE" forms count as job words through their
// prefix. "-i=x" does not, because SplitAssignment only splits words starting with "--".
bool IsJobWord(const std::string& word) {
  return kJobValueWords.count(word) > 0 || word == "--join" ||
         word.rfind("--input-preset=", 0) == 0 || word.rfind("--output-preset=", 0) == 0;
}

class TJobBuilder {
 public:
  explicit TJobBuilder(std::string where) : FWhere(std::move(where)) {}

  // value is null only for --join. Every other job word arrives from ParseInto with its value or
  // has already failed.
  void Word(const std::string& word, const std::string* value) {
    if (word == "-i") return Input(*value);
    if (word == "-o") return Output(*value);
    if (word == "--join") {
      // --join only attaches to an output: Last with input false fails when no -o has come in the
      // current job.
      Last("--join", false).join = true;
      return;
    }
    // For example, "-i a -o b -I x" fails, because the job already has an output, so Last finds no
    // input to attach the -I to.
    if (word == "-I") return Set(Last("-I", true).options, "-I", *value);
    if (word == "-O") return Set(Last("-O", false).options, "-O", *value);
    if (word == "--input-preset") return Set(Last(word, true).presetFile, word, *value);
    if (word == "--output-preset") return Set(Last(word, false).presetFile, word, *value);
  }

  // Earlier jobs always have an output, because Input opens a new job only after one. Only the
  // last job can lack one, as in "-i a -o b -i c", which fails naming c.
  std::vector<TJob> Finish() {
    if (!FJobs.empty() && FJobs.back().outputs.empty())
      Fail("the job of " + FJobs.back().inputs.front().file + " has no output (-o)");
    return std::move(FJobs);
  }

  [[noreturn]] void Fail(const std::string& text) const {
    throw EUsage(FWhere.empty() ? text : FWhere + ": " + text);
  }

 private:
  void Input(const std::string& file) {
    // Consecutive -i words add inputs to the same job, which is what --join joins.
    if (FJobs.empty() || !FJobs.back().outputs.empty()) FJobs.emplace_back();
    FJobs.back().inputs.push_back({file, "", "", false});
  }
  void Output(const std::string& file) {
    if (FJobs.empty()) Fail("-o " + file + " has no input before it (-i)");
    // The output is stored under the name OutputLibraryName returns for it, not as written.
    FJobs.back().outputs.push_back({OutputLibraryName(file), "", "", false});
  }
  // Fail never returns, so no return statement is needed after the last check.
  TJobFile& Last(const std::string& word, bool input) {
    if (FJobs.empty()) Fail(word + " must follow " + (input ? "-i" : "-o"));
    TJob& job = FJobs.back();
    if (input && job.outputs.empty()) return job.inputs.back();
    if (!input && !job.outputs.empty()) return job.outputs.back();
    Fail(word + " must follow " + (input ? "-i" : "-o"));
  }
  void Set(std::string& field, const std::string& word, const std::string& value) {
    // A second -I, -O or preset for the same file is refused instead of replacing the first.
    if (!field.empty()) Fail(word + " given twice for one file");
    field = value;
  }

  std::string FWhere;
  std::vector<TJob> FJobs;
};

// "--x=value" as the word and its value.
bool SplitAssignment(const std::string& word, std::string& name, std::string& value) {
  const size_t eq = word.find('=');
  // The word is split at the first '=', so "--input-preset=a=b.txt" gives the value "a=b.txt".
  if (word.rfind("--", 0) != 0 || eq == std::string::npos) return false;
  name = word.substr(0, eq);
  value = word.substr(eq + 1);
  return true;
}

void ParseInto(TJobBuilder& builder, const std::vector<std::string>& words, size_t& i) {
  std::string name = words[i], value;
  if (SplitAssignment(words[i], name, value)) {
    builder.Word(name, &value);
    return;
  }
  // Only --join reaches here, because the prefixed preset words were split above.
  if (kJobValueWords.count(name) == 0) {
    builder.Word(name, nullptr);
    return;
  }
  if (i + 1 >= words.size()) builder.Fail(name + " needs a value");
  // ++i consumes the value, so the caller's loop continues after it. The value is taken verbatim
  // even when it starts with a dash.
  builder.Word(name, &words[++i]);
}

}  // namespace

TSplitArgs SplitArgs(const std::vector<std::string>& args) {
  TSplitArgs split;
  TJobBuilder builder("");
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (IsJobWord(word)) {
      ParseInto(builder, args, i);
    } else {
      split.rest.push_back(word);
      // The value is copied with its flag so it is never read as a job word. Without this,
      // "--log-file -o" would take "-o" as an output. A flag that comes last is copied alone and
      // left to the flag parser.
      if (kGlobalValueFlags.count(word) && i + 1 < args.size()) split.rest.push_back(args[++i]);
    }
  }
  split.jobs = builder.Finish();
  return split;
}

std::vector<TJob> ParseJobWords(const std::vector<std::string>& words, const std::string& where) {
  TJobBuilder builder(where);
  for (size_t i = 0; i < words.size(); ++i) {
    // Batch lines and other word lists may hold only job words; a global flag here is an error.
    if (!IsJobWord(words[i])) builder.Fail("unexpected word '" + words[i] + "'");
    ParseInto(builder, words, i);
  }
  return builder.Finish();
}

std::vector<TJob> ReadBatchFile(const std::string& path) {
  std::string error;
  const std::optional<std::string> text = ReadBounded(path, kBatchFileMaxBytes, "the batch file", error);
  if (!text) throw EUsage(error);
  std::vector<TJob> jobs;
  std::istringstream in(*text);
  std::string line;
  // number counts every line from 1, including skipped ones, so messages name the line as an
  // editor shows it.
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = path + " line " + std::to_string(number);
    // The option-string splitter stops at a NUL byte: the rest of the line would be lost.
    if (line.find('\0') != std::string::npos) throw EUsage(where + ": a NUL byte in the line");
    // Lines with CRLF endings lose the '\r' before parsing.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    // Lines holding only spaces and tabs are skipped, and so are lines whose first other character
    // is '#'.
    if (first == std::string::npos || line[first] == '#') continue;
    // Each line is finished on its own, so a job cannot span lines. One line may still hold
    // several jobs.
    for (TJob& job : ParseJobWords(split_option_string(line), where)) jobs.push_back(std::move(job));
  }
  return jobs;
}

std::string ReadPresetFile(const std::string& path) {
  std::string error;
  std::optional<std::string> text = ReadBounded(path, kPresetFileMaxBytes, "the preset file", error);
  if (!text) throw EUsage(error);
  return std::move(*text);
}

}  // namespace kino::cli
