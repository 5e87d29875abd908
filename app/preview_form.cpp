#include "app/preview_form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "caption_drawing/bitmap_image.h"

namespace kino::app {

TPreviewForm::TPreviewForm()
    : QLabel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAccessibleName("Preview");
}

void TPreviewForm::ShowFrame(const TBitmap& bitmap, const std::string& caption) {
  if (FClosed) return;
  const QImage image = BitmapToImage(bitmap);
  if (image.isNull()) return;
  setWindowTitle(QString::fromStdString(caption));
  setToolTip(windowTitle());
  setPixmap(QPixmap::fromImage(image));
  if (!FShown) {
    FShown = true;
    setFixedSize(image.size());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - rect().center());
    show();
  }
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
