/*
 * Tests saving and loading caption tables in the binary caption data format, using a fixture that
 * writes and reads raw files in a temporary directory. A round trip must give back every field,
 * including the extreme frame numbers and times and a near-maximum line that holds surrogates and
 * RTF source. Saving must overwrite the file in place and leave no other file behind. Damaged,
 * truncated, oversized and missing files must be refused with an error that names the path and the
 * problem. In those cases the target table must keep the row that Kept() gave it, and files are
 * also opened by extension in any letter case.
 */
#include "captions/caption_data_file.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "captions/caption_file.h"
#include "tests/captions/qt_print.h"

namespace kino::app {
namespace {

class CaptionDataFile : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }

  // Write uses ASSERT_TRUE, so a failed open only returns from this helper; the calling test goes
  // on and fails later on what it reads.
  static void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  // An unreadable file reads as an empty array instead of failing here, so a caller's comparison
  // shows the problem.
  static QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // A table whose load must not touch it.
  static TCaptionTable Kept() {
    // Each refusal test starts from this one-row table and compares the result with a fresh
    // Kept(), which proves the failed load changed nothing.
    TCaptionTable table;
    table.Open();
    TCaptionRow row = table.Row(0);
    row.Line = QStringLiteral("keep me");
    table.SetRow(0, row);
    return table;
  }

  static std::vector<TCaptionRow> FullRows() {
    // The line starts at kLineMaxChars characters so the save must carry a field at its full size;
    // the surrogates and the RTF text spliced in at position 1000 must come back as plain
    // characters.
    QString longText(kLineMaxChars, u'a');
    longText[0] = QChar(0xD83D);  // a surrogate pair and a lone surrogate survive
    longText[1] = QChar(0xDE00);
    longText[2] = QChar(0xDC00);
    longText.replace(1000, 10, QStringLiteral("{\\rtf1 \u00e9}"));
    // RecIds are out of order (3, 9, 4), the frames hit both int64 limits, and the middle row sets
    // only its id, so default fields must round trip too.
    return {
        TCaptionRow{.RecId = 3,
                    .Line = longText,
                    .LineColor = -1,
                    .OntopImage = kOutSide,
                    .LineVAlign = kTop,
                    .FromPTS = QTime(0, 0),
                    .ToPTS = QTime(23, 59, 59, 999),
                    .FromFrame = std::numeric_limits<std::int64_t>::min(),
                    .ToFrame = std::numeric_limits<std::int64_t>::max()},
        TCaptionRow{.RecId = 9},
        TCaptionRow{.RecId = 4, .Line = QStringLiteral("x"), .FromFrame = 10, .ToFrame = 20},
    };
  }

  QTemporaryDir dir_;
};

// The load target starts as Kept(), so success must replace its row rather than add to it, and
// NextRecId must move past the largest loaded id, 9.
TEST_F(CaptionDataFile, RoundTripsEveryField) {
  TCaptionTable table;
  table.Replace(FullRows());
  QString error;
  ASSERT_TRUE(SaveCaptionData(table, Path("a.pictext"), error)) << error.toStdString();
  TCaptionTable loaded = Kept();
  ASSERT_TRUE(LoadCaptionData(loaded, Path("a.pictext"), error)) << error.toStdString();
  ASSERT_EQ(loaded.Rows(), FullRows());
  EXPECT_GT(loaded.NextRecId(), 9);
}

TEST_F(CaptionDataFile, SavingReplacesTheWholeFile) {
  TCaptionTable table;
  table.Replace(FullRows());
  QString error;
  ASSERT_TRUE(SaveCaptionData(table, Path("a.pictext"), error));
  table.Clear();
  ASSERT_TRUE(SaveCaptionData(table, Path("a.pictext"), error));
  // After saving an empty table the file must equal the serialisation of no rows, so none of the
  // longer earlier contents survives; the directory listing shows that no temporary or backup file
  // is left.
  EXPECT_EQ(Read(Path("a.pictext")), SerializeCaptionData({}));
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"a.pictext"});
  // Saving into a directory that does not exist must fail, with the path in the error.
  EXPECT_FALSE(SaveCaptionData(table, Path("missing/a.pictext"), error));
  EXPECT_TRUE(error.contains("missing/a.pictext")) << error.toStdString();
}

