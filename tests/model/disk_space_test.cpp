#include "model/disk_space.h"

#include <gtest/gtest.h>

#include <map>

namespace kino::app {
namespace {

TEST(DiskSpaceTest, Sizes) {
  const std::pair<const char*, std::int64_t> good[] = {
      {"0", 0},           {"1048576", 1048576}, {"64k", 65536},        {"500M", 500 << 20},
      {"1G", 1 << 30},    {"1GiB", 1 << 30},    {"1.5gb", 3 << 29},    {"2T", std::int64_t{2} << 40}};
  for (const auto& [text, bytes] : good) EXPECT_EQ(ParseSize(text), bytes) << text;
  // Beyond the 64-bit count: refused, not wrapped round to a negative reserve (no guard).
  for (const char* text : {"", "-1", "G", "1X", "1 G", "1GG", "nan", "1e19", "9999999T",
                           "9223372036854775808"})
    EXPECT_FALSE(ParseSize(text)) << text;
  EXPECT_EQ(SizeText(512), "512 B");
  EXPECT_EQ(SizeText(1536), "1.50 KiB");
  EXPECT_EQ(SizeText(1 << 30), "1.00 GiB");
  EXPECT_GT(FreeBytes("/tmp/not/there/yet.mp4"), 0);  // the nearest folder that exists
}

TEST(DiskSpaceTest, PausesBelowTheReserveAndResumesAbove) {
  std::map<std::string, std::int64_t> free = {{"/a/out.mp4", 5 << 20}, {"/b/out.mkv", 5 << 20}};
  TDiskSpaceGuard guard(4 << 20, [&](const std::string& path) { return free.at(path); });
  guard.Watch("/a/out.mp4");
  guard.Watch("/b/out.mkv");
  EXPECT_EQ(guard.Poll(), TDiskSpaceGuard::dsNone);
  free["/b/out.mkv"] = 3 << 20;
  EXPECT_EQ(guard.Poll(), TDiskSpaceGuard::dsLow);
  EXPECT_EQ(guard.Message(),
            "Low disk space: 3.00 MiB free for /b/out.mkv, 4.00 MiB reserved; paused until "
            "space is freed");
  EXPECT_EQ(guard.Poll(), TDiskSpaceGuard::dsNone);  // still low: said once
  EXPECT_TRUE(guard.Low());
  free["/b/out.mkv"] = -1;  // cannot be told: not held for it
  EXPECT_EQ(guard.Poll(), TDiskSpaceGuard::dsBack);
  EXPECT_FALSE(guard.Low());

  TDiskSpaceGuard off(0, [](const std::string&) { return std::int64_t{0}; });
  off.Watch("/a/out.mp4");
  EXPECT_EQ(off.Poll(), TDiskSpaceGuard::dsNone);
}

// The default reserve is 1 GiB but at most 5 % of the file system: on a small one the run would
// otherwise wait for ever.
TEST(DiskSpaceTest, TheAutomaticReserveFitsTheFileSystem) {
  constexpr std::int64_t MiB = 1 << 20;
  struct TCase {
    std::int64_t size, free;
    bool low;
  };
  const TCase cases[] = {
      {50 * MiB, 10 * MiB, false},                 // a small tmpfs: 2.5 MiB reserved
      {50 * MiB, 2 * MiB, true},
      {8192 * MiB, 420 * MiB, false},              // a USB stick: 409.6 MiB reserved
      {8192 * MiB, 400 * MiB, true},
      {std::int64_t{1} << 40, 900 * MiB, true},    // a large disk: 1 GiB
      {-1, 900 * MiB, true},                       // size unknown: 1 GiB
  };
  for (const TCase& c : cases) {
    TDiskSpaceGuard guard(
        kAutoMinFree, [&](const std::string&) { return c.free; },
        [&](const std::string&) { return c.size; });
    guard.Watch("/stick/out.mp4");
    EXPECT_EQ(guard.Poll() == TDiskSpaceGuard::dsLow, c.low) << c.size << " " << c.free;
  }
  EXPECT_EQ(AutoReserve(100 * MiB), 5 * MiB);
  EXPECT_EQ(AutoReserve(-1), kDefaultMinFree);
  EXPECT_GT(TotalBytes("/tmp/not/there/yet.mp4"), 0);
}

// The windows' setting and --min-free share one default: the automatic reserve, so a window's
// run on a small stick does not wait for ever either.
TEST(DiskSpaceTest, ASettingWithoutASizeMeansTheAutomaticReserve) {
  constexpr std::int64_t MiB = 1 << 20;
  const struct {
    const char* text;
    std::int64_t reserve;
  } cases[] = {
      {"", kAutoMinFree}, {"not a size", kAutoMinFree}, {"0", 0}, {"500M", 500 * MiB},
      {"2G", 2048 * MiB},
  };
  for (const auto& c : cases) EXPECT_EQ(ReserveSetting(c.text), c.reserve) << c.text;
  TDiskSpaceGuard guard(
      ReserveSetting(""), [](const std::string&) { return 10 * MiB; },
      [](const std::string&) { return 50 * MiB; });
  guard.Watch("/small/out.mp4");
  EXPECT_EQ(guard.Poll(), TDiskSpaceGuard::dsNone);
}

// Only what is watched holds the run: an output no longer watched (its job ended) on a full
// file system lets the others go on.
TEST(DiskSpaceTest, AnOutputNoLongerWatchedHoldsNothing) {
  std::map<std::string, std::int64_t> free = {{"/full/done.mp4", 0}, {"/roomy/next.mp4", 1 << 30}};
  TDiskSpaceGuard guard(4 << 20, [&](const std::string& path) { return free.at(path); });
  guard.Watch("/full/done.mp4");
  guard.Watch("/roomy/next.mp4");
  EXPECT_EQ(guard.Poll(), TDiskSpaceGuard::dsLow);
  EXPECT_EQ(guard.LowOutputs(), std::vector<std::string>{"/full/done.mp4"});
  guard.Unwatch("/full/done.mp4");
  EXPECT_EQ(guard.Poll(), TDiskSpaceGuard::dsBack);
  EXPECT_TRUE(guard.LowOutputs().empty());
}

}  // namespace
}  // namespace kino::app
