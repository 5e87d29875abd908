// The caption drawing behind the video hooks. The hooks run on the tasks' threads while the
// table belongs to the windows (or to the command line's main), so the drawing keeps its own
// snapshot of the captions, replaced whole when the table changes, and a copy of each task's
// latest progress values. Each task keeps its captions drawn until their text or the frame size
// changes; YUV frames get them blended into their own planes, other formats through the RGB
// bitmap of the output video hook.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "caption_drawing/caption_layout.h"
#include "caption_drawing/caption_pictures.h"
#include "caption_drawing/caption_render.h"
#include "caption_drawing/demonstration.h"
#include "captions/caption_table.h"
#include "captions/caption_text.h"
#include "media/encoder/encoder_types.h"

namespace kino::app {

class TCaptionDrawing {
 public:
  TCaptionDrawing();

  // Any thread. The rows are copied and their texts converted now (with the defaults); an
  // empty table switches the output hook to the demonstration sequence.
  void SetCaptions(const TCaptionTable& table, const TCaptionProperties& defaults);
  std::shared_ptr<const TCaptionSnapshot> Captions() const;
  // Any thread: a task's input file and its latest progress, the values of the placeholders on
  // that task's frames (tasks running at once each keep their own).
  void SetProgress(int taskIndex, const QString& fileName, std::int64_t currentDuration,
                   std::int64_t totalDuration);
  // A task that ended: a later task given its index starts without its values.
  void ForgetProgress(int taskIndex);

  // Called (once, on the drawing task's thread) before the first caption is laid out: where
  // the text layout (Qt's platform and fonts) is started only when a caption shows. It must
  // not wait for a thread that waits for a hook.
  void SetTextLayoutStarter(std::function<void()> starter);

  // Whether the output hook changes that frame: some selected caption is drawn on it, or the
  // demonstration sequence draws on it.
  bool WillDrawOutput(int frameNumber, std::int64_t pts) const;
  // The output hook on a YUV picture in its own format: false for a format not blended here or
  // while the demonstration sequence runs (the RGB hook then gets the frame).
  bool PictureOutputHook(TPictureHookInfo& info);
  void VideoOutputHook(THookInfo& info);
  void VideoInputHook(THookInfo& info);

 private:
  struct TProgressValues {
    QString FileName;
    std::int64_t CurrentDuration = 0, TotalDuration = 0;
  };
  TCaptionPlaceholderValues FrameValues(int taskIndex, int frameNumber, std::int64_t pts) const;
  std::shared_ptr<TCaptionPictures> PicturesOf(int taskIndex);
  // The selected captions of the task's frame, drawn when they changed (pictures locked).
  std::vector<TPlacedCaption> Place(TCaptionPictures& pictures,
                                    const std::shared_ptr<const TCaptionSnapshot>& captions,
                                    int taskIndex, int frameNumber, std::int64_t pts, QSize size);
  void StartTextLayout();

  mutable std::mutex FLock;
  std::shared_ptr<const TCaptionSnapshot> FCaptions;  // FLock
  std::map<int, TProgressValues> FProgress;           // FLock, by task index
  std::map<int, std::shared_ptr<TCaptionPictures>> FPictures;  // FLock, by task index
  std::function<void()> FTextLayoutStarter;            // set before the tasks run
  std::once_flag FTextLayoutStarted;
  TInputHookFont FInputFont;                          // FLock
  // The demonstration's icon, read when first drawn (reading starts Qt's image plugins).
  const QImage& Icon();
  std::once_flag FIconRead;
  QImage FIcon;
};

}  // namespace kino::app
