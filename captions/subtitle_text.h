// Reading a subtitle file as text lines.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kino::app {

// A byte-order mark selects the encoding; otherwise UTF-8, and text that is not valid UTF-8 is
// read as Windows-1252 (every byte becomes a character), also after a UTF-8 mark.
QString DecodeSubtitleText(const QByteArray& bytes);
// Lines ended by CR LF, LF or CR.
QStringList SplitTextLines(const QString& text);
// Without leading and trailing blanks and control characters.
QString TrimBlanks(const QString& text);

}  // namespace kino::app
