#include "model/pass_log_folder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/common/test_env.h"

namespace kino::app {
namespace {

namespace fs = std::filesystem;

// The number of a process that has ended (and been reaped).
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

fs::path FolderWithStatistics(const fs::path& parent, const std::string& name) {
  const fs::path folder = parent / name;
  fs::create_directories(folder);
  std::ofstream(folder / "pass-0.log") << "statistics";
  return folder;
}

// Only this user's folders whose process is gone are removed; a running process's folder, a
// name that is no pass-log folder, and a link (whatever it points at) are left alone.
TEST(PassLogFolderTest, AKilledRunsStatisticsAreSweptAndNothingElse) {
  test::TempDir temp, elsewhere;
  const std::string ended = std::to_string(EndedProcess());
  const std::string running = std::to_string(::getpid());
  const fs::path left = FolderWithStatistics(temp.path(), "kinorama-fit-" + ended + "-a1b2c3");
  const fs::path inUse = FolderWithStatistics(temp.path(), "kinorama-fit-" + running + "-d4e5f6");
  const fs::path unnamed = FolderWithStatistics(temp.path(), "kinorama-fit-abc");
  const fs::path other = FolderWithStatistics(temp.path(), "kinorama-other-" + ended + "-x");
  const fs::path target = FolderWithStatistics(elsewhere.path(), "kept");
  const fs::path link = temp.path() / ("kinorama-fit-" + ended + "-link");
  fs::create_directory_symlink(target, link);

  SweepLeftoverPassLogs(temp.path().string());

  EXPECT_FALSE(fs::exists(left));
  for (const fs::path& kept : {inUse, unnamed, other, target / "pass-0.log"})
    EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST(PassLogFolderTest, AFolderCarriesItsProcessAndGoesWithIt) {
  std::string path;
  {
    TPassLogFolder folder;
    path = folder.Path();
    ASSERT_FALSE(path.empty());
    EXPECT_NE(fs::path(path).filename().string().find("kinorama-fit-" + std::to_string(::getpid()) + "-"),
              std::string::npos);
    std::ofstream(folder.LogPrefix() + "-0.log") << "statistics";
  }
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace kino::app
