// kinorama-cli: converts files in batches through the encoder component, and inspects files
// (--info, --frame, --versions) through the decoder component.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <map>
#include <thread>

#include "model/disk_space.h"
#include "model/size_budget.h"
#include "cli/convert.h"
#include "cli/fit_run.h"
#include "cli/format_jobs.h"
#include "cli/job_args.h"
#include "cli/preset_jobs.h"
#include "cli/standard_output.h"
#include "media/decoder/decoder_tool.h"
#include "media/support/entry_tables.h"
#include "media/support/file_limit.h"
#include "media/support/loader.h"

namespace {

constexpr const char* kExamples = R"(
Jobs:
  -i INPUT [-I "input options"] [--input-preset FILE]     one or more inputs, then
  -o OUTPUT [-O "output options"] [--output-preset FILE] [--join]
  A further -i starts the next job. Option strings use the media libraries' command-line
  syntax; quote them as one argument. --join joins the job's inputs one after the other.

Examples:
  kinorama-cli -i clip.avi -o clip.mp4
  kinorama-cli -i in.mkv -o out.mp4 -O "-c:v libx264 -crf 23 -c:a aac -b:a 128k"
  kinorama-cli --threads 2 -i a.mov -o a.mp4 -i b.mov -o b.webm -O "-c:v libvpx -b:v 1M"
  kinorama-cli -i part1.mp4 -i part2.mp4 -o whole.mp4 --join
  kinorama-cli -i "testsrc2=size=640x360:duration=5" -I "-f lavfi" -o demo.mp4
  kinorama-cli --batch jobs.txt --json        (jobs.txt: one job per line, same syntax)
  kinorama-cli --format mp4 -i clip.avi       (as the options dialog: clip_(new).mp4 beside it)
  kinorama-cli --format vcd --norm pal -i a.avi -i b.mkv --dry-run --json
  kinorama-cli --preset "Mail 8 MB" -i clip.avi   (a preset saved in the options dialog)
  kinorama-cli --list-presets
  kinorama-cli --fit 25M -i talk.mkv -o talk.mp4   (at most 25,000,000 bytes; 8Mi = 8 MiB)
  kinorama-cli --info clip.avi
  kinorama-cli --frame clip.avi --at 12.5 --frame-out picture.png

Exit codes: 0 every task finished, 1 a task failed or was stopped, 2 bad usage.
Ctrl-C, SIGTERM and SIGHUP stop gracefully (outputs are finished and playable); a second
Ctrl-C aborts. -o - writes to the standard output; the display then goes to the error stream.
)";

void PrintVersion(const char* name, unsigned version) {
  // The version is packed as major << 16 | minor << 8 | micro. For example, 0x3C0A64 prints as
  // 60.10.100.
  std::printf("%-14s %u.%u.%u\n", name, version >> 16, (version >> 8) & 0xff, version & 0xff);
}

int PrintLibraryVersions() {
  kino::TFFLoader& loader = kino::FFLoader();
  // The version functions need the loaded libraries. If loading fails, the loader's message is
  // printed and the exit code is 1.
  loader.SetLibraryPath(kino::DefaultLibraryFolder());
  if (!loader.Load(kino::kEncoderLibraries)) {
    std::fprintf(stderr, "%s\n", loader.LastErrMsg().c_str());
    return 1;
  }
  PrintVersion("libavutil", av::avutil_version());
  PrintVersion("libavcodec", av::avcodec_version());
  PrintVersion("libavformat", av::avformat_version());
  PrintVersion("libavfilter", av::avfilter_version());
  PrintVersion("libavdevice", av::avdevice_version());
  PrintVersion("libswscale", av::swscale_version());
  PrintVersion("libswresample", av::swresample_version());
  return 0;
}

