/*
 * Tests the caption table's row rules and its tab-separated text import. Open gives one row of
 * defaults, and Insert copies the placement of the row whose RecId is passed as current, falling
 * back to the defaults when no row has that id. RecIds only grow and are not reused after Delete,
 * and fields are cut to their sizes. The import reads a header of field names, then one row per
 * line, and refuses unknown names or bad values by quoting them, adding no rows.
 */
#include "captions/caption_table.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include "captions/caption_tab_text.h"
#include "tests/captions/qt_print.h"

namespace kino::app {
namespace {

TEST(CaptionTable, OpensWithOneRowOfDefaults) {
  TCaptionTable table;
  table.Open();
  ASSERT_EQ(table.RowCount(), 1);
  const TCaptionRow& row = table.Row(0);
  EXPECT_EQ(row.RecId, 1);
  EXPECT_EQ(row.LineColor, kWhite);
  EXPECT_EQ(row.LineVAlign, "Bottom");
  EXPECT_EQ(row.OntopImage, "InSide");
  EXPECT_TRUE(row.Line.isEmpty());
  EXPECT_FALSE(row.FromPTS || row.ToPTS || row.FromFrame || row.ToFrame);
}

TEST(CaptionTable, NewRowTakesPlacementOfTheCurrentRow) {
  TCaptionTable table;
  EXPECT_EQ(table.Insert(0, 0), 0);  // into an empty table: the defaults
  TCaptionRow top = table.Row(0);
  top.LineVAlign = kTop;
  top.OntopImage = kOutSide;
  table.SetRow(0, top);
  // Current id 0 matches no row, so the row at index 1 gets the default placement; passing row 0's
  // RecId makes row 2 copy its Top and OutSide.
  table.Insert(1, 0);
  table.Insert(2, table.Row(0).RecId);
  EXPECT_EQ(table.Row(1).LineVAlign, kBottom);
  EXPECT_EQ(table.Row(1).OntopImage, kInSide);
  EXPECT_EQ(table.Row(2).LineVAlign, kTop);
  EXPECT_EQ(table.Row(2).OntopImage, kOutSide);
  EXPECT_EQ(table.Row(2).LineColor, kWhite);
  // A current row that was deleted: the defaults.
  const int deleted = table.Row(2).RecId;
  table.Delete(2);
  table.Insert(0, deleted);
  EXPECT_EQ(table.Row(0).LineVAlign, kBottom);
}

TEST(CaptionTable, RecIdsIncreaseAndAreNotReused) {
  TCaptionTable table;
  table.Insert(0, 0);
  table.Insert(1, 0);
  // Ids 1 and 2 are given out and 2 is deleted, yet the next insert gets 3; Append then ignores
  // the row's own 99 and gives 4.
  table.Delete(1);
  table.Insert(1, 0);
  EXPECT_EQ(table.Row(0).RecId, 1);
  EXPECT_EQ(table.Row(1).RecId, 3);
  TCaptionRow row;
  row.RecId = 99;  // assigned by the table
  EXPECT_EQ(table.Row(table.Append(row)).RecId, 4);
  // Replace keeps the given ids, and NextRecId becomes one past the largest (40 + 1 = 41), not one
  // past the last row's 7.
  table.Replace({TCaptionRow{.RecId = 40}, TCaptionRow{.RecId = 7}});
  EXPECT_EQ(table.NextRecId(), 41);
}

TEST(CaptionTable, FieldsAreCutToTheirSizes) {
  TCaptionTable table;
  TCaptionRow row;
  row.Line = QString(kLineMaxChars + 5, u'x');
  row.LineVAlign = QString(30, u'y');
  table.Append(row);
  EXPECT_EQ(table.Row(0).Line.size(), kLineMaxChars);
  EXPECT_EQ(table.Row(0).LineVAlign.size(), kShortFieldMaxChars);
}

// Success and an empty error must always go together, so callers can treat a returned "" as
// success.
QString Import(TCaptionTable& table, const QByteArray& text) {
  QBuffer buffer;
  buffer.setData(text);
  buffer.open(QIODevice::ReadOnly);
  QString error;
  const bool imported = ImportTabText(table, buffer, error);
  EXPECT_EQ(imported, error.isEmpty());
  return error;
}

TEST(CaptionTabText, ReadsNamedFieldsAndEscapes) {
  TCaptionTable table;
  const QString line = QStringLiteral("tab\there, line\nend\r and back\\slash ü");
  // The header order differs from the field order, the RecId 77 in the text is replaced by the
  // table's own 1, and the two trailing lines add just one row, a default one numbered 2.
  const QByteArray text =
      "FromFrame\tLine\tToPTS\tLineColor\tRecId\n"
      "-5\t" +
      TabRecord({line}).trimmed().toUtf8() +
      "\t23:59:59.999\t255\t77\n"
      "\n"
      "\t\t\t\n";
  ASSERT_EQ(Import(table, text), "");
  ASSERT_EQ(table.RowCount(), 2);
  EXPECT_EQ(table.Row(0).FromFrame, -5);
  EXPECT_EQ(table.Row(0).Line, line);
  EXPECT_EQ(table.Row(0).ToPTS, QTime(23, 59, 59, 999));
  EXPECT_EQ(table.Row(0).LineColor, 255);
  EXPECT_EQ(table.Row(0).RecId, 1);
  EXPECT_EQ(table.Row(1), (TCaptionRow{.RecId = 2}));
}

TEST(CaptionTabText, RefusesUnknownFieldsAndBadValuesNamingThem) {
  const struct {
    QByteArray text;
    QString named;
  } cases[] = {
      {"Line\tColour\n", "'Colour'"},
      {"FromPTS\n24:00:00.000\n", "'24:00:00.000'"},
      {"FromFrame\n12x\n", "'12x'"},
      {"LineColor\n99999999999\n", "'99999999999'"},
  };
  // A refused import must add no row at all.
  for (const auto& c : cases) {
    TCaptionTable table;
    EXPECT_TRUE(Import(table, c.text).contains(c.named)) << c.text.toStdString();
    EXPECT_EQ(table.RowCount(), 0);
  }
}

TEST(CaptionTabText, TimesOfDay) {
  // Fractions are decimal parts of a second, so ".5" is 500 ms and ".04" is 40 ms, and ".0041"
  // gives 4 ms. Hour 24, minute or second 60, a comma, a sign, a trailing dot and a missing field
  // are all refused.
  EXPECT_EQ(ParseTimeOfDay(u"0:0:0"), QTime(0, 0));
  EXPECT_EQ(ParseTimeOfDay(u"01:02:03.5"), QTime(1, 2, 3, 500));
  EXPECT_EQ(ParseTimeOfDay(u"01:02:03.04"), QTime(1, 2, 3, 40));
  EXPECT_EQ(ParseTimeOfDay(u"01:02:03.0041"), QTime(1, 2, 3, 4));
  for (const char16_t* bad : {u"", u"1:2", u"24:00:00.000", u"00:60:00", u"00:00:60", u"a:b:c",
                              u"00:00:01,000", u"-1:00:00", u"00:00:01."})
    EXPECT_FALSE(ParseTimeOfDay(bad)) << QString::fromUtf16(bad).toStdString();
  // Output always pads to two-digit fields and three-digit milliseconds.
  EXPECT_EQ(FormatTimeOfDay(QTime(1, 2, 3, 4)), "01:02:03.004");
}

}  // namespace
}  // namespace kino::app
