// Outputs written to the standard output: "-" stands for it, and while a job writes there the
// display and events go to the error stream, so nothing else lands in the data.
#pragma once

#include <string>
#include <vector>

#include "cli/job_args.h"

namespace kino::cli {

// The library name of a job's output: "-" is the standard output ("pipe:1").
std::string OutputLibraryName(const std::string& file);
// "pipe:", "pipe:1", "/dev/stdout" and any other name of the file the standard output is.
bool WritesToStandardOutput(const std::string& libraryName);
bool AnyOutputToStandardOutput(const std::vector<TJob>& jobs);

}  // namespace kino::cli
