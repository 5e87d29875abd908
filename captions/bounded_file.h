// Reading a whole file that has an upper size.
#pragma once

#include <QByteArray>
#include <QString>

namespace kino::app {

// False and `error` (naming the file) when it does not open or is larger than `maxBytes`;
// `kind` says what the file should have been ("a subtitle file").
bool ReadBoundedFile(const QString& fileName, qint64 maxBytes, const QString& kind,
                     QByteArray& bytes, QString& error);

}  // namespace kino::app
