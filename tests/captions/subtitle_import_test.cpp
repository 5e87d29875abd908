/*
 * Checks that SubRip and MicroDVD bytes become caption table rows, that the right importer is
 * picked from a file's extension, and that bad input gives an error naming the value at fault. The
 * fixture points TMPDIR at a private folder in SetUp and restores it in TearDown, so each case can
 * check the import leaves nothing behind. Most cases start from a table that already holds a row,
 * so a success shows the import replaces the rows, and a failure shows it leaves the table empty.
 * ExpectRows compares every row's text, times and frames, and the placement each imported row
 * gets.
 */
#include "captions/subtitle_import.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "captions/caption_file.h"
#include "tests/captions/qt_print.h"

namespace kino::app {
namespace {

// SubRip rows fill only the times and MicroDVD rows fill only the frames. The unset pair stays
// nullopt, and ExpectRows checks that too.
struct Expected {
  QString line;
  std::optional<QTime> from, to;
  std::optional<qint64> fromFrame, toFrame;
};

QTime T(int h, int m, int s, int ms) { return QTime(h, m, s, ms); }

// Imports run with the temporary folder pointed at a private one, to see what they leave there.
class SubtitleImport : public ::testing::Test {
 protected:
  // The old value is kept so TearDown can put it back. Every later import in the test then makes
  // its temporary files in tmp_.
  void SetUp() override {
    savedTmp_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp_.path().toUtf8());
  }
  void TearDown() override { qputenv("TMPDIR", savedTmp_); }

