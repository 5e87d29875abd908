// The command line's guard against overwriting: an existing output is replaced only when the
// user asked for it (--overwrite, or -y in that output's option string; -n there forbids it);
// and no two outputs of a run may be one file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/job_args.h"

namespace kino::cli {

// Why the job may not run: its first output that is a folder or an existing file that may not
// be replaced; empty when every output may be written.
std::string RefusedOutput(const TJob& job, bool overwrite);
// Why the run may not start: the first output (of any job) that names the file of an earlier
// one; empty when all differ. progress hears of each job before it is looked at.
std::string SameOutputs(const std::vector<TJob>& jobs,
                        const std::function<void(size_t done, size_t total)>& progress = {});
// Lets the engine replace the job's existing outputs (--overwrite), unless -n forbids it.
void AllowReplacing(TJob& job);

}  // namespace kino::cli
