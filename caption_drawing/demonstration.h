// What the output hook draws while the caption table is empty, and the input hook's text.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>

#include "media/encoder/encoder_types.h"

namespace kino::app {

// Whether the sequence changes frame `frameNumber`.
bool DemonstrationDraws(int frameNumber);
// The sequence on one frame of the output hook; `icon` is the application's icon.
void RunDemonstration(THookInfo& info, const QImage& icon);

// Flips of the picture by whole pixels.
void FlipVertically(TBitmap& bitmap);
void FlipHorizontally(TBitmap& bitmap);

// The font the input hook draws with (kept on the "picture" from frame 1 on).
struct TInputHookFont {
  QFont Font;
  QColor Colour = Qt::black;
};
void RunInputHook(THookInfo& info, TInputHookFont& font);

}  // namespace kino::app
