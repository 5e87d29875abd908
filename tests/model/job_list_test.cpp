// The job list with a real encoder: rows, folders, outputs and tasks stay in step.
#include "model/job_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "model/fit_plan.h"
#include "model/output_options_builder.h"
#include "media/support/main_thread.h"
#include "tests/common/test_env.h"

namespace kino::app {
namespace {

// The log AddTaskFromOptions returns on success is a blank line, the notice and another blank
// line, so tests compare the whole vector against this.
const std::vector<std::string> kAdded = {"", "***File has been added to convert list.", ""};

// Each test gets a fresh temp folder, encoder and job list. ExpectInStep checks that the encoder's
// tasks and the list's rows, folders and outputs stay the same length and agree index by index.
class JobListTest : public ::testing::Test {
 protected:
  // Every fixture test builds jobs from real media files, so the media libraries are loaded before
  // each one.
  void SetUp() override { test::LoadMediaLibraries(); }

  // Adds a generated clip as the dialog would with these settings, output into the temp folder.
  std::vector<std::string> Add(const std::string& clip, TOutputSettings s = {},
                               const TFitGoal& fit = {}) {
    // The trailing slash matters: ExpectInStep compares each folder entry with the temp path plus
    // "/".
    s.OutPath = dir.path().string() + "/";
    const TSourceFacts src{test::MediaFile(clip), "", true, 320, 240};
    TBuildEnvironment env;
    env.ProcessorCount = 1;
    // As the dialog: names of queued jobs' outputs are taken too.
    env.FileExists = [this](const std::string& name) {
      for (const TOutFile& queued : jobs.OutFileList())
        if (queued.FileName == name) return true;
      return std::filesystem::exists(name);
    };
    TOutputOptions out = OutputOptions(s, src, {}, env);
    TInputOptions in = InputOptions(s, src, {});
    // The facts {2000000, 12345} are the duration and the input size. The duration is in
    // microseconds: 2,000,000 shows as "0:00:02".
    return jobs.AddTaskFromOptions(encoder, in, out, {2000000, 12345}, fit);
  }

  // Every output name of the list matches the encoder's task at the same index.
  void ExpectInStep() {
    // These are ASSERTs, so the indexed checks below never read past the end of a list.
    ASSERT_EQ(encoder.TasksCount(), jobs.Count());
    ASSERT_EQ(jobs.FolderList().size(), static_cast<size_t>(jobs.Count()));
    ASSERT_EQ(jobs.OutFileList().size(), static_cast<size_t>(jobs.Count()));
    for (int i = 0; i < jobs.Count(); ++i) {
      EXPECT_EQ(encoder.OutputOptions(i, 0).FileName, jobs.OutFileList()[i].FileName);
      // The row shows only the file's name, while the output list holds the full path.
      EXPECT_EQ(jobs.Row(i).Cells[colOutput],
                std::filesystem::path(jobs.OutFileList()[i].FileName).filename().string());
      EXPECT_EQ(jobs.FolderList()[i], dir.path().string() + "/");
    }
  }

  test::TempDir dir;
  TRIVazazir encoder;
  TJobList jobs;
};

TEST_F(JobListTest, AddingFillsTheRowAndTheLists) {
  EXPECT_EQ(Add("h264_aac.mp4"), kAdded);
  TOutputSettings avi;
  avi.Format = FormatIndex("AVI");
  // Choosing the AVI format changes the output's extension to .avi, as the check on row 1 shows.
  EXPECT_EQ(Add("mpeg4_mp3.avi", avi), kAdded);
  ExpectInStep();
  const TJobRow& row = jobs.Row(0);
  EXPECT_EQ(row.Cells[colInput], "h264_aac.mp4");
  EXPECT_EQ(row.Cells[colTotalTime], "0:00:02");
  EXPECT_EQ(row.InputSize, 12345);
  // OutputSize stays -1 until a progress report gives a size.
  EXPECT_EQ(row.OutputSize, -1);
  EXPECT_EQ(row.Cells[colOutput], "h264_aac_(new).mp4");
  // All the columns from progress onward stay empty until the job runs.
  for (int c = colProgress; c < kJobColumns; ++c) EXPECT_EQ(row.Cells[c], "");
  EXPECT_EQ(jobs.Row(1).Cells[colOutput], "mpeg4_mp3_(new).avi");
  // An output is marked Ready only when its task terminates.
  EXPECT_FALSE(jobs.OutFileList()[0].Ready);
}

TEST_F(JobListTest, UnknownOrZeroDurationShowsNA) {
  const TSourceFacts src{test::MediaFile("h264_aac.mp4"), "", true, 320, 240};
  TOutputSettings s;
  s.OutPath = dir.path().string() + "/";
  // A negative duration and a zero duration both have to show N/A instead of a time.
  for (std::int64_t duration : {std::int64_t{-1}, std::int64_t{0}}) {
    TOutputOptions out = OutputOptions(s, src, {}, {});
    // An empty environment checks no names, so each job gets a distinct name by hand. Without it,
    // the second add would be refused as a shared output.
    out.FileName = dir.file(std::to_string(jobs.Count()) + ".mp4");  // one output per job
    jobs.AddTaskFromOptions(encoder, InputOptions(s, src, {}), out, {duration, 1});
    // After the first pass there is one row and after the second there are two, so neither bad
    // duration stops the add.
    ASSERT_EQ(jobs.Count(), duration < 0 ? 1 : 2);
    EXPECT_EQ(jobs.Row(jobs.Count() - 1).Cells[colTotalTime], "N/A");
  }
}

TEST_F(JobListTest, FailuresLeaveNothingBehind) {
  Add("h264_aac.mp4");
  TInputOptions in;
  in.FileName = dir.file("missing.mp4");
  TOutputOptions out;
  out.FileName = dir.file("x.mp4");
  // An input file that does not exist fails at opening, before any row or task is made.
  std::vector<std::string> log = jobs.AddTaskFromOptions(encoder, in, out, {});
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "");
  // rfind with position 0 only matches at the start, so this is a prefix check.
  EXPECT_EQ(log[1].rfind("***File open error: ", 0), 0u) << log[1];
  // The prefix must be followed by a reason that is not empty.
  EXPECT_GT(log[1].size(), std::string("***File open error: ").size());
  EXPECT_EQ(log[2], "");

