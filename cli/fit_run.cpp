/*
 * Runs each --fit job in two stages: TFitRunner::Plan refuses jobs that cannot be sized, and Run
 * encodes, measures, and removes and re-encodes an oversized output at a corrected rate. FitJobs
 * plans every job before running any, so all refusals are reported before the first encode. It
 * then runs the possible jobs one at a time until a stop is requested. Each try is one or two
 * ConvertJobs calls whose output options get the rate options appended, and JudgeFit on the
 * measured size decides whether to keep, retry or give up. JobEstimates gives a dry run's per-job
 * size facts without encoding.
 */
#include "cli/fit_run.h"

#include <optional>

#include "cli/fit_job_facts.h"
#include "cli/json_line.h"
#include "cli/output_check.h"
#include "cli/stop_signals.h"
#include "media/decoder/ff_decoder.h"
#include "media/support/file_gate.h"
#include "media/support/loader.h"
#include "model/fit_plan.h"
#include "model/pass_log_folder.h"

namespace kino::cli {
namespace {

// A job with what planning learnt of it. facts and budget are meaningful only when Plan returned
// true.
struct TFitJob {
  TJob job;
  TJobFacts facts;
  app::TBudget budget;
};

class TFitRunner {
 public:
  TFitRunner(std::int64_t target, const TConvertSettings& settings, std::ostream& out,
             std::ostream& err)
      : FTarget(target), FSettings(settings), FOut(out), FErr(err) {}

  // Sizes the job; false (reported) when it cannot be fitted.
  bool Plan(size_t index, const TJob& job, TFitJob& plan) {
    // The job is copied even when it is refused, so plans stays aligned with jobs by index.
    plan.job = job;
    // Each stage runs only when the one before left no problem: refusal from the words, then
    // probing the input, then the budget. The first problem text found is the one reported.
    std::string problem = FitRefusal(job);
    if (problem.empty()) {
      plan.facts = ExamineJob(job);
      problem = plan.facts.problem;
    }
    if (problem.empty()) {
      plan.budget = app::PlanBudget(plan.facts.source, FTarget);
      problem = plan.budget.Refusal;
    }
    if (problem.empty()) return true;
    // A refused job is reported with size -1, which becomes null in JSON, and with 0 tries. A job
    // without outputs gets an empty file name.
    Report(index, job.outputs.empty() ? "" : job.outputs.front().file, false, problem, -1, 0);
    return false;
  }

  // The tries of one job; true when its output fits.
  bool Run(size_t index, const TFitJob& plan) {
    // One pass-log folder serves every try of this job. An empty path means it could not be made.
    app::TPassLogFolder logs;
    if (logs.Path().empty()) {
      Report(index, plan.job.outputs.front().file, false, "cannot make a folder for the pass logs", -1, 0);
      return false;
    }
    const app::TFitEncoder encoder = app::FitEncoderOf(plan.facts.videoEncoder);
    // The rates start from the budget. Each retry corrects only one of them: the video rate when
    // there is one, else the audio rate.
    std::int64_t videoRate = plan.budget.VideoBitRate, audioRate = plan.budget.AudioBitRate;
    const std::string& file = plan.job.outputs.front().file;
    // The loop ends only through a return. JudgeFit receives the attempt number, so it decides
    // when retrying gives way to TooLarge.
    for (int attempt = 1;; ++attempt) {
      if (!Encode(plan, encoder, videoRate, audioRate, logs)) {
        Report(index, file, false, "the conversion did not finish", -1, attempt);
        return false;
      }
      // No value means the written output is not a regular file that can be measured.
      const std::optional<TCreatedFile> made = RecordFile(file);
      if (!made) {
        Report(index, file, false, "the output is not a regular file to measure", -1, attempt);
        return false;
      }
      const app::TFitVerdict verdict = app::JudgeFit(made->size, FTarget, attempt);
      if (verdict.Kind == app::TFitVerdictKind::Fits) {
        Report(index, file, true, verdict.Text, made->size, attempt);
        return true;
      }
      // The output is removed on both the give-up path and the retry path, before the next try
      // writes the file again.
      RemoveRecordedFile(*made, true);  // ours, and never left behind larger than the target
      if (verdict.Kind == app::TFitVerdictKind::TooLarge) {
        Report(index, file, false, verdict.Text + "; it was removed", made->size, attempt);
        return false;
      }
      Notice(file + ": " + verdict.Text + ", over the target; converting again at a lower rate");
      // The new rate is computed from the budget and the measured size, not from the rate of the
      // try just made.
      if (videoRate > 0)
        videoRate = app::CorrectedVideoRate(plan.budget, plan.facts.source, made->size);
      else
        audioRate = app::CorrectedAudioRate(plan.budget, made->size);
    }
  }

