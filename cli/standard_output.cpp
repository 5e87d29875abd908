/*
 * Tells whether an output ends up on descriptor 1, either by a reserved name or because its path
 * names the same file as the standard output. AnyOutputToStandardOutput applies that test to every
 * output of every job.
 */
#include "cli/standard_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include "media/support/local_file.h"

namespace kino::cli {

std::string OutputLibraryName(const std::string& file) { return file == "-" ? "pipe:1" : file; }

bool WritesToStandardOutput(const std::string& libraryName) {
  if (libraryName == "-" || libraryName == "pipe:" || libraryName == "pipe:1") return true;
  const std::string path = LocalFilePath(libraryName);
  if (path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1") return true;
  struct stat file = {};
  struct stat out = {};
  // The same device and inode mean one file, as when the standard output was redirected to that
  // very path.
  return !path.empty() && ::stat(path.c_str(), &file) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
         file.st_dev == out.st_dev && file.st_ino == out.st_ino;
}

bool AnyOutputToStandardOutput(const std::vector<TJob>& jobs) {
  for (const TJob& job : jobs)
    for (const TJobFile& output : job.outputs)
      if (WritesToStandardOutput(output.file)) return true;
  return false;
}

}  // namespace kino::cli
