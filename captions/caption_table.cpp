/*
 * Keeps the caption rows in table order, each with a RecId taken from a counter that only grows.
 * Rows that come from outside (Append, SetRow, Replace) pass through ClipRow, which cuts their
 * text fields and records the 1-based number of every row whose caption was cut. TakeCutRows hands
 * those numbers over and empties the list, and CutRowsWarning turns them into one message.
 */
#include "captions/caption_table.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <utility>

namespace kino::app {

bool ClipToFieldSizes(TCaptionRow& row) {
  // Measured before truncating, because afterwards the length can no longer tell. Only a cut Line
  // is reported; the short fields are cut without notice.
  const bool cut = row.Line.size() > kLineMaxChars;
  row.Line.truncate(kLineMaxChars);
  row.OntopImage.truncate(kShortFieldMaxChars);
  row.LineVAlign.truncate(kShortFieldMaxChars);
  return cut;
}

QString CutRowsWarning(const std::vector<int>& rows) {
  if (rows.empty()) return {};
  QStringList numbers;
  for (int row : rows) numbers += QString::number(row);
  const QString text = rows.size() == 1
                           ? QStringLiteral("The caption of row %1 was longer than %2 characters "
                                            "and was cut.")
                           : QStringLiteral("The captions of rows %1 were longer than %2 "
                                            "characters and were cut.");
  // The English locale groups the digits, so the limit reads "256,000", and the rows read as "3,
  // 7".
  return text.arg(numbers.join(QStringLiteral(", ")),
                  QLocale(QLocale::English).toString(kLineMaxChars));
}

void TCaptionTable::ClipRow(TCaptionRow& row, int index) {
  if (ClipToFieldSizes(row)) FCutRows.push_back(index + 1);
}

std::vector<int> TCaptionTable::TakeCutRows() { return std::exchange(FCutRows, {}); }

int TCaptionTable::IndexOfRecId(int recId) const {
  const auto found = std::find_if(FRows.begin(), FRows.end(),
                                  [recId](const TCaptionRow& row) { return row.RecId == recId; });
  return found == FRows.end() ? -1 : static_cast<int>(found - FRows.begin());
}

void TCaptionTable::Open() {
  Clear();
  Insert(0, 0);
}

int TCaptionTable::Insert(int index, int currentRecId) {
  TCaptionRow row;
  row.LineColor = kWhite;
  row.LineVAlign = kBottom;
  row.OntopImage = kInSide;
  // A currentRecId of 0, or one no row holds (IndexOfRecId gives -1), leaves the defaults set
  // above.
  if (const int previous = IndexOfRecId(currentRecId); currentRecId > 0 && previous >= 0) {
    row.LineVAlign = FRows[static_cast<size_t>(previous)].LineVAlign;
    row.OntopImage = FRows[static_cast<size_t>(previous)].OntopImage;
  }
  row.RecId = FNextRecId++;
  // Clamped, so -1 inserts at the start and anything past the end appends. This row is not
  // clipped, since it holds only the short defaults.
  index = std::clamp(index, 0, RowCount());
  FRows.insert(FRows.begin() + index, std::move(row));
  return index;
}

int TCaptionTable::Append(TCaptionRow row) {
  // Before the push, RowCount() is the index the row will have, so a cut row is reported as
  // RowCount() + 1.
  ClipRow(row, RowCount());
  row.RecId = FNextRecId++;
  FRows.push_back(std::move(row));
  return RowCount() - 1;
}

void TCaptionTable::SetRow(int index, TCaptionRow row) {
  // at() throws for a bad index before anything is changed.
  TCaptionRow& target = FRows.at(static_cast<size_t>(index));
  ClipRow(row, index);
  row.RecId = target.RecId;
  target = std::move(row);
}

void TCaptionTable::Delete(int index) {
  // An index out of range is ignored. The counter is not lowered, so a deleted RecId is never
  // handed out again by Insert or Append.
  if (index >= 0 && index < RowCount()) FRows.erase(FRows.begin() + index);
}

void TCaptionTable::Clear() {
  FRows.clear();
  // FNextRecId is kept, so RecIds given after a Clear do not repeat earlier ones.
  FCutRows.clear();
}

void TCaptionTable::Replace(std::vector<TCaptionRow> rows) {
  int highest = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    TCaptionRow& row = rows[i];
    ClipRow(row, static_cast<int>(i));
    highest = std::max(highest, row.RecId);
  }
  FRows = std::move(rows);
  // The counter never goes back: with RecIds 3 and 9 it becomes 10 if it was 5, and stays 20 if it
  // was 20.
  FNextRecId = std::max(FNextRecId, highest + 1);
}

}  // namespace kino::app
