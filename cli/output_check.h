// The command line's guard against overwriting: an existing output is replaced only when the
// user asked for it (--overwrite, or -y in that output's option string; -n there forbids it).
#pragma once

#include <string>

#include "cli/job_args.h"

namespace kino::cli {

// Why the job may not run: its first existing output file that may not be replaced; empty when
// every output may be written.
std::string RefusedOutput(const TJob& job, bool overwrite);

}  // namespace kino::cli
