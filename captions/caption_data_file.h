// The caption data file (.pictext): the whole table in a binary layout of our own.
//   "KINOCAPT", version (u16), row count (u32), the rows, SHA-256 of everything before it.
// Integers big-endian; texts as a u32 count of UTF-16 units and the units. A row: RecId (i32),
// a byte of flags for the optional fields, Line, [LineColor i32], OntopImage, LineVAlign,
// [FromPTS, ToPTS as i32 milliseconds of the day], [FromFrame, ToFrame i64].
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "captions/caption_table.h"

namespace kino::app {

inline constexpr quint16 kCaptionDataVersion = 1;
inline constexpr qint64 kCaptionDataMaxBytes = 512LL * 1024 * 1024;

QByteArray SerializeCaptionData(const std::vector<TCaptionRow>& rows);
// The rows of a data file, or nothing and a message that names the file.
std::optional<std::vector<TCaptionRow>> ParseCaptionData(const QByteArray& bytes,
                                                         const QString& fileName, QString& error);

// Written to a temporary file beside the target and renamed over it, so a crash leaves the old
// file or the new one. False and `error` on failure.
bool SaveCaptionData(const TCaptionTable& table, const QString& fileName, QString& error);
// Replaces the table's rows; a file that cannot be read leaves them as they were.
bool LoadCaptionData(TCaptionTable& table, const QString& fileName, QString& error);

}  // namespace kino::app
