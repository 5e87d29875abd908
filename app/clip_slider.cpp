/*
 * Paints the clip selection as a highlight band below a horizontal slider's groove, after the
 * normal slider painting.
 */
#include "app/clip_slider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace kino::app {

TClipSlider::TClipSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void TClipSlider::SetSelStart(int value) {
  FSelStart = value;
  update();
}

void TClipSlider::SetSelEnd(int value) {
  FSelEnd = value;
  update();
}

void TClipSlider::paintEvent(QPaintEvent* event) {
  QSlider::paintEvent(event);
  // An empty or reversed selection, or a slider whose range is a single value, draws no band.
  if (FSelEnd <= FSelStart || maximum() <= minimum()) return;
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect groove =
      style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  const QRect handle =
      style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  // The handle's centre moves along the groove minus one handle width. Offsetting by half a handle
  // makes x(value) match the handle centre at that value.
  const int span = groove.width() - handle.width();
  auto x = [&](int value) {
    return groove.left() + handle.width() / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, span);
  };
  QPainter painter(this);
  // The band spans from just under the groove to the widget's bottom edge, between the positions
  // of the selection start and end.
  painter.fillRect(QRect(QPoint(x(FSelStart), groove.bottom() + 1), QPoint(x(FSelEnd), height() - 1)),
                   palette().highlight());
}

}  // namespace kino::app
