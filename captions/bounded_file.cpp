#include "captions/bounded_file.h"

#include <QFile>

#include <algorithm>

namespace kino::app {
namespace {

bool TooLarge(const QString& fileName, const QString& kind, qint64 maxBytes, QString& error) {
  error = QStringLiteral("\"%1\" is too large for %2 (more than %3 bytes).")
              .arg(fileName, kind, QString::number(maxBytes));
  return false;
}

}  // namespace

bool ReadBoundedFile(const QString& fileName, qint64 maxBytes, const QString& kind,
                     QByteArray& bytes, QString& error) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("Cannot open \"%1\": %2").arg(fileName, file.errorString());
    return false;
  }
  if (!file.isSequential() && file.size() > maxBytes) return TooLarge(fileName, kind, maxBytes, error);
  // A FIFO or a device tells no size (or a false one): at most the limit and one byte more is
  // read, whatever the file is.
  bytes.clear();
  constexpr qint64 kChunk = 1 << 16;
  while (bytes.size() <= maxBytes) {
    const QByteArray chunk = file.read(std::min(kChunk, maxBytes + 1 - bytes.size()));
    if (chunk.isEmpty()) break;
    bytes += chunk;
  }
  if (file.error() != QFileDevice::NoError) {
    error = QStringLiteral("Cannot read \"%1\": %2").arg(fileName, file.errorString());
    bytes.clear();
    return false;
  }
  if (bytes.size() > maxBytes) {
    bytes.clear();
    return TooLarge(fileName, kind, maxBytes, error);
  }
  return true;
}

}  // namespace kino::app
