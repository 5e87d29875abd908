// The caption drawing behind the video hooks. The hooks run on the tasks' threads while the
// table belongs to the windows (or to the command line's main), so the drawing keeps its own
// snapshot of the captions, replaced whole when the table changes, and a copy of each task's
// latest progress values; every hook call builds its own documents and painters.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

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

  // Whether the output hook changes that frame: some selected caption is drawn on it, or the
  // demonstration sequence draws on it.
  bool WillDrawOutput(int frameNumber, std::int64_t pts) const;
  void VideoOutputHook(THookInfo& info);
  void VideoInputHook(THookInfo& info);

 private:
  struct TProgressValues {
    QString FileName;
    std::int64_t CurrentDuration = 0, TotalDuration = 0;
  };
  TCaptionFrame FrameContext(const THookInfo& info) const;

  mutable std::mutex FLock;
  std::shared_ptr<const TCaptionSnapshot> FCaptions;  // FLock
  std::map<int, TProgressValues> FProgress;           // FLock, by task index
  TInputHookFont FInputFont;                          // FLock
  QImage FIcon;
};

}  // namespace kino::app
