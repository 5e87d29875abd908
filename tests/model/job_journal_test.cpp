#include "model/job_journal.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "tests/common/test_env.h"

namespace kino::app {
namespace {

TJournalJob Job(const std::string& output, TJournalState state = TJournalState::Queued) {
  TJournalJob job;
  job.Inputs = {{"in.avi", "-ss 1", "", false}};
  job.Outputs = {{output, "-c:v mpeg4", "b=1M\n", false}};
  job.State = state;
  return job;
}

TEST(JobJournalTest, RoundTripsAndRefusesWhatIsNotAJournal) {
  std::vector<TJournalJob> jobs = {Job("a.mp4", TJournalState::Finished),
                                   Job("b.mp4", TJournalState::Failed)};
  jobs[1].Message = "Output is 1.0 s long, expected 2.0 s";
  jobs[1].OutputsExisted = true;
  const auto back = JournalFromJson(nlohmann::json::parse(JournalToJson(jobs).dump()));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_TRUE(back[0].SameWork(jobs[0]));
  EXPECT_EQ(back[1].State, TJournalState::Failed);
  EXPECT_EQ(back[1].Message, jobs[1].Message);
  EXPECT_TRUE(back[1].OutputsExisted);

  for (const char* text : {"[]", R"({"format": "other", "version": 1, "jobs": []})",
                           R"({"format": "kinorama-queue", "jobs": []})",
                           R"({"format": "kinorama-queue", "version": 1, "jobs": [{}]})",
                           R"({"format": "kinorama-queue", "version": 1, "jobs": [{"inputs":
                              [{"file": "a"}], "outputs": [{"file": "b"}], "state": "odd"}]})"})
    EXPECT_THROW(JournalFromJson(nlohmann::json::parse(text)), std::runtime_error) << text;
  EXPECT_THROW(
      JournalFromJson(nlohmann::json::parse(R"({"format": "kinorama-queue", "version": 2})")),
      EJournalVersion);
}

TEST(JobJournalTest, TakingUpAnEarlierRun) {
  test::TempDir temp;
  const std::string dir = temp.path().string() + "/";
  std::ofstream(dir + "user.mp4") << "the user's own file";
  std::ofstream(dir + "half.mp4") << "half written";
  std::ofstream(dir + "done.mp4") << "finished";
  const std::vector<TJournalJob> earlier = {Job(dir + "done.mp4", TJournalState::Finished),
                                            Job(dir + "half.mp4", TJournalState::Running),
                                            Job(dir + "gone.mp4", TJournalState::Failed)};
  const auto jobs = TakeUpJobs(earlier, {Job(dir + "half.mp4"), Job(dir + "done.mp4"),
                                         Job(dir + "user.mp4"), Job(dir + "gone.mp4")});
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_EQ(jobs[0].State, TJournalState::Queued);
  EXPECT_EQ(jobs[1].State, TJournalState::Finished);
  EXPECT_EQ(jobs[2].State, TJournalState::Queued);
  EXPECT_TRUE(jobs[2].OutputsExisted);
  EXPECT_EQ(HalfWrittenOutputs(jobs), std::vector<std::string>{dir + "half.mp4"});

  auto changed = Job(dir + "done.mp4");
  changed.Outputs[0].Options = "-c:v libx264";  // other work under the same name
  EXPECT_EQ(TakeUpJobs(earlier, {changed})[0].State, TJournalState::Queued);
}

TEST(JobJournalTest, FileIsReplacedWholeAndKeptAsideWhenUnusable) {
  test::TempDir temp;
  const std::string path = (temp.path() / "queue.json").string();
  {
    TJobJournal journal;
    ASSERT_TRUE(journal.Open(path));
    EXPECT_TRUE(journal.Notice().empty());
    ASSERT_TRUE(journal.SetJobs({Job("a.mp4"), Job("b.mp4")}));
    ASSERT_TRUE(journal.SetState(1, TJournalState::Finished));
    TJobJournal second;
    EXPECT_FALSE(second.Open(path));
    EXPECT_NE(second.Notice().find("in use by another running instance"), std::string::npos);
    EXPECT_TRUE(second.SetJobs({}));  // writes nothing
  }
  TJobJournal again;
  ASSERT_TRUE(again.Open(path));
  ASSERT_EQ(again.Jobs().size(), 2u);
  EXPECT_EQ(again.Jobs()[1].State, TJournalState::Finished);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

}  // namespace
}  // namespace kino::app
