/*
 * Caches, per table row, the drawn strip and its YUV layer. Use ties the cache to one snapshot,
 * Drawn fills an entry, and Layer converts what Drawn produced. Entries are indexed by row, so Use
 * must come before Drawn and Layer for the current snapshot.
 */
#include "caption_drawing/caption_pictures.h"

namespace kino::app {

void TCaptionPictures::Use(const std::shared_ptr<const TCaptionSnapshot>& captions) {
  if (captions == FCaptions) return;
  FCaptions = captions;
  FEntries.assign(captions ? captions->Rows.size() : 0, TEntry{});
}

const TDrawnCaption& TCaptionPictures::Drawn(int row, const QString& source, QSize frame,
                                             const TCaptionStyle& style,
                                             const std::function<void()>& beforeDrawing) {
  TEntry& entry = FEntries.at(static_cast<size_t>(row));
  // A cache hit needs both the same frame size and the same expanded source.
  if (entry.Valid && entry.Frame == frame && entry.Source == source) return entry.Caption;
  if (beforeDrawing) beforeDrawing();
  entry.Caption = DrawCaptionStrip(frame, source, style);
  entry.Source = source;
  entry.Frame = frame;
  // Clearing the layer makes Layer convert the new ink.
  entry.Layer.reset();
  entry.Valid = true;
  return entry.Caption;
}

const TYuvLayer& TCaptionPictures::Layer(int row, const TYuvColours& colours) {
  TEntry& entry = FEntries.at(static_cast<size_t>(row));
  if (!entry.Layer || !(entry.Layer->Colours == colours))
    entry.Layer = MakeYuvLayer(entry.Caption.Ink, colours);
  return *entry.Layer;
}

}  // namespace kino::app
