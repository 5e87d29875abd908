// The output time line: which picture each slot shows. Expected sequences are what the ffmpeg
// program wrote for the same stamps (25 fps pictures into 15 and 30 fps, a gap, late pictures).
#include "media/transcoder/frame_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "media/support/errors.h"

namespace kino::test {
namespace {

// A picture on a slot boundary is nudged past it, as the engine stamps pictures.
constexpr double kNudge = 1.0 / (1 << 17);

// Runs pictures at `times` (ticks) through the choice and the end; the picture index per slot.
std::vector<int> ShownPictures(int method, const std::vector<double>& times, double duration) {
  std::vector<int> shown;
  std::int64_t syncOpts = 0;
  int held = -1;
  std::array<std::int64_t, 3> recent{};
  auto emit = [&](const TSlotChoice& c, int picture) {
    for (std::int64_t k = 0; k < c.slots; ++k)
      shown.push_back(k < c.heldSlots && held >= 0 ? held : picture);
    syncOpts = c.syncOpts + c.slots;
    std::rotate(recent.rbegin(), recent.rbegin() + 1, recent.rend());
    recent[0] = c.heldSlots;
  };
  for (size_t i = 0; i < times.size(); ++i) {
    emit(ChooseSlots(method, times[i] + kNudge, syncOpts, duration, shown.empty()),
         static_cast<int>(i));
    held = static_cast<int>(i);
  }
  TSlotChoice end;
  end.slots = end.heldSlots = EndSlots(recent);
  end.syncOpts = syncOpts;
  emit(end, held);
  return shown;
}

std::vector<double> Times(double step, int count, std::vector<int> missing = {}) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i)
    if (std::find(missing.begin(), missing.end(), i) == missing.end()) times.push_back(step * i);
  return times;
}

struct TSequenceCase {
  const char* name;
  int method;
  std::vector<double> times;
  double duration;
  std::vector<int> shown;
};

class FrameChoiceSequence : public ::testing::TestWithParam<TSequenceCase> {};

TEST_P(FrameChoiceSequence, ShowsWhatTheFfmpegProgramShows) {
  const TSequenceCase& c = GetParam();
  EXPECT_EQ(ShownPictures(c.method, c.times, c.duration), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, FrameChoiceSequence,
    ::testing::Values(
        // 25 into 15 fps: late pictures are dropped, none is shown before its time.
        TSequenceCase{"ConstantDown", kSyncCfr, Times(0.6, 12), 1, {0, 1, 2, 3, 4, 5, 7, 9, 10}},
        TSequenceCase{"VariableDown", kSyncVfr, Times(0.6, 12), 1, {0, 1, 2, 3, 4, 6, 8, 9, 11}},
        // 25 into 30 fps: one picture in five is shown twice.
        TSequenceCase{"ConstantUp", kSyncCfr, Times(1.2, 10), 1,
                      {0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 8, 9}},
        // A gap repeats the picture before it; the next picture comes at its own time.
        TSequenceCase{"ConstantOverGap", kSyncCfr, Times(1.2, 12, {5, 6, 7, 8, 9}), 1,
                      {0, 1, 2, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 6}},
        // Variable rate keeps the gap.
        TSequenceCase{"VariableOverGap", kSyncVfr, Times(1.2, 12, {5, 6, 7, 8, 9}), 1,
                      {0, 1, 2, 3, 4, 5, 6}},
        // 10 into 30 fps: pictures that last three slots fill them; filtered ones (one slot
        // long) fill gaps, and the last picture is repeated as the gaps before it were.
        TSequenceCase{"ConstantSparse", kSyncCfr, Times(3, 4), 3,
                      {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}},
        TSequenceCase{"ConstantSparseFiltered", kSyncCfr, Times(3, 4), 1,
                      {0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}}),
    [](const ::testing::TestParamInfo<TSequenceCase>& p) { return std::string(p.param.name); });

TEST(FrameChoice, LatePicturesWithinTheToleranceAreShownOnce) {
  // One tick long: 2 ticks late ends 1 tick before the slot (kept), 3 ticks late is dropped.
  EXPECT_EQ(ChooseSlots(kSyncCfr, 3, 5, 1, false).slots, 1);
  EXPECT_EQ(ChooseSlots(kSyncCfr, 2, 5, 1, false).slots, 0);
  // Variable rate: dropped once it ends 0.6 slots or more before the next slot.
  EXPECT_EQ(ChooseSlots(kSyncVfr, 3.5, 5, 1, false).slots, 1);
  EXPECT_EQ(ChooseSlots(kSyncVfr, 3.4, 5, 1, false).slots, 0);
}

TEST(FrameChoice, StampsMoveOnlyWhereTheMethodKeepsThem) {
  const TSlotChoice vfr = ChooseSlots(kSyncVfr, 12, 5, 1, false);
  EXPECT_EQ(vfr.syncOpts, 12);
  EXPECT_EQ(vfr.slots, 1);
  const TSlotChoice cfr = ChooseSlots(kSyncCfr, 12, 5, 1, false);
  EXPECT_EQ(cfr.syncOpts, 5);
  EXPECT_EQ(cfr.slots, 8);
  EXPECT_EQ(cfr.heldSlots, 6);
  EXPECT_EQ(ChooseSlots(kSyncPassthrough, 2.4, 5, 1, false).syncOpts, 2);
  EXPECT_EQ(ChooseSlots(kSyncDrop, 7.6, 5, 1, false).syncOpts, 8);
  // Constant rate from the first picture: a late start is not filled.
  const TSlotChoice first = ChooseSlots(kSyncVscfr, 3, 0, 1, true);
  EXPECT_EQ(first.skippedInitial, 3);
  EXPECT_EQ(first.syncOpts, 3);
  EXPECT_EQ(first.slots, 1);
  EXPECT_EQ(ChooseSlots(kSyncCfr, 3, 0, 1, true).slots, 4);
}

TEST(FrameChoice, DamagedStampsGiveNoNegativeCounts) {
  for (const double length : {1e30, -1e30}) {
    const TSlotChoice c = ChooseSlots(kSyncCfr, 1e25, 0, length, false);
    EXPECT_GE(c.slots, 0);
    EXPECT_GE(c.heldSlots, 0);
    EXPECT_LE(c.heldSlots, c.slots);
  }
}

TEST(FrameChoice, EndRepeatsAsRecentGapsDidAndUnknownMethodsFail) {
  EXPECT_EQ(EndSlots({0, 0, 0}), 0);
  EXPECT_EQ(EndSlots({2, 0, 2}), 2);
  EXPECT_EQ(EndSlots({5, 1, 0}), 1);
  EXPECT_THROW(ChooseSlots(3, 0, 0, 1, false), EAssertionFailed);
}

}  // namespace
}  // namespace kino::test
