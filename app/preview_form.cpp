/*
 * Wraps a task's shared preview picture as a QImage without copying and shows it in a top-level
 * window that appears without taking focus. The first picture sizes and centres the window; later
 * ones only replace the image. Once the user closes it, FClosed stays set and later pictures are
 * ignored; ViewSize gives the window's size in device pixels, or an empty size while hidden or
 * minimised.
 */
#include "app/preview_form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

namespace kino::app {

QImage PreviewImage(TPreviewPictureRef picture) {
  if (!picture || picture->Width <= 0 || picture->Height <= 0) return {};
  const auto* rows = picture->Pixels.data();
  const int width = picture->Width, height = picture->Height, stride = picture->Stride;
  // B, G, R, A bytes are Qt's 32-bit formats on a little-endian machine.
  const QImage::Format format = picture->Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
  // The reference moves into a heap copy that the image's cleanup function deletes, so the pixel
  // rows live as long as the image and its copies.
  auto* held = new TPreviewPictureRef(std::move(picture));
  return QImage(rows, width, height, stride, format,
                [](void* info) { delete static_cast<TPreviewPictureRef*>(info); }, held);
}

TPreviewForm::TPreviewForm() : QWidget(nullptr, Qt::Window) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName("Preview");
  setMinimumSize(160, 90);
}

void TPreviewForm::ShowPicture(TPreviewPictureRef picture, const std::string& caption) {
  if (FClosed || !picture) return;
  // Read before the move below empties the reference.
  const QSize source(picture->Source.Width, picture->Source.Height);
  QImage image = PreviewImage(std::move(picture));
  if (image.isNull()) return;
  setWindowTitle(QString::fromStdString(caption));
  setToolTip(windowTitle());
  FImage = std::move(image);
  if (!FShown) ShowFirst(source);
  update();
}

void TPreviewForm::ShowFirst(QSize source) {
  FShown = true;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Example: a 1920×1080 source on a 1600×900 available area is bounded to 800×450, keeping its
    // 16:9 shape.
    const QSize bound = source.boundedTo(screen->availableGeometry().size() / 2);
    resize(source.scaled(bound, Qt::KeepAspectRatio));
    move(screen->availableGeometry().center() - rect().center());
  }
  show();
}

TPreviewSize TPreviewForm::ViewSize() const {
  if (!isVisible() || isMinimized()) return {};
  const double ratio = devicePixelRatioF();
  // Device pixels, so the task scales its pictures to the screen's real resolution.
  return {int(width() * ratio), int(height() * ratio)};
}

void TPreviewForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (FImage.isNull()) return;
  QRect target(QPoint(), FImage.size().scaled(size(), Qt::KeepAspectRatio));
  target.moveCenter(rect().center());
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, FImage);
}

void TPreviewForm::closeEvent(QCloseEvent* event) {
  FClosed = true;
  QWidget::closeEvent(event);
}

void TPreviewForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TPreviewForm::mouseDoubleClickEvent(QMouseEvent*) { close(); }

void InstallPreviewForms() {
  SetPreviewFormFactory([] { return std::make_unique<TPreviewForm>(); });
}

}  // namespace kino::app
