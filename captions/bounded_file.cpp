#include "captions/bounded_file.h"

#include <QFile>

namespace kino::app {

bool ReadBoundedFile(const QString& fileName, qint64 maxBytes, const QString& kind,
                     QByteArray& bytes, QString& error) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("Cannot open \"%1\": %2").arg(fileName, file.errorString());
    return false;
  }
  if (file.size() > maxBytes) {
    error = QStringLiteral("\"%1\" is too large for %2 (%3 bytes).")
                .arg(fileName, kind, QString::number(file.size()));
    return false;
  }
  bytes = file.readAll();
  return true;
}

}  // namespace kino::app
