#include "app/preview_form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "caption_drawing/bitmap_image.h"

namespace kino::app {

TPreviewForm::TPreviewForm() : QLabel(nullptr, Qt::Window) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAccessibleName("Preview");
  setAlignment(Qt::AlignCenter);
  setMinimumSize(160, 90);
}

void TPreviewForm::ShowFrame(const TBitmap& bitmap, const std::string& caption) {
  if (FClosed) return;
  const QImage image = BitmapToImage(bitmap);
  if (image.isNull()) return;
  setWindowTitle(QString::fromStdString(caption));
  setToolTip(windowTitle());
  FImage = image;
  if (!FShown) {
    FShown = true;
    QSize size = image.size();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      size = size.boundedTo(screen->availableGeometry().size() / 2);
      size = image.size().scaled(size, Qt::KeepAspectRatio);
      resize(size);
      move(screen->availableGeometry().center() - rect().center());
    }
    show();
  }
  ShowScaled();
}

void TPreviewForm::ShowScaled() {
  if (FImage.isNull()) return;
  setPixmap(QPixmap::fromImage(FImage.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TPreviewForm::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  ShowScaled();
}

void TPreviewForm::closeEvent(QCloseEvent* event) {
  FClosed = true;
  QLabel::closeEvent(event);
}

void TPreviewForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QLabel::keyPressEvent(event);
}

void TPreviewForm::mouseDoubleClickEvent(QMouseEvent*) { close(); }

void InstallPreviewForms() {
  SetPreviewFormFactory([] { return std::make_unique<TPreviewForm>(); });
}

}  // namespace kino::app
