/*
 * Exercises the job journal through four parts: the line format written by JournalHeaderLine and
 * JobLine and read by JournalFromText; TakeUpJobs, which matches a new run's jobs to earlier
 * entries; HalfWrittenOutputs, which chooses the outputs to delete; and TJobJournal with its lock,
 * temporary files and refusal of paths that are not a journal. Small helpers build a one-input,
 * one-output job, read and write whole files, and fake a run cut off after noting what it wrote.
 * Each filesystem case gets its own TempDir, so leftovers from one case cannot affect the next.
 */
#include "model/job_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "model/json_bytes.h"
#include "tests/common/test_env.h"

namespace kino::app {
namespace {

namespace fs = std::filesystem;

// Every job made here has the same input and options, so jobs differ in identity only by output
// name unless a test changes more.
TJournalJob Job(const std::string& output, TJournalState state = TJournalState::Queued) {
  TJournalJob job;
  job.Inputs = {{"/in.avi", "-ss 1", "", false}};
  job.Outputs = {{output, "-c:v mpeg4", "b=1M\n", false}};
  job.State = state;
  return job;
}

std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Write(const std::string& path, const std::string& text) {
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before the next line runs.
  std::ofstream(path, std::ios::binary) << text;
}

// The job as a run that was cut off while writing it leaves it: started, what it made noted.
TJournalJob Started(const std::string& output, const std::string& content) {
  // The output is written before MadeFiles runs, so the note records the file as it stands now;
  // the removal cases then change the file or leave it.
  Write(output, content);
  TJournalJob job = Job(output, TJournalState::Running);
  job.Made = MadeFiles(job.Outputs);
  return job;
}

TEST(JobJournalTest, RoundTripKeepsEveryByteOfNamesOptionsAndMessages) {
  // Names and texts hold Latin-1 bytes that are not valid UTF-8, alongside real UTF-8. The round
  // trip must keep every byte unaltered.
  TJournalJob job = Job("/films/caf\xe9 \xff.mkv", TJournalState::Failed);  // Latin-1 bytes
  job.Inputs[0].FileName = "/films/\xc3\xa9t\xc3\xa9.avi";                  // UTF-8
  job.Inputs[0].Options = "-metadata title=\xe9t\xe9";
  // Length 7 keeps the NUL and the x after it; a plain literal would stop at the NUL.
  job.Outputs[0].Presets = std::string("b=1M\n\0x", 7);
  job.Message = "cannot open /films/caf\xe9: refused";
  job.Extra = "captions sha256 00ff";
  job.Settings = "--format MP4 --norm Auto";
  job.Made = {{job.OutputName(), {1, 2, 3, 4, 5}}};
  // torn starts true, so the test sees JournalFromText reset it.
  bool torn = true;
  const auto back = JournalFromText(JournalHeaderLine() + JobLine(job), torn);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_FALSE(torn);
  EXPECT_EQ(back[0].Inputs, job.Inputs);
  EXPECT_EQ(back[0].Outputs, job.Outputs);
  EXPECT_EQ(back[0].Message, job.Message);
  EXPECT_EQ(back[0].Extra, job.Extra);
  EXPECT_EQ(back[0].Settings, job.Settings);
  EXPECT_EQ(back[0].Made, job.Made);
  EXPECT_EQ(back[0].State, TJournalState::Failed);
  // The list includes a truncated lead byte, an encoded surrogate and an overlong slash, none of
  // them valid UTF-8. BytesToJson and BytesFromJson must still round-trip each one exactly.
  for (const std::string text : {"plain", "\xc3\xa9", "\xff", "\xc3", "\xed\xa0\x80", "\xc0\xaf"})
    EXPECT_EQ(BytesFromJson(BytesToJson(text)), text);
}

// A fitted job keeps its target and the plan of its rates; a line written before targets were
// kept (without "fit") still loads, without a target; a damaged one is refused.
TEST(JobJournalTest, ATargetSizeIsKeptAndOlderLinesLoadWithout) {
  TJournalJob fitted = Job("/out/fitted.mp4");
  fitted.Fit.Source = {30'000'000, true, 1280, 720, 29.97, true, 6, 384'000, "mp4"};
  fitted.Fit.Target = 25'000'000;
  // The budget is derived from the source and the target, so the comparison after reloading covers
  // all three parts of Fit.
  fitted.Fit.Budget = PlanBudget(fitted.Fit.Source, fitted.Fit.Target);
  ASSERT_TRUE(fitted.Fit.Budget.Possible());
  bool torn = false;
  std::vector<TJournalJob> back = JournalFromText(JournalHeaderLine() + JobLine(fitted), torn);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].Fit, fitted.Fit);
  EXPECT_TRUE(SameIdentity(back[0], fitted));
  TJournalJob otherTarget = fitted;
  otherTarget.Fit.Target = 20'000'000;
  EXPECT_FALSE(SameIdentity(otherTarget, fitted));  // another target is other work

