// The preview window of a converting task: a small frameless tool window that stays on top and
// shows the task's latest picture at actual size; closing it (Escape, or a click) ends previewing
// for that task.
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

 private:
  bool FClosed = false;
  bool FShown = false;
};

// Makes every task's preview a TPreviewForm.
void InstallPreviewForms();

}  // namespace kino::app
