#include "media/transcoder/frame_choice.h"

#include <algorithm>
#include <cmath>

#include "media/support/errors.h"

namespace kino {
namespace {

// At a constant rate a picture may come up to 1.1 slots early or late before it is dropped or
// repeated; a variable rate keeps stamps and only drops what would share a slot.
constexpr double kCfrTolerance = 1.1;
constexpr double kVfrTolerance = 0.6;

bool KeepsTimeLine(int method) { return method != kSyncPassthrough && method != kSyncDrop; }

}  // namespace

TSlotChoice ChooseSlots(int method, double time, std::int64_t syncOpts, double duration,
                        bool firstFrame) {
  TSlotChoice choice;
  choice.syncOpts = syncOpts;
  double start = time - static_cast<double>(syncOpts);  // where the picture begins
  double end = start + duration;                        // where it ends
  // A picture that began before the next slot but lasts into it starts at that slot.
  if (KeepsTimeLine(method) && start < 0 && end > 0) {
    time = static_cast<double>(syncOpts);
    start = 0;
  }
  switch (method) {
    case kSyncPassthrough:
    case kSyncDrop: choice.syncOpts = std::llrint(time); break;
    case kSyncVscfr:
    case kSyncCfr:
      if (method == kSyncVscfr && firstFrame && start >= 0.5) {
        choice.skippedInitial = std::llrint(start);
        end = duration;
        start = 0;
        choice.syncOpts = std::llrint(time);
      }
      if (end < -kCfrTolerance) {
        choice.slots = 0;
      } else if (end > kCfrTolerance) {
        choice.slots = std::llrint(end);
        if (start > kCfrTolerance) choice.heldSlots = std::llrint(start - 0.6);
      }
      break;
    case kSyncVfr:
      if (end <= -kVfrTolerance)
        choice.slots = 0;
      else if (end > kVfrTolerance)
        choice.syncOpts = std::llrint(time);
      break;
    default: throw EAssertionFailed("Never occur");
  }
  // Absurd lengths (damaged stamps) round to nothing sensible: never fewer than no slots.
  choice.slots = std::max<std::int64_t>(choice.slots, 0);
  choice.heldSlots = std::clamp<std::int64_t>(choice.heldSlots, 0, choice.slots);
  return choice;
}

std::int64_t EndSlots(const std::array<std::int64_t, 3>& recentHeldSlots) {
  std::array<std::int64_t, 3> sorted = recentHeldSlots;
  std::sort(sorted.begin(), sorted.end());
  return sorted[1];
}

}  // namespace kino
