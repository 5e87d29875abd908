/*
 * Tests turning caption text into RTF, replacing placeholders, mapping a frame time to a time of
 * day, and picking the captions shown at a frame and time. Results are read back through
 * RtfToDocument into a QTextDocument, and Runs lists each fragment's text with its bold and
 * italic. CaptionToRichText turns simple markup into RTF and keeps existing RTF unless properties
 * are forced. With Force set, every run and paragraph follows the chosen properties.
 * SelectCaptions is checked against a table of frame and microsecond cases.
 */
#include "captions/caption_text.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include "captions/rtf_codec.h"
#include "tests/captions/qt_print.h"

namespace kino::app {
namespace {

struct TextRun {
  QString text;
  bool bold, italic;
  bool operator==(const TextRun&) const = default;
};

// Qt merges neighbouring text of equal format into one fragment, so runs split only where the
// format changes.
std::vector<TextRun> Runs(const QTextDocument& document) {
  std::vector<TextRun> runs;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      runs.push_back({it.fragment().text(), it.fragment().charFormat().fontWeight() >= QFont::Bold,
                      it.fragment().charFormat().fontItalic()});
  return runs;
}

// Found by argument lookup, so gtest prints a TextRun readably when a comparison fails.
void PrintTo(const TextRun& run, std::ostream* out) {
  *out << run.text.toStdString() << (run.bold ? " b" : "") << (run.italic ? " i" : "");
}

TEST(CaptionToRichText, LeavesBlankTextAlone) {
  for (const QString& blank : {QString(), QStringLiteral("  \t ")}) {
    QString text = blank;
    // Even with Force set, empty or whitespace-only text stays as it is and is not wrapped in RTF.
    CaptionToRichText(text, TCaptionProperties{.Force = true});
    EXPECT_EQ(text, blank);
  }
}

TEST(CaptionToRichText, TurnsMarkupIntoLinesAndItalics) {
  QString text = QStringLiteral("one<br><i>two</i> three");
  CaptionToRichText(text, {});
  ASSERT_TRUE(text.startsWith("{\\rtf1"));
  QTextDocument document;
  RtfToDocument(text, document);
  EXPECT_EQ(document.toPlainText(), "one\ntwo three");
  EXPECT_EQ(Runs(document),
            (std::vector<TextRun>{
                {"one", false, false}, {"two", false, true}, {" three", false, false}}));
  // Converted markup gets a fixed default font family.
  EXPECT_EQ(document.defaultFont().family(), "Tahoma");
  // Case matters to the markup.
  text = QStringLiteral("a<BR>b");
  CaptionToRichText(text, {});
  RtfToDocument(text, document);
  EXPECT_EQ(document.toPlainText(), "a<BR>b");
}

TEST(CaptionToRichText, KeepsRichTextWhenNothingIsForced) {
  // \qc centres the paragraph after \par, which is why the check is on the last block.
  QString text = QStringLiteral("{\\rtf1 {\\b bold}\\par\\qc {\\i it}}");
  CaptionToRichText(text, {});
  QTextDocument document;
  RtfToDocument(text, document);
  EXPECT_EQ(Runs(document), (std::vector<TextRun>{{"bold", true, false}, {"it", false, true}}));
  EXPECT_EQ(document.lastBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
            Qt::AlignHCenter);
}

TEST(CaptionToRichText, ForcesExactlyTheChosenProperties) {
  // The source is italic and underlined, but the forced set leaves both out and both are expected
  // off, so forcing replaces each property rather than adding to it.
  QString text = QStringLiteral("{\\rtf1 {\\i\\ul italic}\\par plain}");
  const TCaptionProperties forced{.Force = true,
                                  .FontName = "DejaVu Serif",
                                  .Bold = true,
                                  .StrikeOut = true,
                                  .Alignment = Qt::AlignRight,
                                  .Bullets = true,
                                  .FontSize = 20,
                                  .FontColor = QColor(0, 0, 255)};
  CaptionToRichText(text, forced);
  QTextDocument document;
  RtfToDocument(text, document);
  int blocks = 0;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++blocks) {
    EXPECT_EQ(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_TRUE(block.textList());
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      EXPECT_EQ(f.fontFamilies().toStringList().value(0), "DejaVu Serif");
      EXPECT_GE(f.fontWeight(), QFont::Bold);
      EXPECT_FALSE(f.fontItalic());
      EXPECT_FALSE(f.fontUnderline());
      EXPECT_TRUE(f.fontStrikeOut());
      EXPECT_EQ(f.fontPointSize(), 20);
      EXPECT_EQ(f.foreground().color(), QColor(0, 0, 255));
    }
  }
  // \par makes two blocks, and each must be right-aligned and in a list because Bullets is set.
  EXPECT_EQ(blocks, 2);
}

TEST(CaptionPlaceholders, ReplacedInOrderInAnyCaseAndEscaped) {
  QTemporaryDir dir;
  // The file name holds "%PTS" and braces. In the expected text the %PTS inside the inserted name
  // is replaced as well, the braces come through as literal text, and %name gives the name without
  // its directory.
  const QString file = dir.filePath("x%PTS{1}.mp4");
  QFile(file).open(QIODevice::WriteOnly);
  TCaptionPlaceholderValues values{.FileName = file,
                                   .FrameNumber = 42,
                                   .PtsText = "00:01:05.040",
                                   .CurrentDuration = 5000000,
                                   .TotalDuration = 9000000,
                                   .Now = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)),
                                   .Locale = QLocale::c()};
  // %pts and %PTS give the same value; %today formats Now, and %date and %DATE give the file's
  // last-modified time, all in the locale's short format.
  const QString rtf = ReplacePlaceholders(
      "{\\rtf1 %FrameNumber|%pts|%PTS|%Duration|%total|%name|%today|%date|%DATE}", values);
  QTextDocument document;
  RtfToDocument(rtf, document);
  const QString written =
      QLocale::c().toString(QFileInfo(file).lastModified(), QLocale::ShortFormat);
  EXPECT_EQ(document.toPlainText(),
            "42|00:01:05.040|00:01:05.040|5000000|9000000|x00:01:05.040{1}.mp4|" +
                QLocale::c().toString(values.Now, QLocale::ShortFormat) + "|" + written + "|" +
                written);
  // For a file that does not exist, %date gives a fixed fallback date and time instead of failing.
  values.FileName = dir.filePath("missing.mp4");
  EXPECT_EQ(ReplacePlaceholders("%date", values),
            QLocale::c().toString(QDateTime(QDate(1601, 1, 1), QTime(0, 0)), QLocale::ShortFormat));
}

