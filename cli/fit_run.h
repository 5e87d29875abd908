// kinorama-cli --fit SIZE: each job converted so that its output is at most SIZE bytes. Jobs run
// one after another: a job's passes depend on each other and its output is read back before the
// next try.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "cli/convert.h"
#include "cli/job_args.h"

namespace kino::cli {

// Runs every job into the target; 0 when each output fits, else 1. A job that cannot fit (see
// PlanBudget, FitRefusal) is refused before anything is encoded; an output still larger than
// the target after the corrected try is removed.
int FitJobs(const std::vector<TJob>& jobs, std::int64_t target, const TConvertSettings& settings,
            std::ostream& out, std::ostream& err);
// What a dry run says of each job's size: the estimate from its bit rates, or with a target
// (> 0) the rates fitting it or why it cannot fit. Libraries loaded.
std::vector<nlohmann::ordered_json> JobEstimates(const std::vector<TJob>& jobs,
                                                 std::int64_t target);

}  // namespace kino::cli
