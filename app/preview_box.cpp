/*
 * Paints a held image letterboxed into the widget over a sky blue fill, and emits clicked for a
 * left-button release inside it or for Space, Return or Enter while it has focus; strong focus
 * makes it reachable by keyboard.
 */
#include "app/preview_box.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace kino::app {

namespace {
const QColor kSkyBlue(166, 202, 240);
}

TPreviewBox::TPreviewBox(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

void TPreviewBox::SetPicture(const QImage& picture) {
  FPicture = picture;
  update();
}

void TPreviewBox::Clear() {
  FPicture = QImage();
  update();
}

// Scales by the larger ratio and centres along the other side. Example: 400×300 in 200×200 gives
// h=2, v=1.5, so height 150, margin 25: QRect(0,25,200,150).
QRect TPreviewBox::FittedRect(QSize picture, QSize area) {
  if (picture.isEmpty() || area.isEmpty()) return {};
  const double h = double(picture.width()) / area.width();
  const double v = double(picture.height()) / area.height();
  if (h >= v) {
    const int margin = int(std::lround((area.height() - picture.height() / h) / 2));
    return QRect(0, margin, area.width(), area.height() - 2 * margin);
  }
  const int margin = int(std::lround((area.width() - picture.width() / v) / 2));
  return QRect(margin, 0, area.width() - 2 * margin, area.height());
}

void TPreviewBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kSkyBlue);
  if (FPicture.isNull()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(FittedRect(FPicture.size(), size()), FPicture);
}

void TPreviewBox::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the box after pressing in it emits nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked();
}

void TPreviewBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
      event->key() == Qt::Key_Enter) {
    emit clicked();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace kino::app
