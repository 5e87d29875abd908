// Shared helpers for the test suites.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kino::test {

// The folder of the generated clips (made by tests/fixtures/make_media.sh).
std::filesystem::path MediaDir();
std::string MediaFile(const std::string& name);
// The folder of real-world sample files, outside the project (a clone elsewhere has none).
std::filesystem::path SharedMediaDir();

// Skips the rest of the test, saying where it looked, when a real-world sample file or folder
// is missing.
#define KINO_REQUIRE_SHARED_MEDIA(path) \
  if (!std::filesystem::exists(path))   \
  GTEST_SKIP() << "real-world samples not found: looked for " << (path)

// Runs the ffmpeg tool with these arguments (quiet, overwriting); its exit status.
int RunFFmpeg(std::vector<std::string> args);

// Loads every media library the encoder uses (system search); fails the test when it cannot.
void LoadMediaLibraries();

// A fresh folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace kino::test
