// The options dialog's picture box: the current frame fitted into the box keeping its aspect
// ratio, sky blue where no picture is.
#pragma once

#include <QImage>
#include <QWidget>

namespace kino::app {

class TPreviewBox : public QWidget {
  Q_OBJECT
 public:
  explicit TPreviewBox(QWidget* parent = nullptr);
  void SetPicture(const QImage& picture);
  void Clear();
  const QImage& Picture() const { return FPicture; }
  // The rectangle the picture takes in an area of the given size (empty for no picture).
  static QRect FittedRect(QSize picture, QSize area);

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QImage FPicture;
};

}  // namespace kino::app
