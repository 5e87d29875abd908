/*
 * Saves and restores a window's normal bounds and maximized flag in an INI file under the user's
 * configuration folder. Restored bounds are first shrunk to the available desktop and then moved
 * fully onto it.
 */
#include "app/form_bounds.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

namespace kino::app {
namespace {

// The available area of the whole virtual desktop, taken from the primary screen; it is empty when
// there is no screen.
QRect Desktop() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableVirtualGeometry() : QRect();
}

// Shrinks the window to fit the desktop, then clamps its position. With a desktop from x 0 to
// 1919, a 400-wide window at left 1800 moves to left 1520.
QRect OntoDesktop(QRect bounds) {
  const QRect desktop = Desktop();
  if (desktop.isEmpty()) return bounds;
  bounds.setSize(bounds.size().boundedTo(desktop.size()));
  bounds.moveLeft(std::clamp(bounds.left(), desktop.left(), desktop.right() - bounds.width() + 1));
  bounds.moveTop(std::clamp(bounds.top(), desktop.top(), desktop.bottom() - bounds.height() + 1));
  return bounds;
}

}  // namespace

QString FormIniPath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
      .filePath("FORM.INI");
}

void SaveFormBounds(const QWidget& form, const QString& section) {
  // A maximized window's normal geometry is saved, so restoring gives back its unmaximized size,
  // and the maximized flag is stored separately.
  const QRect bounds = form.isMaximized() ? form.normalGeometry() : form.geometry();
  // The configuration folder may not exist yet; QSettings would not create it.
  QDir().mkpath(QFileInfo(FormIniPath()).path());
  QSettings ini(FormIniPath(), QSettings::IniFormat);
  ini.beginGroup(section);
  ini.setValue("Left", bounds.left());
  ini.setValue("Top", bounds.top());
  // Right and Bottom are stored one past the last pixel (left plus width), so the reader subtracts
  // back to the width.
  ini.setValue("Right", bounds.left() + bounds.width());
  ini.setValue("Bottom", bounds.top() + bounds.height());
  ini.setValue("Maximized", form.isMaximized());
}

void RestoreFormBounds(QWidget& form, const QString& section) {
  QSettings ini(FormIniPath(), QSettings::IniFormat);
  ini.beginGroup(section);
  // Without Left and Right the section holds no bounds and the window keeps its current geometry.
  if (!ini.contains("Left") || !ini.contains("Right")) return;
  const int left = ini.value("Left").toInt(), top = ini.value("Top").toInt();
  const QRect bounds(left, top, ini.value("Right").toInt() - left,
                     ini.value("Bottom").toInt() - top);
  // Zero or negative sizes are skipped, but the maximized flag is still applied.
  if (bounds.width() > 0 && bounds.height() > 0) form.setGeometry(OntoDesktop(bounds));
  if (ini.value("Maximized").toBool()) form.setWindowState(form.windowState() | Qt::WindowMaximized);
}

}  // namespace kino::app
