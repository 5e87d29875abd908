/*
 * Tests that MoveGlobalOptionsToInputs takes the global options out of a job's output option
 * strings and puts them at the front of the first input's string. It also tests that
 * JoinOptionWords gives a string that split_option_string turns back into the same words. The
 * fixture builds the option table once per test and hands its definitions to the mover.
 */
#include "cli/global_options.h"

#include <gtest/gtest.h>

#include "media/options/ffmpeg_opt.h"
#include "media/options/option_parser.h"

namespace kino::cli {
namespace {

class GlobalOptionsTest : public ::testing::Test {
 protected:
  GlobalOptionsTest() { table.BuildOptionTable(); }
  // Builds a two-input job, whose second input is fixed at "-ss 1", with one output per given
  // string, then runs the mover on it. The second input must come out unchanged, because only the
  // first input receives moved words.
  TJob Moved(const std::string& input, const std::vector<std::string>& outputs) {
    TJob job;
    job.inputs.push_back({"in.mp4", input, "", false});
    job.inputs.push_back({"second.mp4", "-ss 1", "", false});
    for (const std::string& o : outputs) job.outputs.push_back({"out.mp4", o, "", false});
    MoveGlobalOptionsToInputs(job, table.OptionDef());
    return job;
  }
  TCustomFFmpegOpt table;
};

TEST_F(GlobalOptionsTest, GlobalValueOptionsGoAheadOfTheFirstInput) {
  struct TCase {
    const char* input;
    std::vector<std::string> outputs;
    const char* firstInput;
    std::vector<std::string> outputsAfter;
  };
  // Moved words keep their order across the outputs and go ahead of the input's own words, so "-ss
  // 2" ends last in the second case. An output whose words all move is left as an empty string, as
  // in the last case.
  const TCase cases[] = {
      {"", {"-c copy -copyts"}, "-copyts", {"-c copy"}},
      {"-ss 2", {"-copyts -c:v libx264 -dts_delta_threshold 5 -y"},
       "-copyts -dts_delta_threshold 5 -y -ss 2", {"-c:v libx264"}},
      // Library options take their word along; a flag's negation is a flag too.
      {"", {"-preset copyts -nocopyts -an"}, "-nocopyts", {"-preset copyts -an"}},
      // Handlers (filter graphs, -vsync) and per-file options stay with the output.
      {"", {"-filter_complex \"[0:v]null\" -vsync cfr -t 1"}, "",
       {"-filter_complex \"[0:v]null\" -vsync cfr -t 1"}},
      {"-re", {"-copyts", "-hide_banner -f null"}, "-copyts -hide_banner -re", {"", "-f null"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.outputs.front());
    const TJob job = Moved(c.input, c.outputs);
    EXPECT_EQ(job.inputs[0].options, c.firstInput);
    EXPECT_EQ(job.inputs[1].options, "-ss 1");
    ASSERT_EQ(job.outputs.size(), c.outputsAfter.size());
    for (size_t i = 0; i < c.outputsAfter.size(); ++i)
      EXPECT_EQ(job.outputs[i].options, c.outputsAfter[i]);
  }
}

TEST_F(GlobalOptionsTest, JoinedWordsSplitBackTheSame) {
  const std::vector<std::string> words = {"-vf",     "drawtext=text='a b'", "-metadata",
                                          "title=\"x\"", "",           "back\\slash\\",
                                          "q\\\"",   "plain"};
  EXPECT_EQ(split_option_string(JoinOptionWords(words)), words);
}

}  // namespace
}  // namespace kino::cli
