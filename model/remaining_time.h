// The remaining time of a running task, from the speed it has been converting at: work done per
// wall-clock second since its first progress report that tells the work done (so opening the
// files, starting the encoders and filling their look-ahead do not count), applied to the work
// still to do. Work is counted in media time.
#pragma once

#include <cstdint>
#include <string>

#include "media/encoder/encoder_types.h"

namespace kino::app {

// The work a progress record says is done, in media microseconds: the media time taken in, less
// the part of what the encoders hold back that is still to be encoded; the output time for
// records without the input side; -1 while unknown (an encoder filling its look-ahead).
std::int64_t WorkDone(const TProgressInfo& info);

class TRemainingTime {
 public:
  // A progress report at wall-clock time now (seconds, any steady origin).
  void Update(const TProgressInfo& info, double now) {
    Update(WorkDone(info), info.TotalDuration, now);
  }
  // Media time done (< 0: not known yet) and in all (total < 0 when unknown), microseconds.
  void Update(std::int64_t doneUs, std::int64_t totalUs, double now);
  // Seconds left; negative while unknown (no total, or less than a second measured).
  double Seconds() const { return FSeconds; }
  // Media seconds converted per wall second; 0 while unknown.
  double Speed() const { return FSpeed; }
  // A pause of the run from now until Resumed: its wall time is not converting time.
  void Paused(double now);
  void Resumed(double now);

 private:
  bool FStarted = false;
  double FStartWall = 0;
  std::int64_t FStartDone = 0;
  double FSpeed = 0;
  double FSeconds = -1;
  double FPausedAt = -1;
};

// "h:mm:ss", rounded to the second; "N/A" for a negative or unknown time.
std::string DurationText(double seconds);
// "N/A" while unknown, else DurationText.
std::string RemainingText(double seconds);

}  // namespace kino::app