// Exit code 2 means bad usage, as the help footer tells users.
int Usage(const std::string& reason) {
  std::cerr << "kinorama-cli: " << reason << '\n';
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using kino::cli::TViewMode;
  kino::cli::TSplitArgs split;
  kino::cli::TFormatOptions formatOptions;
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Job words are taken out of the command line before CLI11 parses it. Option strings such as
    // -O "-c copy" start with dashes that it would otherwise read as its own flags.
    formatOptions.inputs = kino::cli::TakeFormatInputs(args);
    split = kino::cli::SplitArgs(args);
  } catch (const kino::cli::EUsage& e) {
    // A malformed job, such as -o without an earlier -i, ends the program here with exit code 2.
    return Usage(e.what());
  }

  CLI::App app{"Kinorama: converts video and audio files in batches.", "kinorama-cli"};
  app.set_version_flag("--version", "kinorama-cli " KINORAMA_VERSION, "Print Kinorama's version");
  app.footer(kExamples);
  std::string infoFile, frameFile, frameOut, batchFile, priority = "normal", logLevel, logFile;
  std::string captionsFile;
  std::string stateFile, minFree, minFreeWait, fit;
  double frameAt = 0;
  bool versions = false, json = false, quiet = false, overwrite = false, noVerify = false;
  // hardware_concurrency may return 0 when it cannot tell, so the default is at least one task.
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  app.add_option("--threads", threads, "Tasks converted at once (0: one after another in the "
                                       "main thread; default: the number of cores)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--priority", priority, "Priority of the worker threads")
      ->check(CLI::IsMember({"idle", "lowest", "lower", "normal"}));
  app.add_option("--log-level", logLevel, "Log level (default warning, error with --quiet)")
      ->check(CLI::IsMember(
          {"quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug"}));
  app.add_option("--log-file", logFile, "Also write the log to FILE")->type_name("FILE");
  app.add_option("--batch", batchFile, "Read jobs from FILE (- for the standard input), one per line")->type_name("FILE");
  app.add_flag("-y,--overwrite", overwrite, "Replace output files that already exist");
  app.add_option("--state", stateFile,
                 "Journal the batch in FILE; run again with it, finished jobs are skipped and "
                 "the others done again")
      ->type_name("FILE");
  app.add_option("--min-free", minFree,
                 "Pause while a running task's output file system has less than SIZE free "
                 "(e.g. 500M, 2G; 0: never; default 1G, at most 5 % of the file system), resume "
                 "when space returns")
      ->type_name("SIZE")
      ->check([](const std::string& text) {
        return kino::app::ParseSize(text) ? std::string() : "not a size: " + text;
      });
  app.add_option("--min-free-wait", minFreeWait,
                 "Fail a task whose output lacked disk space for longer than TIME (e.g. 90s, "
                 "10m, 1h; 0: wait for ever; default 30m); the others go on")
      ->type_name("TIME")
      ->check([](const std::string& text) {
        return kino::cli::ParseWait(text) ? std::string() : "not a time: " + text;
      });
  app.add_option("--fit", fit,
                 "Convert each job so that its output is at most SIZE (25M = 25,000,000 bytes, "
                 "8Mi = 8 MiB): two passes where the encoder can, the output read back and "
                 "converted once more at a corrected rate when it came out larger")
      ->type_name("SIZE")
      ->check([](const std::string& text) {
        return kino::app::ParseTargetSize(text)
                   ? std::string()
                   : "not a size above zero: " + text + " (e.g. 25M, 700k, 8Mi)";
      });
  app.add_option("--captions", captionsFile,
                 "Draw the captions of FILE (.srt, .sub or .pictext) onto every output video")
      ->type_name("FILE");
  app.add_flag("--json", json, "One JSON object per line for each event, for scripts");
  app.add_flag("--quiet", quiet, "No progress display");
  app.add_flag("--no-verify", noVerify,
               "Do not read finished outputs back (by default an output that cannot be opened, "
               "lacks a stream or is too short is a failed result)");
  app.add_option("--info", infoFile, "Print the information text of FILE")->type_name("FILE");
  auto* frame = app.add_option("--frame", frameFile, "Write the picture of FILE shown at --at")
                    ->type_name("FILE");
  app.add_option("--at", frameAt, "Time in seconds for --frame")->needs(frame);
  app.add_option("--frame-out", frameOut,
                 "The picture file --frame writes: PNG, JPEG or BMP by its extension")
      ->needs(frame);
  app.add_flag("--versions", versions, "Print the versions of the loaded media libraries");
  // Together with the needs() calls on --at and --frame-out, this makes --frame and --frame-out
  // come as a pair.
  frame->needs("--frame-out");
  kino::cli::AddFormatOptions(app, formatOptions);
  kino::cli::TPresetOptions presetOptions;
  // --preset is declared as excluding --format, so this must run after AddFormatOptions has
  // registered --format.
  kino::cli::AddPresetOptions(app, presetOptions, app.get_option("--format"));
  try {
    // Only the global words reach CLI11; the jobs were already split off into split.jobs.
    std::vector<std::string> reversed(split.rest.rbegin(), split.rest.rend());
    app.parse(reversed);  // the vector form takes the words last first
  } catch (const CLI::Success& e) {  // --help, --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return Usage(e.what());
  }

  // Batch-file jobs come after the command line's own jobs, so they are numbered after them.
  std::vector<kino::cli::TJob> jobs = std::move(split.jobs);
  try {
    if (!batchFile.empty())
      for (auto& job : kino::cli::ReadBatchFile(batchFile)) jobs.push_back(std::move(job));
  } catch (const kino::cli::EUsage& e) {
    return Usage(e.what());
  }
  formatOptions.preset = presetOptions.name;
  const bool buildsJobs = !formatOptions.format.empty() || !formatOptions.preset.empty();
  // The check on --fit already refused any text ParseTargetSize rejects, so the optional holds a
  // value here.
  std::int64_t fitTarget = fit.empty() ? 0 : *kino::app::ParseTargetSize(fit);
  // A preset saved with a target size is fitted as --fit does, read back and corrected.
  if (!formatOptions.preset.empty()) {
    // unread is not looked at here. PresetSettings fills it and the build step reports the
    // problem.
    std::string unread;  // reported when its jobs are built
    formatOptions.presetSettings = kino::cli::PresetSettings(formatOptions.preset, unread);
    // An explicit --fit takes priority over the target size saved in the preset.
    if (fitTarget == 0 && formatOptions.presetSettings)
      fitTarget = kino::cli::PresetFitTarget(*formatOptions.presetSettings);
  }
  formatOptions.fitTarget = fitTarget;
  // --dry-run with only --fit is accepted; it falls through to the estimate printout below.
  if (formatOptions.dryRun && !buildsJobs && fitTarget == 0)
    return Usage("--dry-run needs --format, --preset or --fit");
  // The message names whichever source set the target: --fit itself or the preset.
  if (fitTarget > 0 && !stateFile.empty())
    return Usage(fit.empty() ? "a preset with a target size cannot be used with --state"
                             : "--fit cannot be used with --state");
  if (presetOptions.list) {
    // --list-presets runs alone; any job, --format or --preset with it is a usage error.
    if (!jobs.empty() || buildsJobs) return Usage("--list-presets takes no jobs");
    return kino::cli::ListPresets(json, std::cout, std::cerr);
  }
  if (buildsJobs) {
    // BuildFormatJobs fills jobs from the inputs. A nonzero code, or a dry run that only printed
    // the jobs, ends the program here.
    const int code = kino::cli::BuildFormatJobs(formatOptions, jobs, json, std::cout, std::cerr);
    if (code != 0 || formatOptions.dryRun) return code;
  } else if (formatOptions.dryRun) {
    if (jobs.empty()) return Usage("--dry-run needs jobs");
    // For jobs written out in full, a dry run prints them with their estimates for the fit target
    // and converts nothing.
    kino::cli::PrintFormatJobs(jobs, json, std::cout, kino::cli::JobEstimates(jobs, fitTarget));
    return 0;
  }
  const bool tool = !infoFile.empty() || !frameFile.empty() || versions;
  // The inspection tools run alone; mixing them with jobs is a usage error.
  if (tool && !jobs.empty()) return Usage("--info, --frame and --versions take no jobs");
  if (!infoFile.empty()) return kino::PrintFileInfo(infoFile, std::cout, std::cerr);
  if (!frameFile.empty())
    return kino::ExtractFrame(frameFile, frameAt, frameOut, std::cerr, overwrite);
  if (versions) return PrintLibraryVersions();
  // With no jobs, help is printed. The exit code is 0 for a bare command line and 2 when global
  // flags came without any job, for example "--threads 2" alone.
  if (jobs.empty()) {
    if (!batchFile.empty()) return Usage("the batch file " + batchFile + " holds no job");
    std::cout << app.help();
    return split.rest.empty() ? 0 : 2;
  }

  // The priority text was already limited to these four words by IsMember, so at() below finds it.
  const std::map<std::string, kino::TThreadPriority> priorities = {
      {"idle", kino::tpIdle}, {"lowest", kino::tpLowest}, {"lower", kino::tpLower},
      {"normal", kino::tpNormal}};
  kino::RaiseOpenFileLimit();  // a long batch would run out of files at the usual soft limit
  kino::cli::TConvertSettings settings;
  settings.threads = threads;
  settings.priority = priorities.at(priority);
  // An output on the standard output takes it whole: the display goes to the error stream.
  const bool dataOnStdout = kino::cli::AnyOutputToStandardOutput(jobs);
  std::ostream& display = dataOnStdout ? std::cerr : std::cout;
  // JSON output comes first, then quiet. Otherwise the live view is used only when the stream the
  // display goes to is a terminal, so piped output gets plain lines.
  settings.view = json    ? TViewMode::Json
                  : quiet ? TViewMode::Quiet
                  : isatty(dataOnStdout ? STDERR_FILENO : STDOUT_FILENO) ? TViewMode::Live
                                                                         : TViewMode::Plain;
  // An explicit --log-level wins. Otherwise the level is "error" with --quiet and "warning"
  // without it.
  settings.logLevel = !logLevel.empty() ? logLevel : quiet ? "error" : "warning";
  settings.logFile = logFile;
  settings.overwrite = overwrite;
  settings.verify = !noVerify;
  settings.stateFile = stateFile;
  settings.minFree = kino::app::ReserveSetting(minFree);
  // --min-free-wait was checked by ParseWait when parsed, so the value is present. When the option
  // is absent, the settings default stays.
  if (!minFreeWait.empty()) settings.minFreeWait = *kino::cli::ParseWait(minFreeWait);
  settings.captionsFile = captionsFile;
  // A fit target from --fit or a preset sends every job through the fitting run instead of a plain
  // conversion.
  if (fitTarget > 0) return kino::cli::FitJobs(jobs, fitTarget, settings, display, std::cerr);
  return kino::cli::ConvertJobs(jobs, settings, display, std::cerr);
}
