// One task's drawn captions, kept from frame to frame: a caption is laid out and drawn again only
// when its source (with the placeholders' values) or the frame size changes, and converted to
// YUV again only when the frame's colours change.
#pragma once

#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "caption_drawing/caption_render.h"
#include "caption_drawing/yuv_blend.h"

namespace kino::app {

class TCaptionPictures {
 public:
  // Held while the pictures are used (one task's thread at a time, but a task's index may pass
  // to another task).
  std::mutex& Lock() { return FLock; }
  // The captions the next calls draw: another snapshot than before drops all that was drawn.
  void Use(const std::shared_ptr<const TCaptionSnapshot>& captions);
  // The caption of that table row; `beforeDrawing` runs before anything is really drawn.
  const TDrawnCaption& Drawn(int row, const QString& source, QSize frame,
                             const TCaptionStyle& style, const std::function<void()>& beforeDrawing);
  // The row's drawn caption (Drawn first) in the frame's colours.
  const TYuvLayer& Layer(int row, const TYuvColours& colours);

 private:
  struct TEntry {
    bool Valid = false;
    QString Source;
    QSize Frame;
    TDrawnCaption Caption;
    std::optional<TYuvLayer> Layer;
  };
  std::mutex FLock;
  std::shared_ptr<const TCaptionSnapshot> FCaptions;
  std::vector<TEntry> FEntries;  // per row of FCaptions
};

}  // namespace kino::app
