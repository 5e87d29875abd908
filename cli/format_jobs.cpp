/*
 * Turns each -i file into the job the options dialog would build, for --format or --preset.
 * TakeFormatInputs pulls the -i words out of the arguments before normal parsing, and
 * AddFormatOptions registers --format, --norm and --dry-run. BuildFormatJobs loads the libraries,
 * picks the settings, and has one TFormatJobBuilder probe each input and build its input and
 * output options. The builder's FileExists check reports output names it has already handed out as
 * taken, so each name choice treats them like files on disk. PrintFormatJobs lists the jobs for a
 * dry run, with each job's size estimate merged in.
 */
#include "cli/format_jobs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/fit_run.h"
#include "cli/json_line.h"
#include "cli/preset_jobs.h"
#include "model/output_options_builder.h"
#include "media/decoder/ff_decoder.h"
#include "media/support/loader.h"
#include "media/support/utils.h"

namespace kino::cli {
namespace {

// Matches both "--format NAME" and "--format=NAME", and likewise for --preset. A longer word such
// as "--formats" does not match.
bool IsFormatWord(const std::string& word) {
  for (const std::string option : {"--format", "--preset"})
    if (word == option || word.rfind(option + "=", 0) == 0) return true;
  return false;
}

// What the dialog takes from the decoder when it is handed the file.
app::TSourceFacts SourceFacts(TFFDecoder& decoder, const std::string& fileName,
                              std::string& videoBitRate) {
  app::TSourceFacts src;
  src.FileName = fileName;
  src.ForceFormat = decoder.ForceFormat();
  src.HasVideo = decoder.FirstVideoStreamIndex() >= 0;
  int bitRate = 0;
  if (src.HasVideo) {
    const TVideoStreamInfo video = decoder.FirstVideoStreamInfo();
    src.Width = video.Width;
    src.Height = video.Height;
    // Integer division truncates, so a BitRate of 2500000 becomes "2500". Without video the text
    // is "0".
    bitRate = video.BitRate / 1000;
  }
  videoBitRate = std::to_string(bitRate);
  return src;
}

// Lengths must match first, then each character is compared through std::tolower.
bool CaseEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// The dialog's defaults with the format and norm asked for.
app::TOutputSettings FormatSettings(const TFormatOptions& options) {
  app::TOutputSettings settings;
  // FormatIndex resolves the caption. The norm loop leaves the default Norm when no entry matches.
  settings.Format = app::FormatIndex(options.format);
  for (size_t i = 0; i < app::kNorms.size(); ++i)
    if (CaseEqual(app::kNorms[i], options.norm)) settings.Norm = static_cast<int>(i);
  return settings;
}

std::string FormatSettingsText(const app::TOutputSettings& settings) {
  // at() throws std::out_of_range when Format or Norm is outside its table.
  return "--format " + std::string(app::kFormats.at(static_cast<size_t>(settings.Format))) +
         " --norm " + std::string(app::kNorms.at(static_cast<size_t>(settings.Norm)));
}

class TFormatJobBuilder {
 public:
  // settingsText: what the outputs were named and built from (the same in a later run means the
  // same job). sourceBitRate: the video bit rate is the source's, as the dialog shows it for a
  // new file; a preset applied there replaces it.
  TFormatJobBuilder(const app::TOutputSettings& settings, std::string settingsText,
                    bool sourceBitRate)
      : FSettings(settings), FSettingsText(std::move(settingsText)),
        FSourceBitRate(sourceBitRate) {
    FEnv = app::MachineEnvironment(ProgramDirectory());
    // Names taken by an earlier job of this command line count as existing files.
    FEnv.FileExists = [this](const std::string& name) {
      std::error_code ignored;
      // An error from exists, such as a permission error, is ignored and counts as not existing.
      return FTaken.count(name) > 0 || std::filesystem::exists(name, ignored);
    };
  }
  TFormatJobBuilder(const TFormatJobBuilder&) = delete;
  TFormatJobBuilder& operator=(const TFormatJobBuilder&) = delete;

  bool Build(const std::string& input, TJob& job, std::string& error) {
    // The input is made absolute and normalised, so the file name handed to the dialog logic does
    // not depend on how it was typed.
    const std::string fileName = std::filesystem::absolute(input).lexically_normal().string();
    TFFDecoder decoder;
    if (!decoder.LoadFile(fileName)) {
      error = decoder.LastErrMsg();
      return false;
    }
    app::TOutputSettings settings = FSettings;
    std::string sourceBitRate;
    const app::TSourceFacts src = SourceFacts(decoder, fileName, sourceBitRate);
    // Only --format takes the source's rate; a preset keeps its saved bit rate.
    if (FSourceBitRate) settings.VideoBitRate = sourceBitRate;
    const TOutputOptions out = app::OutputOptions(settings, src, {}, FEnv);
    const TInputOptions in = app::InputOptions(settings, src, {});
    // The name is recorded after the build, so the next input's name choice sees it as taken.
    FTaken.insert(out.FileName);
    // Each job gets exactly one input and one output.
    job.inputs = {{in.FileName, in.Options, "", false}};
    job.outputs = {{out.FileName, out.Options, "", false}};
    job.settings = FSettingsText;
    return true;
  }