  // A version 2 job line written by hand without the fit member.
  const std::string before =
      R"({"job":{"inputs":[{"file":"/in.avi","options":"-ss 1","presets":""}],)"
      R"("outputs":[{"file":"/out/old.mp4","options":"-c:v mpeg4","presets":"","join":false}],)"
      R"("extra":"","settings":"","state":"queued","message":"","made":[]}})" "\n";
  back = JournalFromText(JournalHeaderLine() + before, torn);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].Fit.Target, 0);
  EXPECT_EQ(back[0].OutputName(), "/out/old.mp4");
  EXPECT_EQ(back[0].Fit, TFitGoal{});

  nlohmann::json damaged = nlohmann::json::parse(JobLine(fitted));
  damaged["job"]["fit"]["target"] = -1;
  // A negative target is rejected with runtime_error rather than loaded.
  EXPECT_THROW(JournalFromText(JournalHeaderLine() + damaged.dump() + "\n", torn), std::runtime_error);
}

TEST(JobJournalTest, TextThatIsNotAWholeJournalIsRefused) {
  const std::string header = JournalHeaderLine();
  const std::string job = JobLine(Job("/a.mp4"));
  // Each text breaks the format: not an object, a wrong format name, no version, an empty job
  // line, a set line with no job to set, and a job with no inputs or outputs.
  const char* damaged[] = {
      "[]\n",
      "{\"format\":\"other\",\"version\":2}\n",
      "{\"format\":\"kinorama-queue\"}\n",
      "{\"format\":\"kinorama-queue\",\"version\":2}\n{}\n",
      "{\"format\":\"kinorama-queue\",\"version\":2}\n{\"set\":0,\"state\":\"running\","
      "\"message\":\"\",\"made\":[]}\n",
      "{\"format\":\"kinorama-queue\",\"version\":2}\n{\"job\":{\"inputs\":[],\"outputs\":[]}}\n"};
  bool torn = false;
  for (const char* text : damaged)
    EXPECT_THROW(JournalFromText(text, torn), std::runtime_error) << text;
  // An unknown state name fails the whole read. The line after it ends with a newline, so it is
  // not a cut-off last line either.
  EXPECT_THROW(
      JournalFromText(header + "{\"set\":0,\"state\":\"odd\",\"message\":\"\",\"made\":[]}\n"
                               "x\n",
                      torn),
      std::runtime_error);
  // Versions 3 and 1 throw EJournalVersion carrying the version found; version 1 is the
  // pretty-printed whole-object layout.
  for (const auto& [text, version] : std::vector<std::pair<std::string, int>>{
           {"{\"format\":\"kinorama-queue\",\"version\":3}\n", 3},
           {"{\n \"format\": \"kinorama-queue\",\n \"jobs\": [],\n \"version\": 1\n}\n", 1}}) {
    try {
      JournalFromText(text, torn);
      ADD_FAILURE() << text;
    } catch (const EJournalVersion& e) {
      EXPECT_EQ(e.version, version);
    }
  }
  // A cut-off last line is the change a crash interrupted: left out, not a damage.
  const auto jobs = JournalFromText(header + job + job.substr(0, 20), torn);
  EXPECT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(torn);
}

// What the next run may remove, each case in a fresh folder.
struct TRemovalCase {
  const char* name;
  std::function<TJournalJob(const std::string& dir)> earlier;  // makes the files too
  bool removed;
};