  in.FileName = test::MediaFile("h264_aac.mp4");
  // With an encoder name no one knows, the task cannot be made, so the add fails with a different
  // message.
  out.Options = " -c:v no_such_encoder";
  log = jobs.AddTaskFromOptions(encoder, in, out, {});
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].rfind("***Cannot do convert, error: ", 0), 0u) << log[1];
  // Neither failure left a row, a list entry or an encoder task behind.
  EXPECT_EQ(jobs.Count(), 1);
  ExpectInStep();
}

// With "Overwrite Existing File" two jobs could be given one output: the second is refused.
TEST_F(JobListTest, OneOutputForTwoJobsIsRefused) {
  TOutputSettings s;
  // With Overwrite, the taken-name check does not rename, so both adds ask for h264_aac_(new).mp4.
  s.Overwrite = true;
  EXPECT_EQ(Add("h264_aac.mp4", s), kAdded);
  const std::vector<std::string> log = Add("h264_aac.mp4", s);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], "***Cannot do convert, error: The output \"" + dir.file("h264_aac_(new).mp4") +
                        "\" is already the output of another job.");
  EXPECT_EQ(jobs.Count(), 1);
  ExpectInStep();
}

TEST_F(JobListTest, RemoveAndClearKeepTheFourInStep) {
  for (const char* clip : {"h264_aac.mp4", "mpeg4_mp3.avi", "vp8_vorbis.webm"}) Add(clip);
  // Out-of-range indices on either side return false and remove nothing.
  EXPECT_FALSE(jobs.Remove(encoder, -1));
  EXPECT_FALSE(jobs.Remove(encoder, 3));
  EXPECT_EQ(jobs.Count(), 3);
  // After the middle row is removed, the rows after it move down one place in their old order.
  EXPECT_TRUE(jobs.Remove(encoder, 1));
  ExpectInStep();
  EXPECT_EQ(jobs.Row(0).Cells[colInput], "h264_aac.mp4");
  EXPECT_EQ(jobs.Row(1).Cells[colInput], "vp8_vorbis.webm");
  // After Clear, all four lists are empty, and ExpectInStep still passes with zero rows.
  jobs.Clear(encoder);
  EXPECT_EQ(jobs.Count(), 0);
  ExpectInStep();
}

TEST_F(JobListTest, ProgressCells) {
  Add("h264_aac.mp4");
  TProgressInfo info;
  // A total of 0 gives no ratio, so both the progress cell and the remaining-time cell show N/A.
  info.TotalDuration = 0;
  info.CurrentDuration = 1500000;
  info.FPS = 30;
  info.CurrentSize = 4096;
  ASSERT_TRUE(jobs.ApplyProgress(info));
  const TJobRow& row = jobs.Row(0);
  EXPECT_EQ(row.Cells[colProgress], "N/A");
  EXPECT_EQ(row.Cells[colFPS], "30");
  EXPECT_EQ(row.Cells[colRemaining], "N/A");
  // 1,500,000 microseconds is cut down to whole seconds: 0:00:01.
  EXPECT_EQ(row.Cells[colCurrentTime], "0:00:01");
  EXPECT_EQ(row.OutputSize, 4096);
  info.TotalDuration = 2000000;
  info.FPS = 0;
  // With a total of 2,000,000, progress is 1,500,000 / 2,000,000 = 75%. An FPS of 0 leaves the
  // last shown value in place.
  ASSERT_TRUE(jobs.ApplyProgress(info));
  EXPECT_EQ(row.Cells[colProgress], "75%");
  EXPECT_EQ(row.Cells[colFPS], "30");  // kept
  info.TaskIndex = 1;
  // No task has index 1, so the report is refused.
  EXPECT_FALSE(jobs.ApplyProgress(info));
}

