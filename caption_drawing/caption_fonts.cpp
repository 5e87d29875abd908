/*
 * Checks whether the font database lists Tahoma. If it does not, registers whichever of two fixed
 * Tahoma files exist and checks again. As a last resort it substitutes DejaVu Sans for Tahoma and
 * reports false.
 */
#include "caption_drawing/caption_fonts.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QString>

namespace kino::app {

bool RegisterCaptionFonts() {
  const QString family = QStringLiteral("Tahoma");
  if (QFontDatabase::families().contains(family, Qt::CaseInsensitive)) return true;
  for (const char* file :
       {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
    if (QFile::exists(QString::fromLatin1(file)))
      QFontDatabase::addApplicationFont(QString::fromLatin1(file));
  if (QFontDatabase::families().contains(family, Qt::CaseInsensitive)) return true;
  // Metric-compatible enough, and present wherever the install script ran.
  QFont::insertSubstitution(family, QStringLiteral("DejaVu Sans"));
  return false;
}

}  // namespace kino::app
