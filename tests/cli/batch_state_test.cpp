/*
 * Checks how a batch job is identified in the journal. JournalJob resolves file names against the
 * working folder at the time it is called, so the same words name different files from different
 * folders. A path through a symlink and ".." to the same file gives the same identity. The last
 * argument to JournalJob also takes part in the identity. JobExtra maps a caption file to a value
 * that depends on its content: equal files give equal values, and an empty name gives "".
 */
#include "cli/batch_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/common/test_env.h"

namespace kino::cli {
namespace {

TJob Words(const std::string& input, const std::string& output) {
  return {{{input, "-ss 1", "", false}}, {{output, "-c copy", "", false}}, ""};
}

// The working folder for the scope of the object.
class TInFolder {
 public:
  // Changes the working folder and restores the earlier one on destruction. Each scoped block
  // below therefore builds its job from one chosen folder.
  explicit TInFolder(const std::filesystem::path& folder)
      : FBefore(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~TInFolder() { std::filesystem::current_path(FBefore); }

 private:
  std::filesystem::path FBefore;
};

TEST(BatchStateTest, AJobIsKnownByItsFilesWhereverItIsNamedFrom) {
  test::TempDir temp;
  const auto a = temp.path() / "a", b = temp.path() / "b";
  std::filesystem::create_directories(a / "sub");
  std::filesystem::create_directories(b);
  std::filesystem::create_directory_symlink(a, temp.path() / "link");
  app::TJournalJob fromA, fromB;
  {
    TInFolder in(a);
    fromA = JournalJob(Words("in.avi", "out.mp4"), "");
  }
  {
    TInFolder in(b);
    fromB = JournalJob(Words("in.avi", "out.mp4"), "");
  }
  // The relative output name was made absolute against folder a when the job was built.
  EXPECT_EQ(fromA.OutputName(), (a / "out.mp4").string());
  EXPECT_FALSE(app::SameIdentity(fromA, fromB));  // same words, other files
  // Through the link and "sub/..", this names a/out.mp4, the same file fromA resolved to.
  const std::string absolute = (temp.path() / "link" / "sub" / ".." / "out.mp4").string();
  EXPECT_TRUE(app::SameIdentity(fromA, JournalJob(Words((a / "in.avi").string(), absolute), "")));
  EXPECT_FALSE(app::SameIdentity(fromA, JournalJob(Words((a / "in.avi").string(), absolute), "x")));
}

TEST(BatchStateTest, CaptionsAreKnownByTheirContent) {
  test::TempDir temp;
  const std::string one = temp.file("one.srt"), two = temp.file("two.srt");
  std::ofstream(one) << "1\n00:00:00,000 --> 00:00:01,000\nHello\n";
  std::ofstream(two) << "1\n00:00:00,000 --> 00:00:01,000\nHello\n";
  EXPECT_EQ(JobExtra(""), "");
  EXPECT_EQ(JobExtra(one), JobExtra(two));
  // The second file is rewritten with new content, so its value must now differ from the first.
  std::ofstream(two) << "1\n00:00:00,000 --> 00:00:01,000\nGoodbye\n";
  EXPECT_NE(JobExtra(one), JobExtra(two));
  EXPECT_NE(JobExtra(one), "");
}

}  // namespace
}  // namespace kino::cli
