// The conversion jobs of kinorama-cli's command line. A job is one or more inputs, each
//   -i INPUT [-I "input options"] [--input-preset FILE]
// followed by one or more outputs, each
//   -o OUTPUT [-O "output options"] [--output-preset FILE] [--join]
// A -i after an output starts the next job. Option strings are passed on as written (their
// words may begin with a dash), which is why the job words are taken out of the command line
// before the global flags are parsed.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace kino::cli {

// A command line that cannot be used; the text is the one-line reason.
class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TJobFile {
  std::string file;
  std::string options;
  std::string presetFile;
  bool join = false;  // outputs only
};

struct TJob {
  std::vector<TJobFile> inputs;
  std::vector<TJobFile> outputs;
  // The settings the program built and named the outputs from (--format); empty: as written.
  std::string settings;
};

struct TSplitArgs {
  std::vector<TJob> jobs;
  std::vector<std::string> rest;  // the global flags with their values, in order
};

// Splits the command line (without the program name) into jobs and the rest.
TSplitArgs SplitArgs(const std::vector<std::string>& args);
// The jobs of a list of job words; where names the source in messages ("line 3").
std::vector<TJob> ParseJobWords(const std::vector<std::string>& words, const std::string& where);
inline constexpr std::size_t kBatchFileMaxBytes = std::size_t{256} << 20;
inline constexpr std::size_t kPresetFileMaxBytes = std::size_t{16} << 20;

// A batch file: one or more jobs per line in the same syntax, words split and quoted as option
// strings are; blank lines and lines starting with # are skipped. "-" reads the standard input.
// A file over kBatchFileMaxBytes or a line with a NUL byte is refused (EUsage).
std::vector<TJob> ReadBatchFile(const std::string& path);
// The whole content of a preset file (at most kPresetFileMaxBytes, else EUsage).
std::string ReadPresetFile(const std::string& path);

}  // namespace kino::cli