  // An empty list after an import means every temporary file it made was removed.
  QStringList LeftInTmp() const {
    return QDir(tmp_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
  }

  // A table with a row in it, to see that importing empties it.
  static TCaptionTable Filled() {
    TCaptionTable table;
    table.Open();
    return table;
  }

  static void ExpectRows(const TCaptionTable& table, const std::vector<Expected>& rows,
                         const std::string& what) {
    ASSERT_EQ(table.RowCount(), int(rows.size())) << what;
    for (int i = 0; i < table.RowCount(); ++i) {
      const TCaptionRow& row = table.Row(i);
      const Expected& want = rows[size_t(i)];
      EXPECT_EQ(row.Line, want.line) << what << " row " << i;
      EXPECT_EQ(row.FromPTS, want.from) << what << " row " << i;
      EXPECT_EQ(row.ToPTS, want.to) << what << " row " << i;
      EXPECT_EQ(row.FromFrame, want.fromFrame) << what << " row " << i;
      EXPECT_EQ(row.ToFrame, want.toFrame) << what << " row " << i;
      // Whatever the format, every imported row gets these placement values and no line color.
      EXPECT_EQ(row.OntopImage, kInSide);
      EXPECT_EQ(row.LineVAlign, kBottom);
      EXPECT_FALSE(row.LineColor);
    }
  }

  QByteArray savedTmp_;
  QTemporaryDir tmp_;
};

// Writes a byte-order mark, then each UTF-16 code unit in the chosen byte order. For example, 'é'
// (0x00E9) becomes e9 00 little-endian and 00 e9 big-endian.
QByteArray Utf16(const QString& text, bool bigEndian) {
  QByteArray bytes = bigEndian ? QByteArray("\xfe\xff") : QByteArray("\xff\xfe");
  for (QChar c : text) {
    const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xff);
    bytes += bigEndian ? hi : lo;
    bytes += bigEndian ? lo : hi;
  }
  return bytes;
}

// Two entries with a comma before the milliseconds and no blank line after the last. The second
// entry ends at exactly one hour.
const QString kTwoSubs = QStringLiteral(
    "1\n00:00:01,000 --> 00:00:02,500\nCafé\n\n2\n00:01:00,040 --> 01:00:00,000\nLast\n");

TEST_F(SubtitleImport, SubRip) {
  const Expected cafe{"Café", T(0, 0, 1, 0), T(0, 0, 2, 500)};
  const Expected last{"Last", T(0, 1, 0, 40), T(1, 0, 0, 0)};
  // The cases show what the expected rows require. Text lines are trimmed and joined with "<br>".
  // Bytes that are not UTF-8 are read as Windows-1252 even after a UTF-8 mark, so 0x80 becomes
  // U+20AC and 0x81 passes through as U+0081. An entry with no text gives an empty row, and its
  // last line needs no line end. Markup, tabs and backslashes stay as written. Empty or blank-only
  // input succeeds with no rows.
  const struct {
    const char* name;
    QByteArray bytes;
    std::vector<Expected> rows;
  } cases[] = {
      {"no blank line at the end", kTwoSubs.toUtf8(), {cafe, last}},
      {"one blank line at the end", (kTwoSubs + "\n").toUtf8(), {cafe, last}},
      {"blank lines before and between",
       QString("\n \n" + kTwoSubs).replace("\n\n2", "\n\n\n\t\n2").toUtf8(),
       {cafe, last}},
      {"Windows line ends", QString(kTwoSubs).replace("\n", "\r\n").toUtf8(), {cafe, last}},
      {"old Mac line ends", QString(kTwoSubs).replace("\n", "\r").toUtf8(), {cafe, last}},
      {"UTF-8 mark", "\xef\xbb\xbf" + kTwoSubs.toUtf8(), {cafe, last}},
      {"UTF-8 mark, Windows-1252 bytes",
       "\xef\xbb\xbf" + QString(kTwoSubs).toLatin1(),
       {cafe, last}},
      {"UTF-16 LE mark", Utf16(kTwoSubs, false), {cafe, last}},
      {"UTF-16 BE mark", Utf16(kTwoSubs, true), {cafe, last}},
      {"Windows-1252",
       QString(kTwoSubs).toLatin1().replace("Last", "\x80\x81"),
       {cafe, {QStringLiteral("\u20ac\u0081"), T(0, 1, 0, 40), T(1, 0, 0, 0)}}},
      {"two text lines",
       "7\n00:00:01,000 --> 00:00:02,000\n  first  \nsecond\n\n",
       {{"first<br>second", T(0, 0, 1, 0), T(0, 0, 2, 0)}}},
      {"no text line",
       "1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000",
       {{"", T(0, 0, 1, 0), T(0, 0, 2, 0)}, {"", T(0, 0, 3, 0), T(0, 0, 4, 0)}}},
      {"tab and backslash in text",
       "1\n23:59:59,999 --> 23:59:59,999\na\tb\\n\n",
       {{"a\tb\\n", T(23, 59, 59, 999), T(23, 59, 59, 999)}}},
      {"markup kept",
       "1\n00:00:01,000 --> 00:00:02,000\n<i>it</i>\n",
       {{"<i>it</i>", T(0, 0, 1, 0), T(0, 0, 2, 0)}}},
      {"empty", "", {}},
      {"only blanks", "\r\n \r\n\t\r\n", {}},
  };
  for (const auto& c : cases) {
    TCaptionTable table = Filled();
    QString error;
    EXPECT_TRUE(ImportSrtBytes(table, c.bytes, error)) << c.name << ": " << error.toStdString();
    ExpectRows(table, c.rows, c.name);
    EXPECT_TRUE(LeftInTmp().isEmpty()) << c.name;
  }
}

// The times in the expected messages use '.' where the file had ',', so the error shows the time
// after that change. An hour of 24 is refused.
TEST_F(SubtitleImport, SubRipErrorsNameTheValueAndLeaveTheTableEmpty) {
  const struct {
    const char* name;
    QByteArray bytes;
    const char* named;
  } cases[] = {
      {"number not an integer", "1a\n00:00:01,000 --> 00:00:02,000\nx\n", "'1a'"},
      {"ends after the number", "1\n00:00:01,000 --> 00:00:02,000\nx\n\n2\n", "number 2"},
      {"blank timing line", "1\r\n\r\n", "'' is not a valid time"},
      {"hours of 24", "1\n24:00:00,000 --> 24:00:01,000\nx\n", "'24:00:00.000'"},
      {"bad end time", "1\n00:00:01,000 --> 00:00:0x,000\nx\n", "'00:00:0x.000'"},
      {"no arrow", "1\n00:00:01,000 00:00:02,000\nx\n", "is not a valid time"},
      {"binary junk", QByteArray("\x00\x01\x02\xff\xfe\x80\x1b[junk\x00", 14),
       "is not a valid subtitle number"},
      {"a MicroDVD file", "{1}{25}Hello\n", "'{1}{25}Hello'"},
  };
  // Any failure, whether on the first entry or a later one, must leave zero rows, including the
  // one Filled put there.
  for (const auto& c : cases) {
    TCaptionTable table = Filled();
    QString error;
    EXPECT_FALSE(ImportSrtBytes(table, c.bytes, error)) << c.name;
    EXPECT_TRUE(error.contains(c.named)) << c.name << ": " << error.toStdString();
    EXPECT_EQ(table.RowCount(), 0) << c.name;
    EXPECT_TRUE(LeftInTmp().isEmpty()) << c.name;
  }
}

// The cases show what the expected rows require. A line without braces adds a row that repeats the
// previous row's text and frames, or empty text at frames 0 before any row exists; blank lines add
// nothing. Blanks before the braces and at the end are dropped, but the blanks after the braces
// stay. The "{1}{1}" frame-rate line is kept as an ordinary row. Frames may be negative or beyond
// 32 bits.
TEST_F(SubtitleImport, MicroDVD) {
  const struct {
    const char* name;
    QByteArray bytes;
    std::vector<Expected> rows;
  } cases[] = {
      {"two lines with a bar", "{100}{200}Hello|World\n", {{"Hello<br>World", {}, {}, 100, 200}}},
      {"frame-rate line",
       "{1}{1}23.976\r\n{10}{20}x\r\n",
       {{"23.976", {}, {}, 1, 1}, {"x", {}, {}, 10, 20}}},
      {"continuation lines",
       "no brace first\n{5}{6}A\n\nagain\n",
       {{"", {}, {}, 0, 0}, {"A", {}, {}, 5, 6}, {"A", {}, {}, 5, 6}}},
      {"text not trimmed again", "  {1}{2}  two  blanks  \n", {{"  two  blanks", {}, {}, 1, 2}}},
      {"style codes stay text", "{3}{4}{y:i}Text\n", {{"{y:i}Text", {}, {}, 3, 4}}},
      {"large and negative frames", "{-3}{9000000000}x\n", {{"x", {}, {}, -3, 9000000000}}},
      {"Windows-1252", "{1}{2}\xe9t\xe9\n", {{"été", {}, {}, 1, 2}}},
      {"UTF-16 mark", Utf16("{1}{2}ü", false), {{"ü", {}, {}, 1, 2}}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    TCaptionTable table = Filled();
    QString error;
    EXPECT_TRUE(ImportSubBytes(table, c.bytes, error)) << c.name << ": " << error.toStdString();
    ExpectRows(table, c.rows, c.name);
    EXPECT_TRUE(LeftInTmp().isEmpty()) << c.name;
  }
}

// "{100} hello" has no second brace group, so its end frame is the empty value ''.
TEST_F(SubtitleImport, MicroDVDErrorsNameTheValueAndLeaveTheTableEmpty) {
  const struct {
    const char* name;
    QByteArray bytes;
    const char* named;
  } cases[] = {
      {"brace not closed", "{1}{2}ok\n{100 hello\n", "'{100 hello' has a \"{\" without"},
      {"second brace not closed", "{100}{200 x\n", "without a following"},
      {"start not an integer", "{abc}{200}x\n", "'abc'"},
      {"end not an integer", "{100}{2.5}x\n", "'2.5'"},
      {"no end frame", "{100} hello\n", "'' is not a valid frame number"},
      {"binary junk", QByteArray("\x7b\x00\xff\x7d\x01", 5), "is not a valid frame number"},
  };
  for (const auto& c : cases) {
    TCaptionTable table = Filled();
    QString error;
    EXPECT_FALSE(ImportSubBytes(table, c.bytes, error)) << c.name;
    EXPECT_TRUE(error.contains(c.named)) << c.name << ": " << error.toStdString();
    EXPECT_EQ(table.RowCount(), 0) << c.name;
    EXPECT_TRUE(LeftInTmp().isEmpty()) << c.name;
  }
}

// SubRip reports each subtitle's own number (12, then 40). MicroDVD counts lines instead, so the
// unbraced "c" line counts as subtitle 3.
TEST_F(SubtitleImport, ReportsProgressPerSubtitle) {
  QStringList status;
  const TImportProgress progress = [&](const QString& text) { status += text; };
  TCaptionTable table;
  QString error;
  ASSERT_TRUE(ImportSrtBytes(
      table, "12\n00:00:01,000 --> 00:00:02,000\na\n\n40\n00:00:03,000 --> 00:00:04,000\nb\n",
      error, progress));
  EXPECT_EQ(status, (QStringList{"Loading Subtitle No: 12", "Loading Subtitle No: 40"}));
  status.clear();
  ASSERT_TRUE(ImportSubBytes(table, "{1}{2}a\n{3}{4}b\nc\n", error, progress));
  EXPECT_EQ(status, (QStringList{"Loading Subtitle No: 1", "Loading Subtitle No: 2",
                                 "Loading Subtitle No: 3"}));
}

// The extension is matched without regard to case (".SRT"). The later open replaces the earlier
// rows, and a failed open names the file and empties the table.
TEST_F(SubtitleImport, FromFilesByExtension) {
  const QString srt = tmp_.filePath("film.SRT"), sub = tmp_.filePath("film.sub");
  for (const auto& [path, text] :
       {std::pair{srt, QByteArray("1\n00:00:01,000 --> 00:00:02,000\nx\n")},
        std::pair{sub, QByteArray("{1}{2}y\n")}}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  TCaptionTable table;
  QString error;
  ASSERT_TRUE(OpenCaptionFile(table, srt, error)) << error.toStdString();
  EXPECT_EQ(table.Row(0).Line, "x");
  ASSERT_TRUE(OpenCaptionFile(table, sub, error)) << error.toStdString();
  ASSERT_EQ(table.RowCount(), 1);
  EXPECT_EQ(table.Row(0).Line, "y");
  EXPECT_FALSE(OpenCaptionFile(table, tmp_.filePath("gone.srt"), error));
  EXPECT_TRUE(error.contains("gone.srt"));
  EXPECT_EQ(table.RowCount(), 0);
  // Only the two files written by the test remain, so neither import left a temporary file behind.
  EXPECT_EQ(LeftInTmp(), (QStringList{"film.SRT", "film.sub"}));
}

// With TMPDIR naming a regular file, no temporary file can be made there. The import must fail
// with a message saying so and still leave the table empty.
TEST_F(SubtitleImport, ReportsAnUnwritableTemporaryFolder) {
  const QString notAFolder = tmp_.filePath("file");
  QFile(notAFolder).open(QIODevice::WriteOnly);
  qputenv("TMPDIR", notAFolder.toUtf8());
  TCaptionTable table = Filled();
  QString error;
  EXPECT_FALSE(ImportSubBytes(table, "{1}{2}y\n", error));
  EXPECT_TRUE(error.contains("temporary file")) << error.toStdString();
  EXPECT_EQ(table.RowCount(), 0);
}

}  // namespace
}  // namespace kino::app

namespace kino::app {
namespace {

// The second caption is kLineMaxChars + 1000 characters long and must come back as exactly
// kLineMaxChars characters. The warning text shows that limit as 256,000.
TEST_F(SubtitleImport, OverlongCaptionsAreCutAndTheirRowsNamed) {
  const QByteArray huge(kLineMaxChars + 1000, 'x');
  TCaptionTable table;
  QString error;
  ASSERT_TRUE(ImportSrtBytes(table,
                             "1\n00:00:01,000 --> 00:00:02,000\nshort\n\n"
                             "2\n00:00:03,000 --> 00:00:04,000\n" + huge + "\n",
                             error))
      << error.toStdString();
  ASSERT_EQ(table.RowCount(), 2);
  EXPECT_EQ(table.Row(1).Line, QString(kLineMaxChars, u'x'));
  // Cut rows are reported by their 1-based row number, so the second row is 2.
  const std::vector<int> cut = table.TakeCutRows();
  EXPECT_EQ(cut, std::vector<int>{2});
  EXPECT_EQ(CutRowsWarning(cut),
            "The caption of row 2 was longer than 256,000 characters and was cut.");
  EXPECT_TRUE(table.TakeCutRows().empty());  // handed out once
  // Both MicroDVD lines are over the limit, so rows 1 and 2 are both reported.
  ASSERT_TRUE(ImportSubBytes(table, "{1}{2}" + huge + "\n{3}{4}" + huge + "\n", error));
  EXPECT_EQ(table.TakeCutRows(), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace kino::app
