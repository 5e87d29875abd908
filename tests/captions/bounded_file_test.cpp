// Reading a whole caption or subtitle file with an upper size, from any kind of file.
#include "captions/bounded_file.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <memory>

#include "tests/common/unsized_files.h"

namespace kino::app {
namespace {

constexpr qint64 kLimit = 1000;

enum class TKind { Regular, Fifo, EndlessDevice };

struct TCase {
  const char* name;
  TKind kind;
  size_t bytes;  // what the file holds (an endless device: unused)
  bool read;
};

class BoundedFile : public ::testing::TestWithParam<TCase> {};

TEST_P(BoundedFile, ReadsAtMostTheLimitFromAnyKindOfFile) {
  const TCase& c = GetParam();
  const QTemporaryDir dir;  // Qt's: the subtitle import tests change TMPDIR
  const std::string path = dir.filePath("captions.srt").toStdString();
  std::unique_ptr<test::TFedFifo> fifo;
  switch (c.kind) {
    case TKind::Regular: std::ofstream(path) << std::string(c.bytes, 'x'); break;
    case TKind::Fifo: fifo = std::make_unique<test::TFedFifo>(path, c.bytes); break;
    case TKind::EndlessDevice: test::LinkToEndlessDevice(path); break;
  }
  QByteArray bytes;
  QString error;
  EXPECT_EQ(ReadBoundedFile(QString::fromStdString(path), kLimit, "a subtitle file", bytes, error),
            c.read)
      << error.toStdString();
  if (c.read) {
    EXPECT_EQ(bytes.size(), static_cast<qsizetype>(c.bytes));
  } else {
    EXPECT_TRUE(error.contains("too large for a subtitle file")) << error.toStdString();
    EXPECT_TRUE(bytes.isEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BoundedFile,
    ::testing::Values(TCase{"RegularAtTheLimit", TKind::Regular, kLimit, true},
                      TCase{"RegularOverTheLimit", TKind::Regular, kLimit + 1, false},
                      TCase{"FifoUnderTheLimit", TKind::Fifo, 500, true},
                      TCase{"FifoOverTheLimit", TKind::Fifo, 3000, false},
                      TCase{"LinkToDevZero", TKind::EndlessDevice, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kino::app
