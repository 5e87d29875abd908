// Which output slots a new picture fills on the output time line, by the sync method. Times are
// in encoder ticks (one tick is one output frame at a constant rate); a slot is one emitted frame.
#pragma once

#include <array>
#include <cstdint>

namespace kino {

constexpr int kSyncPassthrough = 0;
constexpr int kSyncCfr = 1;
constexpr int kSyncVfr = 2;
constexpr int kSyncVscfr = 254;  // constant rate without duplicating up to the first picture
constexpr int kSyncDrop = 255;

// The slots from the next one (`syncOpts`, possibly moved) on: the first `heldSlots` repeat the
// picture already held (they lie before the new picture's time), the rest show the new one.
struct TSlotChoice {
  std::int64_t slots = 1;
  std::int64_t heldSlots = 0;
  std::int64_t syncOpts = 0;
  // The first picture came late by this many slots and was not repeated to cover them (vscfr).
  std::int64_t skippedInitial = 0;
};

// `time`: the new picture's time; `syncOpts`: the next slot; `duration`: the picture's length;
// `firstFrame`: nothing was emitted yet. Throws on an unknown method.
TSlotChoice ChooseSlots(int method, double time, std::int64_t syncOpts, double duration,
                        bool firstFrame);

// How often the held picture is repeated at the end: as often as recent gaps were filled with
// it (the middle of the last three counts), so the output does not end a gap short.
std::int64_t EndSlots(const std::array<std::int64_t, 3>& recentHeldSlots);

}  // namespace kino
