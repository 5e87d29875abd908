// Whole files of the command line (batch, presets) read with an upper size from any kind of
// file: a FIFO or a device has no size to check first.
#include "cli/bounded_read.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "cli/job_args.h"
#include "tests/common/test_env.h"
#include "tests/common/unsized_files.h"

namespace kino::cli {
namespace {

constexpr size_t kLimit = 1000;

enum class TKind { Regular, Fifo, EndlessDevice };

struct TCase {
  const char* name;
  TKind kind;
  size_t bytes;  // what the file holds (an endless device: unused)
  bool read;
};

// Makes the file of the case at path; a FIFO's writer lives as long as the returned object.
std::unique_ptr<test::TFedFifo> MakeFile(const TCase& c, const std::string& path) {
  switch (c.kind) {
    case TKind::Regular: std::ofstream(path) << std::string(c.bytes, 'x'); break;
    case TKind::Fifo: return std::make_unique<test::TFedFifo>(path, c.bytes);
    case TKind::EndlessDevice: test::LinkToEndlessDevice(path); break;
  }
  return nullptr;
}

class BoundedRead : public ::testing::TestWithParam<TCase> {};

TEST_P(BoundedRead, ReadsAtMostTheLimitAndOneByteMore) {
  const TCase& c = GetParam();
  test::TempDir dir;
  const std::string path = dir.file("jobs.txt");
  const auto fifo = MakeFile(c, path);
  std::string error;
  const std::optional<std::string> text = ReadBounded(path, kLimit, "the batch file", error);
  ASSERT_EQ(text.has_value(), c.read) << error;
  if (c.read)
    EXPECT_EQ(text->size(), c.bytes);
  else
    EXPECT_EQ(error, "the batch file " + path + " is larger than 1000 B");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BoundedRead,
    ::testing::Values(TCase{"RegularAtTheLimit", TKind::Regular, kLimit, true},
                      TCase{"RegularOverTheLimit", TKind::Regular, kLimit + 1, false},
                      TCase{"FifoUnderTheLimit", TKind::Fifo, 500, true},
                      TCase{"FifoOverTheLimit", TKind::Fifo, 3000, false},
                      TCase{"LinkToDevZero", TKind::EndlessDevice, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The readers of the command line's files go through it.
TEST(BoundedRead, BatchAndPresetFilesNamingAnEndlessDeviceAreRefused) {
  test::TempDir dir;
  const std::string path = dir.file("endless");
  test::LinkToEndlessDevice(path);
  EXPECT_THROW(ReadBatchFile(path), EUsage);
  EXPECT_THROW(ReadPresetFile(path), EUsage);
  std::string error;
  EXPECT_FALSE(ReadBounded(dir.file("missing.txt"), kLimit, "the preset file", error));
  EXPECT_EQ(error, "cannot read the preset file " + dir.file("missing.txt"));
}

}  // namespace
}  // namespace kino::cli