TEST_F(CaptionDataFile, OpensByExtensionInAnyCase) {
  TCaptionTable table;
  table.Replace(FullRows());
  QString error;
  ASSERT_TRUE(SaveCaptionData(table, Path("CAPS.PICTEXT"), error));
  TCaptionTable loaded;
  // OpenCaptionFile picks the reader by extension, so an upper-case name must still reach the
  // caption data loader and give all three rows.
  ASSERT_TRUE(OpenCaptionFile(loaded, Path("CAPS.PICTEXT"), error)) << error.toStdString();
  EXPECT_EQ(loaded.RowCount(), 3);
  EXPECT_EQ(CaptionFileKind("x.SrT"), TCaptionFileKind::SubRip);
  EXPECT_EQ(CaptionFileKind("x.Sub"), TCaptionFileKind::MicroDVD);
  EXPECT_EQ(CaptionFileKind("x.txt"), TCaptionFileKind::None);
  // An extension of kind None is refused, and the table keeps the three rows from the earlier
  // open.
  EXPECT_FALSE(OpenCaptionFile(loaded, Path("x.txt"), error));
  EXPECT_EQ(loaded.RowCount(), 3);
}

// Bytes 8 and 9 are the big-endian quint16 that follows the 8-byte magic, as the layout written by
// OverlongText shows.
QByteArray WithVersion(QByteArray bytes, quint16 version) {
  bytes[8] = char(version >> 8);
  bytes[9] = char(version & 0xff);
  return bytes;
}

// A file whose only row claims a text longer than the field.
QByteArray OverlongText() {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.writeRawData("KINOCAPT", 8);
  // The text length is one past kLineMaxChars, and 64 filler bytes follow so that the refusal must
  // come from the length check and not from an early end.
  out << quint16(1) << quint32(1) << qint32(1) << quint8(0) << quint32(kLineMaxChars + 1);
  return bytes + QByteArray(64, 'x');
}

TEST_F(CaptionDataFile, RefusesDamagedFilesAndKeepsTheRows) {
  const QByteArray good = SerializeCaptionData(FullRows());
  QByteArray flipped = good;
  // XOR with 0x20 flips one bit in the middle byte; the file still parses, so only the checksum
  // can catch it.
  flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x20);
  // Each case gives the phrase the error must contain; every truncation, from the bare magic
  // through dropping the last 32 bytes to one byte short, must be reported as ending too early.
  const struct {
    const char* name;
    QByteArray bytes;
    const char* says;
  } cases[] = {
      {"empty", QByteArray(), "is not a caption data file"},
      {"text", "1\n00:00:01,000 --> 00:00:02,000\nhello\n", "is not a caption data file"},
      {"magic only", "KINOCAPT", "ends too early"},
      {"header only", good.left(14), "ends too early"},
      {"cut in a row", good.left(500), "ends too early"},
      {"no checksum", good.left(good.size() - 32), "ends too early"},
      {"one byte short", good.left(good.size() - 1), "ends too early"},
      {"flipped byte", flipped, "checksum"},
      {"extra byte", good + 'x', "bytes follow the last row"},
      {"future version", WithVersion(good, 2), "newer version"},
      {"version 0", WithVersion(good, 0), "version number is 0"},
      {"overlong text", OverlongText(), "longer than its field"},
  };
  for (const auto& c : cases) {
    const QString path = Path(QString("%1.pictext").arg(c.name));
    Write(path, c.bytes);
    TCaptionTable table = Kept();
    QString error;
    // Each case gets its own file named after it, and the error must name that path.
    EXPECT_FALSE(LoadCaptionData(table, path, error)) << c.name;
    EXPECT_TRUE(error.contains(c.says) && error.contains(path))
        << c.name << ": " << error.toStdString();
    EXPECT_EQ(table.Rows(), Kept().Rows()) << c.name;
  }
}

TEST_F(CaptionDataFile, RefusesOversizedAndMissingFiles) {
  const QString huge = Path("huge.pictext");
  {
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Resizing makes the file one byte over kCaptionDataMaxBytes without writing its contents, so
    // the size limit is tested cheaply.
    ASSERT_TRUE(file.resize(kCaptionDataMaxBytes + 1));  // sparse
  }
  TCaptionTable table = Kept();
  QString error;
  EXPECT_FALSE(LoadCaptionData(table, huge, error));
  EXPECT_TRUE(error.contains("too large")) << error.toStdString();
  // A missing file fails with its name in the error, and neither failure changes the kept table.
  EXPECT_FALSE(LoadCaptionData(table, Path("none.pictext"), error));
  EXPECT_TRUE(error.contains("none.pictext")) << error.toStdString();
  EXPECT_EQ(table.Rows(), Kept().Rows());
}

}  // namespace
}  // namespace kino::app
