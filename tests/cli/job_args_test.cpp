// The job words of kinorama-cli's command line and batch files.
#include <gtest/gtest.h>

#include <fstream>

#include "cli/job_args.h"
#include "tests/common/test_env.h"

namespace kino::cli {
namespace {

TEST(JobArgs, JobsAreTakenOutAndOptionStringsKeptWhole) {
  // Words other than the job words go to rest in their order, which is how --threads, 2 and --json
  // are kept. An -i after an output starts a new job, so -o ab.mkv closes the first job and -i
  // c.avi opens the second. Preset options take their value either as the next word or after '='.
  const TSplitArgs split = SplitArgs({"--threads", "2", "-i", "a.avi", "-I", "-ss 3 -t 2",
                                      "-i", "b.avi", "--input-preset", "p.txt", "-o", "ab.mp4",
                                      "-O", "-c:v libx264", "--join", "-o", "ab.mkv", "--json",
                                      "-i", "c.avi", "--input-preset=q.txt", "-o", "c.mp4",
                                      "--output-preset=r.txt"});
  EXPECT_EQ(split.rest, (std::vector<std::string>{"--threads", "2", "--json"}));
  ASSERT_EQ(split.jobs.size(), 2u);
  const TJob& first = split.jobs[0];
  ASSERT_EQ(first.inputs.size(), 2u);
  EXPECT_EQ(first.inputs[0].file, "a.avi");
  EXPECT_EQ(first.inputs[0].options, "-ss 3 -t 2");
  EXPECT_EQ(first.inputs[1].presetFile, "p.txt");
  ASSERT_EQ(first.outputs.size(), 2u);
  EXPECT_EQ(first.outputs[0].options, "-c:v libx264");
  // --join marks the output just before it, so only the first output has it set.
  EXPECT_TRUE(first.outputs[0].join);
  EXPECT_FALSE(first.outputs[1].join);
  const TJob& second = split.jobs[1];
  EXPECT_EQ(second.inputs[0].presetFile, "q.txt");
  EXPECT_EQ(second.outputs[0].presetFile, "r.txt");
}

TEST(JobArgs, ValuesOfGlobalFlagsAreNeverJobWords) {
  // The word after --log-file is taken as its value even though it reads -i. The first job
  // therefore starts at the second -i.
  const TSplitArgs split = SplitArgs({"--log-file", "-i", "-i", "a", "-o", "b"});
  EXPECT_EQ(split.rest, (std::vector<std::string>{"--log-file", "-i"}));
  ASSERT_EQ(split.jobs.size(), 1u);
  EXPECT_EQ(split.jobs[0].inputs[0].file, "a");
}

TEST(JobArgs, MisplacedWordsAreUsageErrors) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-I", "-y"}, "-I must follow -i"},
      {{"-i", "a", "-o", "b", "-I", "-y"}, "-I must follow -i"},
      {{"-i", "a", "-O", "-y", "-o", "b"}, "-O must follow -o"},
      {{"-o", "b"}, "-o b has no input before it (-i)"},
      {{"-i", "a"}, "the job of a has no output (-o)"},
      {{"-i", "a", "-o", "b", "-i", "c"}, "the job of c has no output (-o)"},
      {{"-i"}, "-i needs a value"},
      {{"-i", "a", "-I", "x", "-I", "y", "-o", "b"}, "-I given twice for one file"},
      {{"--join", "-i", "a", "-o", "b"}, "--join must follow -o"},
  };
  // Each case must throw EUsage with exactly that text. A call that returns without throwing is a
  // failure that names the expected message.
  for (const auto& [words, message] : cases) {
    try {
      SplitArgs(words);
      ADD_FAILURE() << message;
    } catch (const EUsage& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

TEST(JobArgs, BatchFiles) {
  kino::test::TempDir dir;
  const std::string path = dir.file("jobs.txt");
  // The file mixes CRLF and LF endings, a comment line and blank lines. A quoted value may hold
  // spaces, and a doubled quote inside quotes stands for one quote, as title=""A"" becomes
  // title="A". One line may hold several jobs, so these two lines give three jobs.
  std::ofstream(path) << "# two jobs\r\n"
                      << "-i \"my clip.avi\" -o out.mp4 -O \"-c:v libx264 -metadata title=\"\"A\"\"\"\r\n"
                      << "\n   \n"
                      << "-i a.mkv -I \"-ss 2\" -o a.mp4 -i b.mkv -o b.mp4\n";
  const std::vector<TJob> jobs = ReadBatchFile(path);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].inputs[0].file, "my clip.avi");
  EXPECT_EQ(jobs[0].outputs[0].options, "-c:v libx264 -metadata title=\"A\"");
  EXPECT_EQ(jobs[2].outputs[0].file, "b.mp4");

  // Rewriting the file replaces the earlier jobs. A word that is not a job word, here --threads,
  // is an error that gives the file path and its line number.
  std::ofstream(path) << "-i a -o b\n-i c --threads 2 -o d\n";
  try {
    ReadBatchFile(path);
    ADD_FAILURE();
  } catch (const EUsage& e) {
    EXPECT_EQ(std::string(e.what()), path + " line 2: unexpected word '--threads'");
  }
  // A missing batch file or preset file is a usage error, and a preset file's text comes back byte
  // for byte.
  EXPECT_THROW(ReadBatchFile(dir.file("missing.txt")), EUsage);
  EXPECT_THROW(ReadPresetFile(dir.file("missing.txt")), EUsage);
  std::ofstream(dir.file("preset.txt")) << "vcodec=mpeg4\nqscale=3\n";
  EXPECT_EQ(ReadPresetFile(dir.file("preset.txt")), "vcodec=mpeg4\nqscale=3\n");
}

// The option-string splitter ends a string at a NUL byte; the job after it would silently be lost.
TEST(JobArgs, ANulByteInABatchLineIsAnErrorNamingTheLine) {
  kino::test::TempDir dir;
  const std::string path = dir.file("jobs.txt");
  std::ofstream(path, std::ios::binary) << "-i a -o b\n-i c -o d" << '\0' << " -i e -o f\n";
  try {
    ReadBatchFile(path);
    ADD_FAILURE() << "no error";
  } catch (const EUsage& e) {
    EXPECT_EQ(std::string(e.what()), path + " line 2: a NUL byte in the line");
  }
}

}  // namespace
}  // namespace kino::cli