TEST_F(JobListTest, TerminationMarksProgressAndReadiness) {
  // Three sources, so three outputs: one output for two jobs is refused.
  for (const char* clip : {"h264_aac.mp4", "mpeg4_mp3.avi", "bt709.mp4"}) Add(clip);
  ASSERT_EQ(jobs.Count(), 3);
  // PlayTarget(-1) asks for the last row. It gives nothing while that row's output is not ready,
  // and here nothing has run yet.
  EXPECT_FALSE(jobs.PlayTarget(-1));
  // The fields are the task, whether it completed, whether it failed, and the failure's message.
  EXPECT_TRUE(jobs.ApplyTerminate({0, true, false, ""}));
  EXPECT_TRUE(jobs.ApplyTerminate({1, false, false, ""}));  // stopped: still ready
  EXPECT_TRUE(jobs.ApplyTerminate({2, false, true, "boom"}));
  // A negative task index names no row, so nothing is marked.
  EXPECT_FALSE(jobs.ApplyTerminate({-1, false, false, ""}));
  EXPECT_EQ(jobs.Row(0).Cells[colProgress], "100%");
  EXPECT_EQ(jobs.Row(1).Cells[colProgress], "");
  EXPECT_EQ(jobs.Row(1).Cells[colResult], "Stopped");
  // A failed row says so, not 100%, and keeps its whole reason.
  EXPECT_EQ(jobs.Row(2).Cells[colProgress], "Failed");
  EXPECT_EQ(jobs.Row(2).Cells[colResult], "boom");
  EXPECT_TRUE(jobs.Row(2).Failed());
  EXPECT_TRUE(jobs.OutFileList()[0].Ready);
  EXPECT_TRUE(jobs.OutFileList()[1].Ready);
  EXPECT_FALSE(jobs.OutFileList()[2].Ready);
  // Row 1 was stopped, yet its output counts as ready, so it can be played.
  EXPECT_EQ(jobs.PlayTarget(1), 1);
  EXPECT_FALSE(jobs.PlayTarget(2));
  EXPECT_FALSE(jobs.PlayTarget(-1));  // the last one is not ready
  EXPECT_FALSE(jobs.PlayTarget(7));
  jobs.Remove(encoder, 2);
  // Once the unready last row is gone, the new last row, row 1, is ready.
  EXPECT_EQ(jobs.PlayTarget(-1), 1);
  EXPECT_EQ(jobs.FolderTarget(0), dir.path().string() + "/");
  // An index past the end still gives the folder while the list has rows. An empty list gives
  // none.
  EXPECT_EQ(jobs.FolderTarget(9), dir.path().string() + "/");
  jobs.Clear(encoder);
  EXPECT_FALSE(jobs.FolderTarget(-1));
  EXPECT_FALSE(jobs.PlayTarget(-1));
}

// The three answers of reading back: only a failure fails the job.
TEST_F(JobListTest, ResultCells) {
  const struct {
    TResultCheck check;
    const char* cell;
    TJournalState state;
  } cases[] = {
      {{TResultState::Ok, ""}, "OK", TJournalState::Finished},
      {{TResultState::Unchecked, "The md5 format is not read back"},
       "Not checked",
       TJournalState::Finished},
      {{TResultState::Failed, "Output has no video stream"},
       "Output has no video stream",
       TJournalState::Failed},
  };
  // Each case adds its own row, so earlier results cannot leak into later cases.
  for (const auto& c : cases) {
    Add("h264_aac.mp4");
    const int row = jobs.Count() - 1;
    // The task terminates as completed before the read-back result is set, as it would in a run.
    ASSERT_TRUE(jobs.ApplyTerminate({row, true, false, ""}));
    jobs.SetResult(row, c.check);
    EXPECT_EQ(jobs.Row(row).Cells[colResult], c.cell);
    EXPECT_EQ(jobs.Row(row).Job.State, c.state) << c.cell;
  }
}

// A row's output as its task would leave it: a file of this size (sparse, so large sizes cost
// nothing).
void WriteOutput(const TJobList& jobs, int row, std::int64_t size) {
  const std::string& file = jobs.OutFileList()[row].FileName;
  // Opening an ofstream creates the file, or empties it if it exists. Resizing then gives it the
  // wanted size without writing the bytes.
  std::ofstream{file};
  std::filesystem::resize_file(file, static_cast<std::uintmax_t>(size));
}

