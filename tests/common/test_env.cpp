#include "tests/common/test_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "media/support/loader.h"

namespace kino::test {

std::filesystem::path MediaDir() { return KINORAMA_TEST_MEDIA; }
std::string MediaFile(const std::string& name) { return (MediaDir() / name).string(); }
std::filesystem::path SharedMediaDir() { return KINORAMA_SHARED_MEDIA; }

void LoadMediaLibraries() {
  TFFLoader& loader = FFLoader();
  if (!loader.Loaded(kEncoderLibraries))
    ASSERT_TRUE(loader.Load(kEncoderLibraries)) << loader.LastErrMsg();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kinorama-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kino::test