// A file counts as half-written only if its entry was started and noted what it made, and the file
// at the name is still that regular file. Being appended to after the note does not matter, but a
// replaced file, a link, or a finished entry means it stays.
TEST(JobJournalTest, OnlyFilesTheJobMadeAreRemovedAsHalfWritten) {
  const TRemovalCase cases[] = {
      {"never started, the user's file at its output name",
       [](const std::string& dir) {
         Write(dir + "out.mp4", "the user's");
         return Job(dir + "out.mp4", TJournalState::Running);
       },
       false},
      {"failed before opening anything, another job's finished output at the name",
       [](const std::string& dir) {
         Write(dir + "out.mp4", "finished by job 1");
         return Job(dir + "out.mp4", TJournalState::Failed);
       },
       false},
      {"started and cut off",
       [](const std::string& dir) { return Started(dir + "out.mp4", "half"); }, true},
      {"started, written on after the note",
       [](const std::string& dir) {
         TJournalJob job = Started(dir + "out.mp4", "half");
         std::ofstream(dir + "out.mp4", std::ios::app) << " and more";
         return job;
       },
       true},
      {"started, then the user put another file at the name",
       [](const std::string& dir) {
         TJournalJob job = Started(dir + "out.mp4", "half");
         fs::remove(dir + "out.mp4");
         Write(dir + "other", "the user's");
         fs::rename(dir + "other", dir + "out.mp4");
         return job;
       },
       false},
      {"started, the name now a link to the user's file",
       [](const std::string& dir) {
         TJournalJob job = Started(dir + "out.mp4", "half");
         fs::rename(dir + "out.mp4", dir + "kept.mp4");
         fs::create_symlink(dir + "kept.mp4", dir + "out.mp4");
         return job;
       },
       false},
      {"finished",
       [](const std::string& dir) {
         TJournalJob job = Started(dir + "out.mp4", "whole");
         job.State = TJournalState::Finished;
         return job;
       },
       false},
  };
  for (const TRemovalCase& c : cases) {
    test::TempDir temp;
    const std::string dir = temp.path().string() + "/";
    // Entries {0} shows the fresh job matched the earlier entry, whose state and note then drive
    // the removal decision.
    const TTakeUp takeUp = TakeUpJobs({c.earlier(dir)}, {Job(dir + "out.mp4")});
    ASSERT_EQ(takeUp.Entries, std::vector<size_t>{0}) << c.name;
    const auto removed = HalfWrittenOutputs(takeUp.Jobs[0]);
    EXPECT_EQ(removed,
              c.removed ? std::vector<std::string>{dir + "out.mp4"} : std::vector<std::string>{})
        << c.name;
  }
}

// Earlier entries match only when inputs, outputs, options, captions and settings all agree.
// Entries that do not appear in this run stay in the journal.
TEST(JobJournalTest, TakingUpMatchesTheWholeIdentityAndKeepsUnusedEntries) {
  test::TempDir temp;
  const std::string dir = temp.path().string() + "/";
  auto captioned = [&](const std::string& output, const std::string& digest) {
    TJournalJob job = Job(dir + output);
    job.Extra = "captions sha256 " + digest;
    return job;
  };
  auto named = [&](const std::string& output) {
    TJournalJob job = Job(dir + output);
    job.Settings = "--format MP4 --norm Auto";
    return job;
  };
  // The earlier finished output exists on disk, which lets the program-named job keep the name it
  // had before.
  Write(dir + "clip_(new).mp4", "finished earlier");
  std::vector<TJournalJob> earlier = {Job(dir + "done.mp4"), captioned("cap.mp4", "aa"),
                                      named("clip_(new).mp4"), Job(dir + "other.mp4")};
  for (TJournalJob& job : earlier) job.State = TJournalState::Finished;

  // Same output name but other options is a different identity, so a new entry is appended.
  TJournalJob changed = Job(dir + "done.mp4");
  changed.Outputs[0].Options = "-c:v libx264";  // other work under the same name
  const TTakeUp takeUp = TakeUpJobs(
      earlier,
      {Job(dir + "done.mp4"), changed, captioned("cap.mp4", "bb"), named("clip_(new_1).mp4")});
  ASSERT_EQ(takeUp.Jobs.size(), 6u);  // the four entries kept, two added
  // Each new job maps to a journal index: done.mp4 matches 0, the changed and re-captioned jobs
  // become new entries 4 and 5, and clip_(new_1) matches entry 2, whose output was clip_(new).
  EXPECT_EQ(takeUp.Entries, (std::vector<size_t>{0, 4, 5, 2}));
  EXPECT_EQ(takeUp.Jobs[0].State, TJournalState::Finished);
  EXPECT_EQ(takeUp.Jobs[4].State, TJournalState::Queued);  // other options
  EXPECT_EQ(takeUp.Jobs[5].State, TJournalState::Queued);  // other captions
  // The program-named job is its earlier one, under the name it was given then.
  EXPECT_EQ(takeUp.Jobs[2].State, TJournalState::Finished);
  EXPECT_EQ(takeUp.Jobs[2].OutputName(), dir + "clip_(new).mp4");
  EXPECT_EQ(takeUp.Jobs[3].State, TJournalState::Finished);  // not in this run: kept

  // Unfinished, and its name now taken by a file it did not make: this run's name stands.
  earlier[2].State = TJournalState::Failed;
  const TTakeUp again = TakeUpJobs(earlier, {named("clip_(new_1).mp4")});
  // Entries[0] is the index of the matched or added entry, used here to read the chosen name back.
  EXPECT_EQ(again.Jobs[again.Entries[0]].OutputName(), dir + "clip_(new_1).mp4");
}