TEST_F(JobListTest, AFinishedOutputIsMeasuredAgainstItsTarget) {
  // Sizes are shown in MB of 1,000,000 bytes with one decimal: 7,600,000 shows as "7.6 MB".
  constexpr std::int64_t kTarget = 8'000'000;
  const struct {
    std::int64_t size;
    bool fits;
    const char* result;
  } cases[] = {
      {7'600'000, true, "7.6 MB of 8.0 MB"},
      {kTarget, true, "8.0 MB of 8.0 MB"},
      {kTarget + 1, false,
       "The output is 0.1 MB larger than the target (8.0 MB of 8.0 MB); it was removed"},
      {8'400'000, false,
       "The output is 0.4 MB larger than the target (8.4 MB of 8.0 MB); it was removed"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Add("h264_aac.mp4", {}, {kTarget}), kAdded);
    const int row = jobs.Count() - 1;
    WriteOutput(jobs, row, c.size);
    ASSERT_TRUE(jobs.ApplyTerminate({row, true, false, ""}));
    // A fitting output passes. A larger one fails the job and is deleted, so its file is gone and
    // it is no longer Ready.
    EXPECT_EQ(jobs.CheckFit(row), c.fits ? TFitCheck::Fits : TFitCheck::Failed) << c.size;
    EXPECT_EQ(jobs.Row(row).Cells[colResult], c.result);
    EXPECT_EQ(jobs.Row(row).Cells[colProgress], c.fits ? "100%" : "Failed");
    EXPECT_EQ(jobs.Row(row).Job.State, c.fits ? TJournalState::Finished : TJournalState::Failed);
    // Only a failed check writes the result into the journal's message.
    EXPECT_EQ(jobs.Row(row).Job.Message, c.fits ? "" : c.result);
    EXPECT_EQ(std::filesystem::exists(jobs.OutFileList()[row].FileName), c.fits) << c.size;
    EXPECT_EQ(jobs.OutFileList()[row].Ready, c.fits);
  }
  // Read back as well, a fitting output shows its size rather than "OK"; a failed check still wins.
  jobs.SetResult(0, {TResultState::Ok, ""});
  EXPECT_EQ(jobs.Row(0).Cells[colResult], "7.6 MB of 8.0 MB");
  jobs.SetResult(1, {TResultState::Failed, "Output has no video stream"});
  EXPECT_EQ(jobs.Row(1).Cells[colResult], "Output has no video stream");
  EXPECT_EQ(jobs.Row(1).Job.State, TJournalState::Failed);
}

TEST_F(JobListTest, OnlyJobsWithATargetAreMeasured) {
  ASSERT_EQ(Add("h264_aac.mp4"), kAdded);
  // At 50 MB this would fail any small target, but the job has no target, so nothing is measured
  // and the file stays.
  WriteOutput(jobs, 0, 50'000'000);
  ASSERT_TRUE(jobs.ApplyTerminate({0, true, false, ""}));
  EXPECT_EQ(jobs.CheckFit(0), TFitCheck::Fits);
  EXPECT_EQ(jobs.Row(0).Cells[colResult], "");
  EXPECT_EQ(jobs.Row(0).Job.State, TJournalState::Finished);
  EXPECT_TRUE(std::filesystem::exists(jobs.OutFileList()[0].FileName));
}

