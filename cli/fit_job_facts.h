// What fitting a command-line job into a size needs to know of it: its output's length, picture,
// audio and container as its option words and its first input say, and the video encoder.
#pragma once

#include <string>

#include "cli/job_args.h"
#include "model/size_budget.h"

namespace kino::cli {

struct TJobFacts {
  app::TFitSource source;
  std::string videoEncoder;  // empty: no video
  std::string problem;       // why the job cannot be sized; empty: it can
};

// Why --fit cannot take the job at all (stream copy, more than one output, a join); empty: it
// can.
std::string FitRefusal(const TJob& job);
// Reads the job's words and opens its first input (libraries loaded).
TJobFacts ExamineJob(const TJob& job);
// The audio and video bit rates the job's output options ask for (bits per second; 0: none).
std::int64_t AskedRate(const std::string& options, char stream);

}  // namespace kino::cli
