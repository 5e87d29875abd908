// The remaining time of a running task, from the speed it has been converting at: media time done
// per wall-clock second since its first progress report (so opening the files and starting the
// encoders do not count), applied to the media time still to do.
#pragma once

#include <cstdint>
#include <string>

namespace kino::app {

class TRemainingTime {
 public:
  // A progress report: media time done and in all (microseconds; total < 0 when unknown) at
  // wall-clock time now (seconds, any steady origin).
  void Update(std::int64_t doneUs, std::int64_t totalUs, double now);
  // Seconds left; negative while unknown (no total, or less than a second measured).
  double Seconds() const { return FSeconds; }
  // Media seconds converted per wall second; 0 while unknown.
  double Speed() const { return FSpeed; }

 private:
  bool FStarted = false;
  double FStartWall = 0;
  std::int64_t FStartDone = 0;
  double FSpeed = 0;
  double FSeconds = -1;
};

// "N/A" while unknown, else "HH:MM:SS".
std::string RemainingText(double seconds);

}  // namespace kino::app
