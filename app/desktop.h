// What the desktop does for the application: opening files and folders with their associated
// programs, and telling read-only optical media apart.
#pragma once

#include <QString>

namespace kino::app {

// Hands the file or folder to the desktop's URL handler; false when nothing could open it.
bool OpenWithDesktop(const QString& path);
// The path lies on a read-only optical medium (ISO 9660 or UDF, mounted read-only). A path that
// does not exist yet is judged by its nearest existing folder.
bool IsOnOpticalMedium(const QString& path);
// The folder the executable is in, with a trailing separator.
QString ExecutableFolder();

}  // namespace kino::app
