#include "cli/output_check.h"

#include <algorithm>
#include <filesystem>

#include "media/options/option_parser.h"
#include "media/support/local_file.h"

namespace kino::cli {
namespace {

bool HasWord(const std::vector<std::string>& words, const char* word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool MayReplace(const TJobFile& output, bool overwrite) {
  const std::vector<std::string> words = split_option_string(output.options);
  if (HasWord(words, "-n")) return false;
  return overwrite || HasWord(words, "-y");
}

// Devices and pipes (/dev/null) are written to, never replaced.
bool IsExistingFile(const std::string& name) {
  const std::string path = LocalFilePath(name);
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::string RefusedOutput(const TJob& job, bool overwrite) {
  for (const TJobFile& output : job.outputs)
    if (IsExistingFile(output.file) && !MayReplace(output, overwrite))
      return "the output file " + output.file +
             " already exists (use -y or --overwrite to replace it)";
  return {};
}

}  // namespace kino::cli
