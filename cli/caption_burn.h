// --captions FILE: the caption table of a .srt, .sub or .pictext file drawn onto every job's
// output video with the windows' own caption drawing, on Qt's offscreen platform, which starts
// only when a caption is first drawn.
#pragma once

#include <memory>
#include <string>

#include "media/encoder/custom_encoder.h"

class QGuiApplication;

namespace kino::app {
class TCaptionDrawing;
}

namespace kino::cli {

class TCaptionBurn {
 public:
  explicit TCaptionBurn(std::string fileName);
  ~TCaptionBurn();

  bool Active() const { return !FFileName.empty(); }
  // Reads the file (main thread, before any task runs); false and `error` when it does not
  // load or holds no caption.
  bool Load(std::string& error);
  // An output that is to carry the captions: the output video hook at 32 bits per pixel.
  void PrepareOutput(TOutputOptions& record) const;
  void Connect(TRIVazazir& encoder);
  // The placeholders' values from a progress report (main thread).
  void Progress(const TRIVazazir& encoder, const TProgressInfo& info);

 private:
  // Main thread.
  void StartTextLayout();

  std::string FFileName;
  std::unique_ptr<QGuiApplication> FApplication;
  std::unique_ptr<app::TCaptionDrawing> FDrawing;
};

}  // namespace kino::cli
