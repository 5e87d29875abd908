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

}  // namespace kino::app