// Over the target the job fails, but a file that took the output's name since the job made it
// is not the program's to remove.
TEST_F(JobListTest, AnOversizeFileTheJobDidNotMakeIsKept) {
  ASSERT_EQ(Add("h264_aac.mp4", {}, {1'000'000}), kAdded);
  const std::string file = jobs.OutFileList()[0].FileName;
  WriteOutput(jobs, 0, 500'000);
  TProgressInfo first;
  first.TaskIndex = 0;
  // A progress report with no sizes or times is enough for the job to note the file it is writing.
  ASSERT_TRUE(jobs.ApplyProgress(first));  // the job's own file is noted
  const std::string other = dir.file("other");
  std::ofstream{other};
  std::filesystem::resize_file(other, 2'000'000);
  // Renaming puts a different 2 MB file at the output's path, twice the 1 MB target.
  std::filesystem::rename(other, file);
  ASSERT_TRUE(jobs.ApplyTerminate({0, true, false, ""}));
  EXPECT_EQ(jobs.CheckFit(0), TFitCheck::Failed);
  EXPECT_EQ(jobs.Row(0).Job.State, TJournalState::Failed);
  EXPECT_EQ(jobs.Row(0).Job.Message,
            "The output is 1.0 MB larger than the target (2.0 MB of 1.0 MB); it was not removed: "
            "the file there is not the one this job made");
  // The job still fails on size, but the file is kept because it is not the one the job noted.
  EXPECT_TRUE(std::filesystem::exists(file));
}

// A fitted job of the default MP4 video encoder, which takes two passes.
TFitGoal PlannedGoal(std::int64_t target, bool video = true) {
  TFitGoal fit;
  // With video false, the picture size and the frame rate are zero, which makes the goal sound
  // only.
  fit.Source = {2'000'000, video, video ? 320 : 0, video ? 240 : 0, video ? 25.0 : 0.0, true, 2,
                128'000, "mp4"};
  fit.Target = target;
  // The budget planned for this source and target gives the rates the tries start from.
  fit.Budget = PlanBudget(fit.Source, fit.Target);
  return fit;
}

// The row's first pass ends as an encoder's would, having left statistics.
void EndFirstPass(TJobList& jobs, int row) {
  // Only a two-pass try has a statistics folder.
  ASSERT_TRUE(jobs.Row(row).Try.Logs);
  // A file named after the log prefix stands in for the first pass's statistics.
  std::ofstream(jobs.Row(row).Try.Logs->LogPrefix() + "-0.log") << "statistics";
  // Termination is reported by the row's current task index, which need not equal the row index.
  ASSERT_TRUE(jobs.ApplyTerminate({jobs.Row(row).Task, true, false, ""}));
}

// Two passes per try: the first into nothing, never measured; an output over its target is
// converted once more, alone, at a video rate corrected by the excess (both passes again); over
// again, the job fails and its statistics are gone.
TEST_F(JobListTest, AnOutputOverItsTargetIsConvertedOnceMoreAtALowerRate) {
  const TFitGoal fit = PlannedGoal(1'000'000);
  ASSERT_TRUE(fit.Budget.Possible());
  ASSERT_EQ(Add("h264_aac.mp4", {}, fit), kAdded);
  // A second job without a target shares the first run, then fails and is left out of the later
  // ones.
  ASSERT_EQ(Add("h264_aac.mp4"), kAdded);
  const std::string options = jobs.Row(0).Out.Options;
  const std::string file = jobs.OutFileList()[0].FileName;
  const auto encodes = [&](const char* pass, std::int64_t rate) {
    const TOutputOptions task = encoder.OutputOptions(jobs.Row(0).Task, 0);
    EXPECT_NE(task.Options.find(" -b:v " + std::to_string(rate) + " "), std::string::npos) << task.Options;
    EXPECT_NE(task.Options.find(std::string(" -pass ") + pass + " -passlogfile"), std::string::npos)
        << task.Options;
    // The first pass writes to /dev/null, and only the second writes the real output file.
    EXPECT_EQ(task.FileName, std::string(pass) == "1" ? "/dev/null" : file);
  };

  // An empty result from PrepareRun means every queued row got its task.
  EXPECT_TRUE(jobs.PrepareRun(encoder).empty());
  ASSERT_EQ(encoder.TasksCount(), 2);
  encodes("1", fit.Budget.VideoBitRate);
  const std::string logs = jobs.Row(0).Try.Logs->Path();
  ASSERT_TRUE(jobs.ApplyTerminate({1, false, true, "boom"}));  // not part of the later runs
  TProgressInfo progress;
  progress.TaskIndex = 0;
  progress.CurrentDuration = 500'000;
  progress.TotalDuration = 2'000'000;
  ASSERT_TRUE(jobs.ApplyProgress(progress));
  // Progress names the pass: 500,000 of 2,000,000 is 25% of pass 1.
  EXPECT_EQ(jobs.Row(0).Cells[colProgress], "Pass 1 of 2: 25%");
  EXPECT_TRUE(jobs.Row(0).Job.Made.empty());  // the first pass writes no output
  EndFirstPass(jobs, 0);
  EXPECT_TRUE(jobs.WaitsForSecondEncode(0));
  // After the first pass there is no output to measure, so the job counts as fitting and stays
  // Queued, with its output not ready.
  EXPECT_EQ(jobs.CheckFit(0), TFitCheck::Fits);  // nothing to measure yet
  EXPECT_EQ(jobs.Row(0).Job.State, TJournalState::Queued);
  EXPECT_FALSE(jobs.OutFileList()[0].Ready);
  EXPECT_TRUE(jobs.HasFitAgain());

  // With true, the failed row 1 is not queued again and keeps its Failed state. A plain
  // PrepareRun, as in StartRunsWhatDidNotFinish, would queue failed rows again.
  EXPECT_TRUE(jobs.PrepareRun(encoder, true).empty());
  ASSERT_EQ(encoder.TasksCount(), 1);
  encodes("2", fit.Budget.VideoBitRate);
  EXPECT_EQ(jobs.Row(1).Job.State, TJournalState::Failed);
  WriteOutput(jobs, 0, 1'200'000);
  ASSERT_TRUE(jobs.ApplyTerminate({0, true, false, ""}));
  EXPECT_EQ(jobs.Row(0).Cells[colProgress], "Pass 2 of 2: 100%");
  // 1.2 MB against a 1.0 MB target is over. This is the first try, so the output is removed and
  // the job is queued for one more try.
  EXPECT_EQ(jobs.CheckFit(0), TFitCheck::Again);
  EXPECT_FALSE(std::filesystem::exists(file));
  const TJobRow& row = jobs.Row(0);
  EXPECT_EQ(row.Job.State, TJournalState::Queued);
  EXPECT_EQ(row.Cells[colResult],
            "1.2 MB of 1.0 MB, over the target: converting again at a lower rate");
  // The new rate is derived from the planned budget and the measured 1.2 MB, and comes out below
  // the planned rate.
  const std::int64_t corrected = CorrectedVideoRate(fit.Budget, fit.Source, 1'200'000);
  EXPECT_LT(corrected, fit.Budget.VideoBitRate);
  EXPECT_EQ(row.Job.Outputs.front().Options, options);  // the journal keeps the job as given
  EXPECT_TRUE(jobs.HasFitAgain());

  // The corrected try runs both passes again, starting with pass 1 at the corrected rate.
  EXPECT_TRUE(jobs.PrepareRun(encoder, true).empty());
  encodes("1", corrected);
  EndFirstPass(jobs, 0);
  EXPECT_TRUE(jobs.WaitsForSecondEncode(0));
  EXPECT_TRUE(jobs.PrepareRun(encoder, true).empty());
  encodes("2", corrected);
  WriteOutput(jobs, 0, 1'100'000);
  ASSERT_TRUE(jobs.ApplyTerminate({0, true, false, ""}));
  // The corrected try is still over at 1.1 MB. There are no tries left, so the job fails, and its
  // output and statistics folder are removed.
  EXPECT_EQ(jobs.CheckFit(0), TFitCheck::Failed);
  EXPECT_EQ(jobs.Row(0).Job.Message,
            "The output is 0.1 MB larger than the target (1.1 MB of 1.0 MB); it was removed");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(jobs.HasFitAgain());
  EXPECT_FALSE(std::filesystem::exists(logs));
}

// The dialog's options end with the planned rate capped for one pass; the passes replace the
// cap with their own words, an encoder without two passes keeps it.
TEST_F(JobListTest, EachEncodeOfATryHasItsOwnRateWords) {
  const TFitGoal fit = PlannedGoal(1'000'000);
  // This is the one-pass cap the dialog appends to the options for the planned video rate.
  const std::string cap = FitOptions({}, fit.Budget.VideoBitRate, 0, TFitPass::Single, "");
  const struct {
    const char* options;
    std::string firstTask;  // before the statistics folder's name
  } cases[] = {
      {"-c:v libx264", "-c:v libx264 -b:v " + std::to_string(fit.Budget.VideoBitRate) +
                           " -qmin 20 -pass 1 -passlogfile \""},
      {"-c:v mjpeg", std::string("-c:v mjpeg") + cap},
  };
  for (const auto& c : cases) {
    jobs.Clear(encoder);
    TInputOptions in;
    in.FileName = test::MediaFile("h264_aac.mp4");
    TOutputOptions out;
    out.FileName = dir.file("out.mkv");
    // Each job is given the dialog's options, which end in the cap.
    out.Options = c.options + cap;
    ASSERT_EQ(jobs.AddTaskFromOptions(encoder, in, out, {2000000, 12345}, fit), kAdded);
    EXPECT_TRUE(jobs.PrepareRun(encoder).empty());
    const std::string task = encoder.OutputOptions(0, 0).Options;
    EXPECT_EQ(task.substr(0, c.firstTask.size()), c.firstTask) << task;
    // The -maxrate words appear only when the try stays single-pass. Two passes replace the cap
    // with their own rate words.
    EXPECT_EQ(task.find("-maxrate") != std::string::npos, jobs.Row(0).Try.Pass == TFitPass::Single)
        << task;
    // Whatever the tasks carry, the journal keeps the options as they were given.
    EXPECT_EQ(jobs.Row(0).Job.Outputs.front().Options, out.Options);
  }
}

// However a fitted job ends, or leaves the list, its pass statistics go with it.
TEST_F(JobListTest, PassStatisticsGoWhenTheJobEnds) {
  const struct {
    const char* name;
    std::function<void(TJobList&, TRIVazazir&)> end;
  } cases[] = {
      {"fits", [](TJobList& list, TRIVazazir&) {
         WriteOutput(list, 0, 1000);
         ASSERT_TRUE(list.ApplyTerminate({0, true, false, ""}));
         EXPECT_EQ(list.CheckFit(0), TFitCheck::Fits);
       }},
      {"fails", [](TJobList& list, TRIVazazir&) { list.ApplyTerminate({0, false, true, "boom"}); }},
      {"stopped", [](TJobList& list, TRIVazazir&) { list.ApplyTerminate({0, false, false, ""}); }},
      {"removed", [](TJobList& list, TRIVazazir& e) { EXPECT_TRUE(list.Remove(e, 0)); }},
      {"cleared", [](TJobList& list, TRIVazazir& e) { list.Clear(e); }},
  };
  for (const auto& c : cases) {
    jobs.Clear(encoder);
    // Each case starts from an empty list with one fitted two-pass job.
    ASSERT_EQ(Add("h264_aac.mp4", {}, PlannedGoal(1'000'000)), kAdded) << c.name;
    EXPECT_TRUE(jobs.PrepareRun(encoder).empty());
    const std::string logs = jobs.Row(0).Try.Logs->Path();
    // The statistics folder exists as soon as the first pass is prepared.
    EXPECT_TRUE(std::filesystem::is_directory(logs)) << c.name;
    EndFirstPass(jobs, 0);
    EXPECT_TRUE(std::filesystem::is_directory(logs)) << c.name;  // the second pass reads them
    EXPECT_TRUE(jobs.PrepareRun(encoder, true).empty());
    c.end(jobs, encoder);
    // Every way of ending or dropping the job, whether it fits, fails, is stopped, removed or
    // cleared, deletes the folder.
    EXPECT_FALSE(std::filesystem::exists(logs)) << c.name;
  }
}

// Retry (or Start) after the corrected try failed: the planned rate again, with both tries.
TEST_F(JobListTest, ARetriedJobStartsAgainFromThePlannedRate) {
  const TFitGoal fit = PlannedGoal(1'000'000);
  ASSERT_EQ(Add("h264_aac.mp4", {}, fit), kAdded);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    // The first attempt prepares a plain run. The second continues with true, after the corrected
    // try has been queued.
    EXPECT_TRUE(jobs.PrepareRun(encoder, attempt == 2).empty());
    EndFirstPass(jobs, 0);
    EXPECT_TRUE(jobs.PrepareRun(encoder, true).empty());
    WriteOutput(jobs, 0, 1'200'000);
    ASSERT_TRUE(jobs.ApplyTerminate({0, true, false, ""}));
    // The first attempt's 1.2 MB output earns a corrected try. In the second attempt, the same
    // size fails the job.
    EXPECT_EQ(jobs.CheckFit(0), attempt == 1 ? TFitCheck::Again : TFitCheck::Failed);
  }
  // Putting the job back resets it to the first try at the planned video rate.
  ASSERT_TRUE(jobs.PutBack(encoder, 0));
  EXPECT_EQ(jobs.Row(0).Try.Attempt, 1);
  EXPECT_EQ(jobs.Row(0).Try.VideoRate, fit.Budget.VideoBitRate);
  EXPECT_TRUE(jobs.PrepareRun(encoder).empty());
  EXPECT_EQ(jobs.Row(0).Try.Pass, TFitPass::First);
  EndFirstPass(jobs, 0);
  EXPECT_TRUE(jobs.PrepareRun(encoder, true).empty());
  WriteOutput(jobs, 0, 1'200'000);
  ASSERT_TRUE(jobs.ApplyTerminate({0, true, false, ""}));
  // Starting over gives the job both tries again, so the first oversize output once more leads to
  // a corrected try.
  EXPECT_EQ(jobs.CheckFit(0), TFitCheck::Again);  // a first try again, with one more after it
}

// Without video the audio rate is the one corrected, as the command line does.
TEST_F(JobListTest, ASoundOnlyOutputOverItsTargetIsConvertedOnceMore) {
  const TFitGoal fit = PlannedGoal(100'000, false);
  ASSERT_TRUE(fit.Budget.Possible());
  ASSERT_EQ(fit.Budget.VideoBitRate, 0);
  ASSERT_EQ(Add("h264_aac.mp4", {}, fit), kAdded);
  // With no video rate, the try is a single pass and has no statistics.
  EXPECT_EQ(jobs.Row(0).Try.Pass, TFitPass::Single);
  const std::string options = encoder.OutputOptions(0, 0).Options;
  WriteOutput(jobs, 0, 150'000);
  ASSERT_TRUE(jobs.ApplyTerminate({0, true, false, ""}));
  EXPECT_EQ(jobs.CheckFit(0), TFitCheck::Again);
  const std::int64_t corrected = CorrectedAudioRate(fit.Budget, 150'000);
  // 150,000 against 100,000 is 1.5 times the target, so plain scaling would give 2/3 of the
  // planned audio rate. The correction has to go lower than that.
  EXPECT_LT(corrected, fit.Budget.AudioBitRate * 2 / 3);
  EXPECT_TRUE(jobs.PrepareRun(encoder, true).empty());
  // The corrected try's options are the first try's options with the new audio rate appended.
  EXPECT_EQ(encoder.OutputOptions(0, 0).Options, options + " -b:a " + std::to_string(corrected));
  WriteOutput(jobs, 0, 120'000);
  ASSERT_TRUE(jobs.ApplyTerminate({0, true, false, ""}));
  // 120,000 is still over, and this was the second try, so the job fails.
  EXPECT_EQ(jobs.CheckFit(0), TFitCheck::Failed);
}

TEST_F(JobListTest, ARealRunFillsTheRows) {
  TOutputSettings avi;
  avi.Format = FormatIndex("AVI");
  Add("h264_aac.mp4", avi);
  Add("mpeg4_mp3.avi", avi);
  bool final = false;
  // The encoder's reports update the rows through the same methods the tests call directly.
  encoder.SetOnProgress([&](TObject*, TProgressInfo* info) { jobs.ApplyProgress(*info); });
  encoder.SetOnTerminate([&](TObject*, const TTerminateInfo& info) {
    // A terminate report with a negative task index marks the end of the whole run.
    if (info.TaskIndex < 0) final = true;
    jobs.ApplyTerminate(info);
  });
  encoder.Start(1);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Reports arrive as pending calls, which this loop runs. It sleeps 2 ms whenever nothing ran,
  // and gives up after 60 seconds.
  while (!final && std::chrono::steady_clock::now() < end)
    if (ProcessPendingCalls() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(final);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(jobs.Row(i).Cells[colProgress], "100%") << jobs.Row(i).Cells[colResult];
    EXPECT_TRUE(jobs.OutFileList()[i].Ready);
    EXPECT_TRUE(std::filesystem::exists(jobs.OutFileList()[i].FileName));
  }
  EXPECT_EQ(jobs.PlayTarget(-1), 1);
  // With every row finished, the stopped state is Idle, not Queued.
  EXPECT_EQ(StoppedState(jobs), TRunState::Idle);

  // The queue stays open: a job put back runs again in the next run, the finished one is skipped.
  ASSERT_TRUE(jobs.PutBack(encoder, 0));
  // A second PutBack of a row that is already queued is refused.
  EXPECT_FALSE(jobs.PutBack(encoder, 0));
  EXPECT_FALSE(jobs.OutFileList()[0].Ready);
  EXPECT_EQ(StoppedState(jobs), TRunState::Queued);
  EXPECT_TRUE(jobs.PrepareRun(encoder).empty());
  ASSERT_EQ(encoder.TasksCount(), 1);
  // RowOfTask maps the new run's task indices to rows. Only row 0 is queued, so task 1 has no row.
  EXPECT_EQ(jobs.RowOfTask(0), 0);
  EXPECT_EQ(jobs.RowOfTask(1), -1);
  final = false;
  encoder.Start(1);
  const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!final && std::chrono::steady_clock::now() < again)
    if (ProcessPendingCalls() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(final);
  EXPECT_EQ(jobs.Row(0).Cells[colProgress], "100%");
  EXPECT_TRUE(jobs.OutFileList()[0].Ready);
  // Row 1 was skipped, and it still shows its result from the first run.
  EXPECT_EQ(jobs.Row(1).Cells[colProgress], "100%");
}

TEST_F(JobListTest, StartRunsWhatDidNotFinish) {
  for (int i = 0; i < 4; ++i) Add("h264_aac.mp4");
  jobs.ApplyTerminate({0, true, false, ""});
  jobs.ApplyTerminate({1, false, true, "boom"});
  jobs.ApplyTerminate({2, false, false, ""});  // stopped; row 3 never started
  EXPECT_EQ(StoppedState(jobs), TRunState::Queued);
  EXPECT_TRUE(jobs.PrepareRun(encoder).empty());
  ASSERT_EQ(encoder.TasksCount(), 3);
  // Tasks follow list order and skip the finished row 0, so tasks 0 to 2 belong to rows 1 to 3.
  EXPECT_EQ(jobs.RowOfTask(0), 1);  // in the list's order
  EXPECT_EQ(jobs.RowOfTask(1), 2);
  EXPECT_EQ(jobs.RowOfTask(2), 3);
  EXPECT_EQ(jobs.Row(0).Cells[colProgress], "100%");
  // A finished row that was not queued has no task (-1).
  EXPECT_EQ(jobs.Row(0).Task, -1);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(jobs.Row(i).Job.State, TJournalState::Queued) << i;
    // Queuing a row clears the progress and result left by its last run.
    EXPECT_EQ(jobs.Row(i).Cells[colProgress], "") << i;
    EXPECT_EQ(jobs.Row(i).Cells[colResult], "") << i;
    EXPECT_EQ(encoder.OutputOptions(jobs.Row(i).Task, 0).FileName, jobs.OutFileList()[i].FileName);
  }
  // Reports go to the row of their task.
  TProgressInfo info;
  info.TaskIndex = 1;
  info.TotalDuration = 2000000;
  info.CurrentDuration = 1000000;
  // ApplyProgress returns the row it updated: task 1 belongs to row 2, and 1,000,000 of 2,000,000
  // is 50%.
  EXPECT_EQ(jobs.ApplyProgress(info), 2);
  EXPECT_EQ(jobs.Row(2).Cells[colProgress], "50%");
  // Removing a row keeps the others on their tasks.
  ASSERT_TRUE(jobs.Remove(encoder, 1));
  EXPECT_EQ(encoder.TasksCount(), 2);
  EXPECT_EQ(jobs.RowOfTask(0), 1);
  EXPECT_EQ(jobs.RowOfTask(1), 2);
  // All finished: nothing left to start.
  jobs.ApplyTerminate({0, true, false, ""});
  jobs.ApplyTerminate({1, true, false, ""});
  // Once both remaining tasks have completed, nothing is left to start.
  EXPECT_EQ(StoppedState(jobs), TRunState::Idle);
  jobs.Clear(encoder);
  EXPECT_EQ(StoppedState(jobs), TRunState::Empty);
}

TEST_F(JobListTest, APausedRunSaysSo) {
  Add("h264_aac.mp4");
  Add("h264_aac.mp4");
  TProgressInfo info;
  info.TotalDuration = 2000000;
  // The second argument is a time value. This report reaches only row 0, which has task 0, so only
  // that row counts as started.
  jobs.ApplyProgress(info, 10.0);
  jobs.SetPaused(true, 11.0);
  // Pausing marks only a row that has had progress. The row that was never started stays blank.
  EXPECT_EQ(jobs.Row(0).Cells[colResult], "Paused");
  EXPECT_EQ(jobs.Row(1).Cells[colResult], "");  // not started
  jobs.SetPaused(false, 20.0);
  // Resuming clears the Paused mark.
  EXPECT_EQ(jobs.Row(0).Cells[colResult], "");
}

TEST(ButtonStates, TheCycle) {
  const struct {
    TRunState state;
    TButtonStates buttons;
  } cases[] = {
      {TRunState::Empty, {true, false, false, false, false, false, false}},
      {TRunState::Queued, {true, true, true, true, false, false, false}},
      {TRunState::Idle, {true, true, true, false, false, false, false}},
      {TRunState::RunningThreaded, {false, false, false, false, true, true, false}},
      {TRunState::Running, {false, false, false, false, true, false, false}},
      {TRunState::Paused, {false, false, false, false, true, false, true}},
  };
  for (const auto& c : cases) {
    const TButtonStates b = ButtonStates(c.state);
    const bool got[] = {b.Add, b.Remove, b.Clear, b.Start, b.Stop, b.Pause, b.Resume};
    const bool want[] = {c.buttons.Add,  c.buttons.Remove, c.buttons.Clear, c.buttons.Start,
                         c.buttons.Stop, c.buttons.Pause,  c.buttons.Resume};
    // A failure prints the state's number and the button's index in the order above.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], want[i]) << static_cast<int>(c.state) << " " << i;
  }
}

}  // namespace
}  // namespace kino::app