 private:
  // One try: the first pass into nothing when the encoder takes two, then the output.
  bool Encode(const TFitJob& plan, const app::TFitEncoder& encoder, std::int64_t videoRate,
              std::int64_t audioRate, const app::TPassLogFolder& logs) {
    const TJob& job = plan.job;
    const std::string logPrefix = logs.LogPrefix();
    // Two passes are used only when the encoder supports them and there is a video rate to aim at,
    // so audio-only jobs always take a single pass.
    bool twoPass = encoder.TwoPass && videoRate > 0;
    if (twoPass) {
      TJob first = job;
      // The first pass writes to kFirstPassOutput instead of the real file.
      first.outputs.front().file = app::kFirstPassOutput;
      first.outputs.front().options +=
          app::FitOptions(encoder, videoRate, audioRate, app::TFitPass::First, logPrefix);
      // The first pass runs quiet and unverified, so only the final encode shows progress and is
      // checked.
      TConvertSettings quiet = FSettings;
      quiet.view = TViewMode::Quiet;
      quiet.verify = false;
      // A failure or a stop during the first pass ends the try as unfinished.
      if (ConvertJobs({first}, quiet, FOut, FErr) != 0 || StopRequested()) return false;
      // The second pass is used only when SecondPassPossible accepts the log folder, rate and
      // length. Otherwise the output is encoded as a single pass at the same rate.
      twoPass = app::SecondPassPossible(logs.Path(), videoRate, plan.facts.source.Length);
    }
    TJob second = job;
    second.outputs.front().options +=
        app::FitOptions(encoder, videoRate, audioRate,
                        twoPass ? app::TFitPass::Second : app::TFitPass::Single, logPrefix);
    // A try succeeds when the conversion returns 0 and no stop arrived during it.
    return ConvertJobs({second}, FSettings, FOut, FErr) == 0 && !StopRequested();
  }

  // A retry notice becomes a fit_retry JSON event, plain text in the other views, and nothing when
  // the view is quiet.
  void Notice(const std::string& text) {
    if (FSettings.view == TViewMode::Json)
      FOut << JsonLine(nlohmann::ordered_json{{"event", "fit_retry"}, {"message", text}}) << '\n';
    else if (FSettings.view != TViewMode::Quiet)
      FOut << text << '\n';
  }

  void Report(size_t index, const std::string& file, bool fits, const std::string& text,
              std::int64_t size, int tries) {
    // In JSON, every outcome, success or failure, goes to out as one fit event with the 1-based
    // job number.
    if (FSettings.view == TViewMode::Json) {
      nlohmann::ordered_json line = {{"event", "fit"},   {"job", index + 1}, {"file", file},
                                     {"fits", fits},     {"target", FTarget},
                                     {"size", size < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(size)},
                                     {"tries", tries},   {"message", text}};
      FOut << JsonLine(line) << '\n';
      return;
    }
    // Outside JSON, successes go to out and failures to err with the program prefix. The quiet
    // view does not silence them.
    std::ostream& stream = fits ? FOut : FErr;
    stream << (fits ? "" : "kinorama-cli: ") << file << ": " << text << '\n';
  }

