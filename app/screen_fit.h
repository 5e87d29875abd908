// Keeping a window whole on its screen, whatever the screen's size and scale.
#pragma once

class QWidget;

namespace kino::app {

// Shrinks the window to the screen's free area (less room for its frame) and moves it onto it.
void FitOnScreen(QWidget& window);

}  // namespace kino::app
