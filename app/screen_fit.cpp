/*
 * Shrinks a window so that it and its frame fit the free area of its screen, then moves it inside
 * that area. Frame sizes that are not known yet, or are smaller than fixed guesses, are replaced
 * by those guesses.
 */
#include "app/screen_fit.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace kino::app {

namespace {
// A frame not known yet (before the first show) is taken as this much around the window.
constexpr int kFrameGuess = 8;
constexpr int kTitleGuess = 32;
}  // namespace

void FitOnScreen(QWidget& window) {
  const QScreen* screen = window.screen();
  if (!screen) return;
  const QRect free = screen->availableGeometry();
  const QRect frame = window.frameGeometry();
  const QRect inner = window.geometry();
  // The frame counts as at least the guesses. Before the first show, frameGeometry equals
  // geometry, so a measured 0 becomes 16 wide and 40 high.
  const int extraWidth = std::max(frame.width() - inner.width(), 2 * kFrameGuess);
  const int extraHeight = std::max(frame.height() - inner.height(), kTitleGuess + kFrameGuess);
  const QSize room(free.width() - extraWidth, free.height() - extraHeight);
  // The minimum size hint is capped by the room too, so on a small screen the window may go below
  // its hint but never beyond the free area.
  const QSize size = window.size().boundedTo(room).expandedTo(window.minimumSizeHint().boundedTo(room));
  if (size != window.size()) window.resize(size);
  // The upper bound is kept at or above free.left(), so std::clamp still gets lo <= hi when the
  // window takes the whole free width.
  const int x = std::clamp(window.x(), free.left(), std::max(free.left(), free.right() - size.width() - extraWidth));
  const int y = std::clamp(window.y(), free.top(), std::max(free.top(), free.bottom() - size.height() - extraHeight));
  if (x != window.x() || y != window.y()) window.move(x, y);
}

}  // namespace kino::app
