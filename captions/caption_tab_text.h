// The table's tab-separated text import: a first line naming the fields, then one row per line.
// Tabs, line ends and backslashes inside a value are written as \t, \n, \r and \\, so any
// caption text survives the trip.
#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>

#include "captions/caption_table.h"

namespace kino::app {

QString EscapeTabField(const QString& value);
QString TabRecord(const QStringList& values);

// "h:m:s", "h:m:s.f" with hours 0-23; the fraction is of a second (".5" is 500 ms).
std::optional<QTime> ParseTimeOfDay(QStringView text);
// "hh:nn:ss.zzz"
QString FormatTimeOfDay(const QTime& time);

// Appends the rows of a UTF-8 tab-separated text; fields it does not name stay empty. False and
// `error` (naming the bad field or value) when a line does not read; rows before it stay.
bool ImportTabText(TCaptionTable& table, QIODevice& device, QString& error);

}  // namespace kino::app
