/*
 * Shows the chosen colour as a 16×16 swatch icon beside the text and opens a colour dialog on
 * click.
 */
#include "app/caption_editor/color_button.h"

#include <QColorDialog>
#include <QPixmap>

namespace kino::app {

TColorButton::TColorButton(QWidget* parent) : QToolButton(parent) {
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  SetColor(FColor);
  connect(this, &QToolButton::clicked, this, &TColorButton::Choose);
}

void TColorButton::SetColor(const QColor& color) {
  FColor = color;
  QPixmap swatch(16, 16);
  swatch.fill(color);
  setIcon(swatch);
}

void TColorButton::Choose() {
  // The button's text is used as the dialog's title.
  const QColor chosen = QColorDialog::getColor(FColor, this, text());
  // A cancelled dialog returns an invalid colour: nothing changes and no signal is sent. SetColor
  // itself never emits.
  if (!chosen.isValid()) return;
  SetColor(chosen);
  emit SelectColor(chosen);
}

}  // namespace kino::app
