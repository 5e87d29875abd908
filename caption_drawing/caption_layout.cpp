#include "caption_drawing/caption_layout.h"

#include <QPainter>
#include <algorithm>

namespace kino::app {
namespace {

// The free rows between the captions stacked so far.
struct TFreeRows {
  int Top = 0;     // next free row from the top
  int Bottom = 0;  // the row just below the free area at the bottom
};

// Where the caption's strip goes (its top row), taking its rows from the free area.
int TakeRows(TFreeRows& free, const TCaptionRow& row, const TCaptionStyle& style, int height,
             int frameHeight) {
  if (style.Look) {
    // Subtitles keep off the edges; captions stacked on them do not add the margin again.
    const int margin = SubtitleMarginPixels(*style.Look, frameHeight);
    free.Bottom = std::min(free.Bottom, frameHeight - margin);
    free.Top = std::max(free.Top, margin);
  }
  if (row.LineVAlign == kBottom) {
    free.Bottom -= height;
    return free.Bottom;
  }
  const int top = free.Top;
  free.Top += height;
  return top;
}

}  // namespace

TCaptionStyle StyleOfRow(const TCaptionSnapshot& captions, int row) {
  if (captions.Look.Enabled && captions.Plain[static_cast<size_t>(row)])
    return {&captions.Look, !captions.AlignmentForced};
  return {};
}

std::vector<TPlacedCaption> PlaceCaptions(const TCaptionSnapshot& captions, QSize frame,
                                          int frameNumber, std::int64_t frameTimeUs,
                                          const TDrawnCaptionSource& drawn) {
  TFreeRows free{0, frame.height()};
  std::vector<TPlacedCaption> placed;
  const std::vector<int> selected = SelectCaptions(captions.Rows, frameNumber, frameTimeUs);
  const auto place = [&](int index) {
    const TCaptionRow& row = captions.Rows[static_cast<size_t>(index)];
    // A caption that does not show neither is drawn nor moves anything.
    if (row.OntopImage != kInSide) return;
    const TCaptionStyle style = StyleOfRow(captions, index);
    const TDrawnCaption& caption = drawn(index, style);
    const int top = TakeRows(free, row, style, caption.Height, frame.height());
    if (caption.Height > 0 && !caption.Ink.isNull())
      placed.push_back({index, &caption, QPoint(0, top) + caption.InkAt});
  };
  // Each pass takes the rows the other leaves: inside-top and outside-bottom first.
  const auto firstPass = [&](int index) {
    const TCaptionRow& row = captions.Rows[static_cast<size_t>(index)];
    return (row.OntopImage == kInSide) == (row.LineVAlign != kBottom);
  };
  for (int index : selected)
    if (firstPass(index)) place(index);
  for (auto it = selected.rbegin(); it != selected.rend(); ++it)
    if (!firstPass(*it)) place(*it);
  return placed;
}

void PaintCaptions(QImage& canvas, const std::vector<TPlacedCaption>& placed) {
  if (placed.empty()) return;
  QPainter painter(&canvas);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  for (const TPlacedCaption& caption : placed) painter.drawImage(caption.At, caption.Caption->Ink);
}

}  // namespace kino::app
