/*
 * Builds a fixed-size modal window showing one picture at its pixel size in a margin-free label,
 * centred on the primary screen; releasing the mouse anywhere in it accepts and closes it.
 */
#include "app/picture_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace kino::app {

TPictureWindow::TPictureWindow(const QImage& picture, const QString& caption, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName("PictureWindow");
  setWindowTitle(caption);
  auto* label = new QLabel(this);
  label->setPixmap(QPixmap::fromImage(picture));
  label->setAccessibleName("Picture");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label);
  // The window is exactly the picture's size, so the label shows it unscaled.
  setFixedSize(picture.size());
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TPictureWindow::mouseReleaseEvent(QMouseEvent*) { accept(); }

}  // namespace kino::app
