// Where a frame's captions go: each selected caption's strip is stacked from the top or from the
// bottom, the top ones downward in table order, the bottom ones upward in reverse order.
#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <cstdint>
#include <functional>
#include <vector>

#include "caption_drawing/caption_render.h"

namespace kino::app {

// A caption's ink and where its top-left pixel goes in the frame (possibly outside it).
struct TPlacedCaption {
  int Row = 0;  // of the table
  const TDrawnCaption* Caption = nullptr;
  QPoint At;
};

// The drawn caption of a table row, for the frame being placed.
using TDrawnCaptionSource = std::function<const TDrawnCaption&(int row, const TCaptionStyle&)>;

// How that row is drawn: with its own formatting, or with the subtitle look.
TCaptionStyle StyleOfRow(const TCaptionSnapshot& captions, int row);
// Every caption the frame selects that shows ("InSide") and has ink, in drawing order.
std::vector<TPlacedCaption> PlaceCaptions(const TCaptionSnapshot& captions, QSize frame,
                                          int frameNumber, std::int64_t frameTimeUs,
                                          const TDrawnCaptionSource& drawn);
void PaintCaptions(QImage& canvas, const std::vector<TPlacedCaption>& placed);

}  // namespace kino::app
