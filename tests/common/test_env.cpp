/*
 * Implements the shared test helpers. It covers the clip folders fixed at build time, loading the
 * encoder's library set, a self-removing temporary folder, and running the ffmpeg tool as a child
 * process.
 */
#include "tests/common/test_env.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include "media/support/loader.h"

namespace kino::test {

std::filesystem::path MediaDir() { return KINORAMA_TEST_MEDIA; }
std::string MediaFile(const std::string& name) { return (MediaDir() / name).string(); }
std::filesystem::path SharedMediaDir() { return KINORAMA_SHARED_MEDIA; }

void LoadMediaLibraries() {
  TFFLoader& loader = FFLoader();
  // Loads only when the set is not loaded yet, so later tests in the same process reuse it.
  if (!loader.Loaded(kEncoderLibraries))
    ASSERT_TRUE(loader.Load(kEncoderLibraries)) << loader.LastErrMsg();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kinorama-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the pattern is a writable string.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

int RunFFmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for ffmpeg. A failed spawn, or a child that ends without calling
  // exit (for example by a signal), gives -1.
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kino::test
