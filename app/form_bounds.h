// A window's bounds and maximized state kept between runs in "FORM.INI" (keys "Left", "Top",
// "Right", "Bottom", "Maximized" in the window's section), in the user's configuration folder:
// a program started from the desktop often cannot write its current folder.
#pragma once

#include <QString>

class QWidget;

namespace kino::app {

QString FormIniPath();
void SaveFormBounds(const QWidget& form, const QString& section);
// Does nothing when the section holds no bounds; bounds off the desktop are moved back onto it.
void RestoreFormBounds(QWidget& form, const QString& section);

}  // namespace kino::app
