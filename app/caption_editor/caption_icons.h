// The caption editor's tool bar icons: the desktop theme's, the style's own where it has none.
#pragma once

class QWidget;

namespace kino::app {

// Sets the icons of the editor's actions (found by name among the form's children).
void SetCaptionEditorIcons(QWidget& form);

}  // namespace kino::app