  std::int64_t FTarget;
  TConvertSettings FSettings;
  std::ostream& FOut;
  std::ostream& FErr;
};

}  // namespace

int FitJobs(const std::vector<TJob>& jobs, std::int64_t target, const TConvertSettings& settings,
            std::ostream& out, std::ostream& err) {
  // As a plain batch: two jobs on one file are refused before anything is written.
  if (const std::string same = SameOutputs(jobs); !same.empty()) {
    err << "kinorama-cli: " << same << '\n';
    return 2;
  }
  // The loader must stay alive through planning, because ExamineJob opens inputs with the
  // libraries loaded.
  TFFDecoder loader;  // holds the libraries while the jobs' inputs are examined
  if (!loader.AVLibLoaded() && !loader.LoadAVLib(DefaultLibraryFolder())) {
    err << "kinorama-cli: " << loader.LastErrMsg() << '\n';
    return 1;
  }
  TFitRunner runner(target, settings, out, err);
  std::vector<TFitJob> plans(jobs.size());
  std::vector<bool> possible(jobs.size());
  bool allFit = true;
  // Every refusal before the first encode.
  for (size_t j = 0; j < jobs.size(); ++j)
    if (!(possible[j] = runner.Plan(j, jobs[j], plans[j]))) allFit = false;
  // A stop is checked before each job, so a stop leaves later jobs unrun and makes the result 1.
  for (size_t j = 0; j < jobs.size() && !StopRequested(); ++j)
    if (possible[j] && !runner.Run(j, plans[j])) allFit = false;
  return allFit && !StopRequested() ? 0 : 1;
}

// Returns one object per job, in job order. If the libraries fail to load, each object holds the
// load error under "refused".
std::vector<nlohmann::ordered_json> JobEstimates(const std::vector<TJob>& jobs,
                                                 std::int64_t target) {
  std::vector<nlohmann::ordered_json> estimates;
  TFFDecoder loader;  // holds the libraries while the jobs' inputs are opened
  if (!loader.AVLibLoaded() && !loader.LoadAVLib(DefaultLibraryFolder())) {
    for (size_t j = 0; j < jobs.size(); ++j) estimates.push_back({{"refused", loader.LastErrMsg()}});
    return estimates;
  }
  for (const TJob& job : jobs) {
    nlohmann::ordered_json estimate = nlohmann::ordered_json::object();
    // Without a target, nothing is refused up front. A job lacking an input or an output is not
    // probed and keeps the default source facts.
    std::string problem = target > 0 ? FitRefusal(job) : "";
    TJobFacts facts;
    if (problem.empty() && !job.inputs.empty() && !job.outputs.empty()) {
      facts = ExamineJob(job);
      problem = facts.problem;
    }
    if (!problem.empty()) {
      estimate["refused"] = problem;
    } else if (target > 0) {
      const app::TBudget budget = app::PlanBudget(facts.source, target);
      estimate["target"] = app::MegabyteText(target);
      // With the target, a budget that is not possible is reported under "refused", but "target"
      // has already been set.
      if (!budget.Possible()) {
        estimate["refused"] = budget.Refusal;
      } else {
        estimate["video_rate"] = budget.VideoBitRate;
        estimate["audio_rate"] = budget.AudioBitRate;
        estimate["estimate"] = app::MegabyteText(
            app::EstimateSize(facts.source, budget.VideoBitRate, budget.AudioBitRate));
      }
    } else {
      const std::string& options = job.outputs.front().options;
      const std::int64_t video = AskedRate(options, 'v'), audio = AskedRate(options, 'a');
      const std::int64_t size = app::EstimateSize(facts.source, video, audio);
      // A stream at its encoder's own rate cannot be told in advance.
      const bool known = size >= 0 && (!facts.source.HasVideo || video > 0) &&
                         (!facts.source.HasAudio || audio > 0);
      estimate["estimate"] = known ? nlohmann::ordered_json(app::MegabyteText(size))
                                   : nlohmann::ordered_json("unknown");
    }
    estimates.push_back(std::move(estimate));
  }
  return estimates;
}

}  // namespace kino::cli