// Paths that are not a journal: left exactly as they were, nothing made beside them.
struct TRefusedCase {
  const char* name;
  std::function<void(const std::string& path)> make;
};

TEST(JobJournalTest, AnythingButAJournalOrAFreeNameIsRefusedAndLeftAsItIs) {
  const TRefusedCase cases[] = {
      {"a folder", [](const std::string& p) { fs::create_directory(p); }},
      {"a media file",
       [](const std::string& p) {
         // Length 12 is given so the leading NUL bytes are written.
         Write(p, std::string("\0\0\0\x20"
                              "ftypisom",
                              12));
       }},
      {"an empty file", [](const std::string& p) { Write(p, ""); }},
      {"a pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {"a device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
      {"a link to a journal",
       [](const std::string& p) {
         Write(p + ".real", JournalHeaderLine());
         fs::create_symlink(p + ".real", p);
       }},
      {"a link to nothing", [](const std::string& p) { fs::create_symlink(p + ".none", p); }},
      {"a journal too large to be one",
       [](const std::string& p) {
         Write(p, JournalHeaderLine());
         // Grown to one byte past kJournalSizeLimit, so only its size makes it invalid.
         fs::resize_file(p, kJournalSizeLimit + 1);
       }},
  };
  for (const TRefusedCase& c : cases) {
    test::TempDir temp;
    const std::string path = temp.file("state");
    c.make(path);
    // symlink_status records a link as a link rather than as its target.
    const auto before = fs::symlink_status(path).type();
    const bool regular = before == fs::file_type::regular;
    const auto size = regular ? fs::file_size(path) : 0;
    // Contents are compared only for small regular files; the oversized case is checked by size
    // alone.
    const std::string content = regular && size < 4096 ? Content(path) : "";
    TJobJournal journal;
    EXPECT_FALSE(journal.Open(path)) << c.name;
    EXPECT_TRUE(journal.Refused()) << c.name;
    EXPECT_NE(journal.Notice().find("left as it is"), std::string::npos) << journal.Notice();
    // After a refusal SetJobs still reports success, but it must leave the path untouched.
    EXPECT_TRUE(journal.SetJobs({Job("/a.mp4")})) << c.name;  // writes nothing
    EXPECT_EQ(fs::symlink_status(path).type(), before) << c.name;
    if (regular) {
      EXPECT_EQ(fs::file_size(path), size) << c.name;
      if (size < 4096) {
        EXPECT_EQ(Content(path), content) << c.name;
      }
    }
    // No lock file and no other entry may appear: the folder holds only the path and, in the link
    // case, its .real target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".lock"))) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()),
              fs::exists(fs::symlink_status(path + ".real")) ? 2 : 1)
        << c.name;
  }
}

// Links named like temporary files point at a user's file. The journal must not write through
// them, must delete a leftover holding a journal header, and must leave the unrelated files alone.
TEST(JobJournalTest, TemporaryFilesAreItsOwnOnly) {
  test::TempDir temp;
  const std::string path = temp.file("state"), victim = temp.file("victim");
  Write(victim, "the user's");
  for (const char* name : {"state.tmp", "state.tmp-XXXXXX"})
    fs::create_symlink(victim, temp.file(name));
  Write(temp.file("state.tmp-k1Ll3d"), JournalHeaderLine());  // a rewrite cut off by a kill
  Write(temp.file("state.tmp-notmin"), "the user's too");
  TJobJournal journal;
  ASSERT_TRUE(journal.Open(path));
  ASSERT_TRUE(journal.SetJobs({Job("/a.mp4"), Job("/b.mp4")}));
  EXPECT_EQ(Content(victim), "the user's");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
  EXPECT_FALSE(fs::exists(temp.file("state.tmp-k1Ll3d")));
  EXPECT_EQ(Content(temp.file("state.tmp-notmin")), "the user's too");
  EXPECT_TRUE(fs::is_symlink(temp.file("state.tmp-XXXXXX")));
}

