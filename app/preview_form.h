// The preview window of a converting task: a normal window, movable and resizable, showing the
// task's latest picture fitted into it (at most half the screen at first); closing it (its close
// button, Escape or a double click) ends previewing for that task. The task scales its pictures
// to the window's size and sends none while the window is hidden or minimised.
#pragma once

#include <QImage>
#include <QWidget>

#include "media/transcoder/previewer.h"

namespace kino::app {

// The picture's rows as an image, without a copy: the image holds the picture.
QImage PreviewImage(TPreviewPictureRef picture);

class TPreviewForm : public QWidget, public IPreviewForm {
  Q_OBJECT
 public:
  TPreviewForm();
  void ShowPicture(TPreviewPictureRef picture, const std::string& caption) override;
  bool Closed() const override { return FClosed; }
  TPreviewSize ViewSize() const override;
  const QImage& Picture() const { return FImage; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void ShowFirst(QSize source);
  QImage FImage;
  bool FClosed = false;
  bool FShown = false;
};

// Makes every task's preview a TPreviewForm.
void InstallPreviewForms();

}  // namespace kino::app