 private:
  app::TOutputSettings FSettings;
  std::string FSettingsText;
  bool FSourceBitRate;
  app::TBuildEnvironment FEnv;
  std::set<std::string> FTaken;
};

}  // namespace

// Returns nothing and leaves args untouched unless a format word is present. Otherwise every "-i
// VALUE" pair is removed and the other words are kept in order. Any -o is a usage error, and so is
// a trailing -i.
std::vector<std::string> TakeFormatInputs(std::vector<std::string>& args) {
  std::vector<std::string> inputs;
  if (std::none_of(args.begin(), args.end(), IsFormatWord)) return inputs;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o") throw EUsage("--format and --preset name the outputs themselves (no -o)");
    if (args[i] != "-i") {
      rest.push_back(args[i]);
      continue;
    }
    if (i + 1 >= args.size()) throw EUsage("-i needs a value");
    inputs.push_back(args[++i]);
  }
  args = std::move(rest);
  return inputs;
}

void AddFormatOptions(CLI::App& app, TFormatOptions& options) {
  // The format captions double as the accepted --format values, compared without regard to case.
  std::vector<std::string> formats(app::kFormats.begin(), app::kFormats.end());
  auto* format = app.add_option("--format", options.format,
                                "Convert each -i FILE as the options dialog would with its default "
                                "settings for format NAME")
                     ->type_name("NAME")
                     ->check(CLI::IsMember(formats, CLI::ignore_case));
  app.add_option("--norm", options.norm, "Norm of the VCD and DVD formats (default auto)")
      ->check(CLI::IsMember({"auto", "pal", "ntsc"}, CLI::ignore_case))
      ->needs(format);
  app.add_flag("--dry-run", options.dryRun,
               "Print the jobs --format or --preset builds with the expected size of each (with "
               "--fit: the rates that fit it), convert nothing");
}

int BuildFormatJobs(const TFormatOptions& options, std::vector<TJob>& jobs, bool json,
                    std::ostream& out, std::ostream& err) {
  const std::string option = options.preset.empty() ? "--format" : "--preset";
  // jobs holds whatever the usual -i/-o parsing built, and any such job is a usage error here.
  if (!jobs.empty()) {
    err << "kinorama-cli: " << option << " takes only -i FILE jobs\n";
    return 2;
  }
  if (options.inputs.empty()) {
    err << "kinorama-cli: " << option << " needs at least one -i FILE\n";
    return 2;
  }
  // Preset settings read earlier are reused. Otherwise they are read here, and a failed read is a
  // usage error.
  std::optional<app::TOutputSettings> preset = options.presetSettings;
  if (!options.preset.empty() && !preset) {
    std::string error;
    preset = PresetSettings(options.preset, error);
    if (!preset) {
      err << "kinorama-cli: " << error << '\n';
      return 2;
    }
  }
  // The loader keeps the libraries loaded until return, covering both the builds and the dry-run
  // estimates.
  TFFDecoder loader;
  if (!loader.AVLibLoaded() && !loader.LoadAVLib(DefaultLibraryFolder())) {
    err << "kinorama-cli: " << loader.LastErrMsg() << '\n';
    return 1;
  }
  const app::TOutputSettings settings = preset ? *preset : FormatSettings(options);
  // The last argument is true only for --format, so only then does the source's bit rate replace
  // the default.
  TFormatJobBuilder builder(settings,
                            preset ? PresetSettingsText(options.preset, settings)
                                   : FormatSettingsText(settings),
                            !preset);
  int code = 0;
  // A failing input is reported and skipped while the rest are still built, and the exit code
  // becomes 1.
  for (const std::string& input : options.inputs) {
    TJob job;
    std::string error;
    if (builder.Build(input, job, error)) {
      jobs.push_back(std::move(job));
    } else {
      err << "kinorama-cli: " << error << '\n';
      code = 1;
    }
  }
  // The dry run prints even when some inputs failed. A fitTarget of 0 asks only for the estimates
  // from the options' own rates.
  if (options.dryRun) PrintFormatJobs(jobs, json, out, JobEstimates(jobs, options.fitTarget));
  return code;
}

void PrintFormatJobs(const std::vector<TJob>& jobs, bool json, std::ostream& out,
                     const std::vector<nlohmann::ordered_json>& extras) {
  // A missing extras entry adds no fields. In JSON, an extra key is written after the fixed
  // fields, and one with the same name as a fixed field replaces its value.
  for (size_t j = 0; j < jobs.size(); ++j) {
    const nlohmann::ordered_json extra =
        j < extras.size() ? extras[j] : nlohmann::ordered_json::object();
    if (json) {
      nlohmann::ordered_json line = {{"job", j + 1},
                                     {"inputs", nlohmann::ordered_json::array()},
                                     {"outputs", nlohmann::ordered_json::array()}};
      for (const TJobFile& f : jobs[j].inputs)
        line["inputs"].push_back({{"file", f.file}, {"options", f.options}});
      for (const TJobFile& f : jobs[j].outputs)
        line["outputs"].push_back({{"file", f.file}, {"options", f.options}});
      for (const auto& [key, value] : extra.items()) line[key] = value;
      out << JsonLine(line) << '\n';
      continue;
    }
    out << "job " << j + 1 << '\n';
    for (const TJobFile& f : jobs[j].inputs)
      out << "  input   " << f.file << "\n  options " << f.options << '\n';
    for (const TJobFile& f : jobs[j].outputs)
      out << "  output  " << f.file << "\n  options " << f.options << '\n';
    // In the list, string values are shown without quotes and others as JSON text, such as 8000000
    // or null.
    for (const auto& [key, value] : extra.items())
      out << "  " << key << ' ' << (value.is_string() ? value.get<std::string>() : value.dump())
          << '\n';
  }
}

}  // namespace kino::cli
