// The --format words and the printed jobs.
#include "cli/format_jobs.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kino::cli {
namespace {

using Words = std::vector<std::string>;

// Each "-i" and the word after it are taken out only when a format or preset word is present. The
// following word is taken even when it starts with '-'.
TEST(FormatJobs, InputsAreTakenOnlyWithFormat) {
  Words args = {"-i", "a.avi", "-o", "b.mp4"};
  EXPECT_TRUE(TakeFormatInputs(args).empty());
  EXPECT_EQ(args.size(), 4u);

  args = {"--threads", "2", "-i", "a.avi", "--format=mp4", "-i", "-odd name.mkv", "--json"};
  EXPECT_EQ(TakeFormatInputs(args), (Words{"a.avi", "-odd name.mkv"}));
  EXPECT_EQ(args, (Words{"--threads", "2", "--format=mp4", "--json"}));

  args = {"--preset=Mail", "-i", "a.avi", "--dry-run"};
  EXPECT_EQ(TakeFormatInputs(args), Words{"a.avi"});
  EXPECT_EQ(args, (Words{"--preset=Mail", "--dry-run"}));
  args = {"--preset", "Mail", "-i", "a.avi", "-o", "b.mp4"};
  // With "-o" present, both the "--preset Mail" form here and the format form below are refused
  // with EUsage, as is a trailing "-i" with no file.
  EXPECT_THROW(TakeFormatInputs(args), EUsage);

  args = {"--format", "mp4", "-i"};
  EXPECT_THROW(TakeFormatInputs(args), EUsage);
  args = {"--format", "mp4", "-i", "a.avi", "-o", "b.mp4"};
  EXPECT_THROW(TakeFormatInputs(args), EUsage);
}

// JSON output gives one object per line with quotes escaped. The text form prints each option
// string as it is, leading space included. Jobs are numbered from 1 within each call, so jobs[1]
// prints as job 1.
TEST(FormatJobs, PrintedAsBuilt) {
  const std::vector<TJob> jobs = {
      {{{"/m/a \"b\".avi", " -f avi", "", false}},
       {{"/m/a \"b\"_(new).mp4", " -vf \"x\" -sn", "", false}}},
      {{{"/m/c.wav", "", "", false}}, {{"/m/c_(new).mp3", " -sn", "", false}}}};
  std::ostringstream json;
  PrintFormatJobs(jobs, true, json);
  EXPECT_EQ(
      json.str(),
      "{\"job\":1,\"inputs\":[{\"file\":\"/m/a \\\"b\\\".avi\",\"options\":\" -f avi\"}],"
      "\"outputs\":[{\"file\":\"/m/a \\\"b\\\"_(new).mp4\",\"options\":\" -vf \\\"x\\\" -sn\"}]}\n"
      "{\"job\":2,\"inputs\":[{\"file\":\"/m/c.wav\",\"options\":\"\"}],"
      "\"outputs\":[{\"file\":\"/m/c_(new).mp3\",\"options\":\" -sn\"}]}\n");
  std::ostringstream text;
  PrintFormatJobs({jobs[1]}, false, text);
  EXPECT_EQ(text.str(),
            "job 1\n  input   /m/c.wav\n  options \n  output  /m/c_(new).mp3\n  options  -sn\n");
}

// File names are bytes: those that are not UTF-8 are printed with U+FFFD in their place.
TEST(FormatJobs, NamesThatAreNotUtf8ArePrintedWithReplacements) {
  const std::vector<TJob> jobs = {
      {{{"/m/bad\xff.avi", "", "", false}},
       {{"/m/bad\xff_(new).mp4", " -metadata title=Caf\xe9", "", false}}}};
  std::ostringstream json;
  PrintFormatJobs(jobs, true, json);
  // The bytes \xff and \xe9 each become the three UTF-8 bytes of U+FFFD, in file names and in
  // options alike.
  EXPECT_EQ(json.str(),
            "{\"job\":1,\"inputs\":[{\"file\":\"/m/bad\xef\xbf\xbd.avi\",\"options\":\"\"}],"
            "\"outputs\":[{\"file\":\"/m/bad\xef\xbf\xbd_(new).mp4\","
            "\"options\":\" -metadata title=Caf\xef\xbf\xbd\"}]}\n");
}

}  // namespace
}  // namespace kino::cli