// A second open in the same process is refused, and the notice gives this process's pid.
TEST(JobJournalTest, AHeldJournalIsRefusedNamingItsHolder) {
  test::TempDir temp;
  const std::string path = temp.file("queue.json");
  TJobJournal journal;
  ASSERT_TRUE(journal.Open(path));
  ASSERT_TRUE(journal.SetJobs({Job("/a.mp4")}));
  TJobJournal second;
  EXPECT_FALSE(second.Open(path));
  EXPECT_TRUE(second.Refused());
  EXPECT_NE(second.Notice().find("held by another running instance (pid " +
                                 std::to_string(::getpid()) + ")"),
            std::string::npos)
      << second.Notice();
}

TEST(JobJournalTest, ChangesAreAppendedAndTheFileKeptSmall) {
  test::TempDir temp;
  const std::string path = temp.file("queue.json");
  std::vector<TJournalJob> jobs;
  // 1000 jobs make the whole file large enough that one appended state line is easy to tell apart
  // from a rewrite.
  for (int i = 0; i < 1000; ++i) jobs.push_back(Job("/out" + std::to_string(i) + ".mp4"));
  {
    TJobJournal journal;
    ASSERT_TRUE(journal.Open(path));
    ASSERT_TRUE(journal.SetJobs(jobs));
    const auto whole = fs::file_size(path);
    ASSERT_TRUE(journal.SetState(7, TJournalState::Running));
    const auto grown = fs::file_size(path) - whole;
    EXPECT_LT(grown, 200u);  // one line, not the whole journal again
    // 12000 state changes follow. The size bound below holds only if the journal compacts itself
    // rather than growing by one line per change.
    for (int round = 0; round < 12; ++round)
      for (size_t i = 0; i < jobs.size(); ++i)
        ASSERT_TRUE(journal.SetState(i, round % 2 ? TJournalState::Running : TJournalState::Failed,
                                     "round " + std::to_string(round)));
    EXPECT_LE(fs::file_size(path), 2 * whole + 200 * jobs.size());  // rewritten as it grew
    ASSERT_TRUE(journal.SetState(3, TJournalState::Finished));
  }
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(temp.path()))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  // Once the journal object is destroyed, only the file and its lock remain, with no temporary
  // files.
  EXPECT_EQ(names(), (std::vector<std::string>{"queue.json", "queue.json.lock"}));
  // The journal is readable and writable by its owner only.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A crash cut the last line short: the rest is read, and nothing is appended to the torn line.
  std::ofstream(path, std::ios::app) << "{\"set\":3,\"sta";
  TJobJournal again;
  ASSERT_TRUE(again.Open(path));
  ASSERT_EQ(again.Jobs().size(), jobs.size());
  // Entry 3 keeps Finished, because the torn set line after it is ignored; entry 4 holds the last
  // round's message.
  EXPECT_EQ(again.Jobs()[3].State, TJournalState::Finished);
  EXPECT_EQ(again.Jobs()[4].Message, "round 11");
  ASSERT_TRUE(again.SetState(5, TJournalState::Finished));
  bool torn = true;
  // Re-reading the whole file finds entry 5 finished and no torn line, so the write after
  // reopening began on a fresh line.
  EXPECT_EQ(JournalFromText(Content(path), torn)[5].State, TJournalState::Finished);
  EXPECT_FALSE(torn);
}

// Each unreadable journal is kept under path.suffix with its exact bytes, the suffix naming why.
// Open still succeeds with an empty queue, and the next SetJobs writes a fresh journal at the
// path.
TEST(JobJournalTest, DamagedAndOtherFormatsAreKeptAside) {
  const std::pair<std::string, std::string> cases[] = {
      {JournalHeaderLine() + "{\"job\":{}}\n", "damaged"},
      {"{\"format\":\"kinorama-queue\",\"version\":99}\n", "newer"},
      {"{\n \"format\": \"kinorama-queue\",\n \"jobs\": [],\n \"version\": 1\n}\n", "older"}};
  for (const auto& [text, suffix] : cases) {
    test::TempDir temp;
    const std::string path = temp.file("queue.json");
    Write(path, text);
    TJobJournal journal;
    ASSERT_TRUE(journal.Open(path)) << suffix;
    EXPECT_NE(journal.Notice().find("kept as " + path + "." + suffix), std::string::npos)
        << journal.Notice();
    EXPECT_EQ(Content(path + "." + suffix), text);
    EXPECT_TRUE(journal.Jobs().empty());
    ASSERT_TRUE(journal.SetJobs({Job("/a.mp4")}));
    bool torn = false;
    EXPECT_EQ(JournalFromText(Content(path), torn).size(), 1u);
  }
}

}  // namespace
}  // namespace kino::app
