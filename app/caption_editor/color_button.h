// A tool button that shows a colour and lets the user pick another one.
#pragma once

#include <QColor>
#include <QToolButton>

namespace kino::app {

class TColorButton : public QToolButton {
  Q_OBJECT
 public:
  explicit TColorButton(QWidget* parent = nullptr);
  QColor Color() const { return FColor; }
  void SetColor(const QColor& color);

 signals:
  // The user chose a colour.
  void SelectColor(const QColor& color);

 private:
  void Choose();
  QColor FColor = Qt::blue;
};

}  // namespace kino::app
