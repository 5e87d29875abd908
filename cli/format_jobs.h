// The options dialog's formats on the command line:
//   kinorama-cli --format NAME [--norm auto|pal|ntsc] [--dry-run] -i FILE [-i FILE2 ...]
// Each input becomes the job the dialog builds with its default settings for that file, or with
// a saved preset's settings (--preset NAME instead of --format, preset_jobs.h).
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/job_args.h"
#include "model/output_settings.h"

namespace kino::cli {

struct TFormatOptions {
  std::string format;  // a format caption, any letter case; empty: not asked for
  std::string norm = "auto";
  std::string preset;  // a saved preset's name; empty: not asked for
  std::optional<app::TOutputSettings> presetSettings;  // its settings, read once; none: read here
  bool dryRun = false;
  std::int64_t fitTarget = 0;  // --fit: the dry run sizes the jobs into it
  std::vector<std::string> inputs;
};

// With --format or --preset on the command line, takes its -i FILE words out of args (they have no -o).
std::vector<std::string> TakeFormatInputs(std::vector<std::string>& args);
void AddFormatOptions(CLI::App& app, TFormatOptions& options);
// Builds one job per input into jobs (which must hold no other job); with --dry-run prints
// them (JSON lines with json). 0 to go on converting, else the exit code.
int BuildFormatJobs(const TFormatOptions& options, std::vector<TJob>& jobs, bool json,
                    std::ostream& out, std::ostream& err);
// The jobs as built: a readable list, or one JSON object per job and line; the fields of
// extras[j] (when given) are added to job j ("  key value" lines in the list).
void PrintFormatJobs(const std::vector<TJob>& jobs, bool json, std::ostream& out,
                     const std::vector<nlohmann::ordered_json>& extras = {});

}  // namespace kino::cli
