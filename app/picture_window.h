// The current picture at actual size, in a modal window; a click or Escape closes it.
#pragma once

#include <QDialog>
#include <QImage>

namespace kino::app {

class TPictureWindow : public QDialog {
  Q_OBJECT
 public:
  TPictureWindow(const QImage& picture, const QString& caption, QWidget* parent = nullptr);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace kino::app
