// Global options written in an output's option string (-O "-c copy -copyts") are moved ahead of
// the job's inputs, as users of this command line expect: some of them (-copyts) change how an
// input is opened, and the inputs are opened before the outputs.
#pragma once

#include <string>
#include <vector>

#include "cli/job_args.h"
#include "media/options/option_def.h"

namespace kino::cli {

// Moves every global value option (with its argument) of the job's output strings to the
// front of its first input's string, in the order written. Other words stay where they were.
void MoveGlobalOptionsToInputs(TJob& job, const TOptionDef* table);
// One option string from words, quoted so that splitting it gives the same words again.
std::string JoinOptionWords(const std::vector<std::string>& words);

}  // namespace kino::cli
