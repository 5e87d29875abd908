// The preview window of a converting task: a normal window, movable and resizable, showing the
// task's latest picture scaled down to fit (at most half the screen at first); closing it
// (its close button, Escape or a double click) ends previewing for that task.
#pragma once

#include <QLabel>

#include "media/transcoder/previewer.h"

namespace kino::app {

class TPreviewForm : public QLabel, public IPreviewForm {
  Q_OBJECT
 public:
  TPreviewForm();
  void ShowFrame(const TBitmap& bitmap, const std::string& caption) override;
  bool Closed() const override { return FClosed; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowScaled();
  QImage FImage;
  bool FClosed = false;
  bool FShown = false;
};

// Makes every task's preview a TPreviewForm.
void InstallPreviewForms();

}  // namespace kino::app
