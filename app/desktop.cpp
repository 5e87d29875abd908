/*
 * Wraps desktop services: opening a path with the desktop's handler, telling whether a path lies
 * on a read-only optical file system, and locating the executable's folder.
 */
#include "app/desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUrl>

namespace kino::app {

bool OpenWithDesktop(const QString& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool IsOnOpticalMedium(const QString& path) {
  QFileInfo info(path);
  // Climbs to the nearest existing ancestor, so an output file not yet written is judged by its
  // folder.
  while (!info.exists() && !info.isRoot()) {
    const QString parent = info.absolutePath();
    // The parent of a path equal to itself means nothing higher exists, which ends the climb.
    if (parent == info.absoluteFilePath()) break;
    info.setFile(parent);
  }
  const QStorageInfo storage(info.absoluteFilePath());
  if (!storage.isValid()) return false;
  const QByteArray type = storage.fileSystemType().toLower();
  // The file system must be read-only and be of type ISO 9660 or UDF.
  return storage.isReadOnly() && (type == "iso9660" || type == "udf");
}

QString ExecutableFolder() {
  return QDir(QCoreApplication::applicationDirPath()).absolutePath() + QDir::separator();
}

}  // namespace kino::app
