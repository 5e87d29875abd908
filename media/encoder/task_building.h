// What building a task and building it again share.
#pragma once

#include <exception>
#include <string>

#include "media/encoder/ffmpeg_task.h"

namespace kino {

// The option table only while a file of the task is being opened: a waiting task parses
// nothing, and a long queue would hold a table per task.
class TOptionTableWhileBuilding {
 public:
  explicit TOptionTableWhileBuilding(TFFmpeg& task) : FTask(task) { FTask.BuildOptionTable(); }
  ~TOptionTableWhileBuilding() { FTask.ReleaseOptionTable(); }
  TOptionTableWhileBuilding(const TOptionTableWhileBuilding&) = delete;
  TOptionTableWhileBuilding& operator=(const TOptionTableWhileBuilding&) = delete;

 private:
  TFFmpeg& FTask;
};

// The exception's text; with a message of the task's own that says more, both.
std::string ExceptionText(const TFFmpeg& task, const std::exception& e);

}  // namespace kino
