// The caption table: one row per caption, with the field limits and new-row rules of the editor's
// in-memory table. Plain data, owned by the main thread; the drawing works on a copy.
#pragma once

#include <QString>
#include <QTime>
#include <cstdint>
#include <optional>
#include <vector>

namespace kino::app {

// Captions are cut to this where they are read (imports, the editor); drawing costs grow
// with it.
inline constexpr int kLineMaxChars = 256000;
inline constexpr int kShortFieldMaxChars = 20;
inline constexpr std::int32_t kWhite = 16777215;

inline const QString kInSide = QStringLiteral("InSide");
inline const QString kOutSide = QStringLiteral("OutSide");
inline const QString kBottom = QStringLiteral("Bottom");
inline const QString kTop = QStringLiteral("Top");

// An empty field is std::nullopt (or an empty text).
struct TCaptionRow {
  int RecId = 0;
  QString Line;
  std::optional<std::int32_t> LineColor;
  QString OntopImage;
  QString LineVAlign;
  std::optional<QTime> FromPTS, ToPTS;
  std::optional<std::int64_t> FromFrame, ToFrame;

  bool operator==(const TCaptionRow&) const = default;
};

class TCaptionTable {
 public:
  int RowCount() const { return static_cast<int>(FRows.size()); }
  const TCaptionRow& Row(int index) const { return FRows.at(static_cast<size_t>(index)); }
  const std::vector<TCaptionRow>& Rows() const { return FRows; }
  int NextRecId() const { return FNextRecId; }
  int IndexOfRecId(int recId) const;

  // The editor's start: one row holding only the defaults.
  void Open();
  // A new row at `index` (0..RowCount()) with the defaults (LineColor white, "Bottom",
  // "InSide"); it takes LineVAlign and OntopImage from the row that was current before the
  // insertion (`currentRecId`, 0 for none) when that row exists. Returns the new row's index.
  int Insert(int index, int currentRecId);
  // Appends a row as given (the text import); a fresh RecId, fields cut to their limits.
  int Append(TCaptionRow row);
  // Replaces a row's fields; its RecId stays.
  void SetRow(int index, TCaptionRow row);
  void Delete(int index);
  void Clear();
  // The rows (numbered from 1) whose Line was cut to kLineMaxChars since the last call.
  std::vector<int> TakeCutRows();
  // Replaces every row (a loaded data file): RecIds as given, the next one above them all.
  void Replace(std::vector<TCaptionRow> rows);

 private:
  void ClipRow(TCaptionRow& row, int index);

  std::vector<TCaptionRow> FRows;
  int FNextRecId = 1;
  std::vector<int> FCutRows;
};

// Cuts the text fields to the table's field sizes; true when the Line was cut.
bool ClipToFieldSizes(TCaptionRow& row);
// The warning for rows whose caption was cut ("" for none).
QString CutRowsWarning(const std::vector<int>& rows);

}  // namespace kino::app