TEST(FrameTimeOfDay, WrapsAtADay) {
  // The input is in microseconds, and the part below a millisecond is dropped, not rounded:
  // 1234999 gives 1.234 s, 65040000 gives 1 min 5.040 s, and 25 h + 7 ms wraps to 01:00:00.007. A
  // negative value gives no time.
  EXPECT_EQ(FrameTimeOfDay(0), QTime(0, 0));
  EXPECT_EQ(FrameTimeOfDay(1234999), QTime(0, 0, 1, 234));
  EXPECT_EQ(FrameTimeOfDay(65040000), QTime(0, 1, 5, 40));
  EXPECT_EQ(FrameTimeOfDay(25LL * 3600 * 1000000 + 7000), QTime(1, 0, 0, 7));
  EXPECT_FALSE(FrameTimeOfDay(-1));
}

TEST(SelectCaptions, ByFrameRangeOrTimeRange) {
  const std::vector<TCaptionRow> rows = {
      {.FromFrame = 10, .ToFrame = 20},
      {.FromPTS = QTime(0, 0, 1), .ToPTS = QTime(0, 0, 2)},
      {.LineColor = kWhite, .OntopImage = kInSide, .LineVAlign = kBottom},  // the initial row
      {.FromPTS = QTime(0, 0, 0), .FromFrame = 0},                          // half pairs
      {.FromPTS = QTime(0, 0, 1, 500),
       .ToPTS = QTime(0, 0, 1, 500),
       .FromFrame = 15,
       .ToFrame = 15},
  };
  // At frame 15 both row 0 (10 to 20) and row 4 (15 to 15) match. Time 1500999 µs falls in row 1
  // (1 s to 2 s) and in row 4 at 1.5 s because the microseconds are dropped. 2000999 still meets
  // row 1's inclusive 2 s end but 2001000 does not. Rows 2 and 3 never match in these cases.
  const struct {
    std::int64_t frame, timeUs;
    std::vector<int> rows;
  } cases[] = {
      {9, 0, {}},
      {10, 0, {0}},
      {15, 0, {0, 4}},
      {20, 999999, {0}},
      {21, 1000000, {1}},
      {1000, 1500999, {1, 4}},
      {0, 2000999, {1}},
      {0, 2001000, {}},
      {0, 86400000000LL + 1500000, {1, 4}},  // the next day's time of day
      {15, -1500000, {0, 4}},                // no time of day: frames only
  };
  for (const auto& c : cases)
    EXPECT_EQ(SelectCaptions(rows, c.frame, c.timeUs), c.rows) << c.frame << " " << c.timeUs;
}

}  // namespace
}  // namespace kino::app
