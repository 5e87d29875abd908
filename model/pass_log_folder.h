// A folder of its own for the statistics of a job's first pass, removed with everything in it
// when the job is done with it.
#pragma once

#include <string>

namespace kino::app {

class TPassLogFolder {
 public:
  TPassLogFolder();  // Path() is empty when no folder could be made
  ~TPassLogFolder();
  TPassLogFolder(const TPassLogFolder&) = delete;
  TPassLogFolder& operator=(const TPassLogFolder&) = delete;
  const std::string& Path() const { return FPath; }
  // What the encoders name their statistics files after.
  std::string LogPrefix() const { return FPath + "/pass"; }

 private:
  std::string FPath;
};

// Removes this user's pass-log folders in tempFolder whose process no longer runs: a run killed
// during a first pass leaves them, and a long film's statistics take gigabytes. Done once per
// process, when the first folder is made.
void SweepLeftoverPassLogs(const std::string& tempFolder);

}  // namespace kino::app
