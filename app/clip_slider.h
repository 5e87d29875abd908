// A slider that also shows a selection range (the clip), as a band under the groove.
#pragma once

#include <QSlider>

namespace kino::app {

class TClipSlider : public QSlider {
  Q_OBJECT
 public:
  explicit TClipSlider(QWidget* parent = nullptr);
  int SelStart() const { return FSelStart; }
  int SelEnd() const { return FSelEnd; }
  void SetSelStart(int value);
  void SetSelEnd(int value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int FSelStart = 0;
  int FSelEnd = 0;
};

}  // namespace kino::app
