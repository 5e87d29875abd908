// The encoder component's records and event types: the input and output option records a task
// keeps a copy of, the records its events hand out, and the thread priorities of its workers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "media/options/ffmpeg_opt.h"
#include "media/support/bitmap.h"
#include "media/support/picture.h"
#include "media/transcoder/picture_hook.h"

namespace kino {

// What describes one input file of a task.
struct TInputOptions {
  std::string FileName;  // filled from the file-name argument when empty
  std::string Options;   // option string of this input
  std::string Presets;   // preset text applied with the options
  int Tag = 0;
  void* Data = nullptr;
};

// What describes one output file of a task; the hook flags act on the whole task.
struct TOutputOptions {
  std::string FileName;
  std::string Options;
  std::string Presets;
  bool AudioInputHook = false;
  bool AudioOutputHook = false;
  bool VideoInputHook = false;
  bool VideoOutputHook = false;
  int VideoHookBitsPixel = 32;
  bool FrameInputHook = false;
  bool FrameOutputHook = false;
  bool Join = false;  // join every input of the task, one after the other, into this output
  int Tag = 0;
  void* Data = nullptr;
};

struct TProgressInfo {
  int TaskIndex = 0;
  int FileIndex = 0;             // input being converted in join mode, else 0; -1 at the end
  int FrameNumber = 0;           // -1 when no video stream shows frame rates
  int FPS = 0;
  float Quality = 0;             // -1 for copies and streams without coded pictures
  float BitRate = 0;             // kbit/s, -1 when unknown
  std::int64_t CurrentSize = 0;  // bytes of the first output file, 0 when unknown
  std::int64_t CurrentDuration = 0;  // microseconds
  std::int64_t TotalDuration = 0;    // microseconds, -1 when unknown
  // Input side: how far the output streams have been fed (encoders: the pictures and sound
  // given to them; copies: what was written), microseconds; -1 when not reported.
  std::int64_t InputDuration = -1;
  // What the encoders hold back (look-ahead, reordering): the largest gap between what an
  // encoder was fed and what it has written, microseconds; -1 while not known (nothing fed yet,
  // or an encoder that was fed has written nothing yet).
  std::int64_t HeldDuration = -1;
};

struct TTerminateInfo {
  int TaskIndex = 0;  // -1 for the final event of a run
  bool Finished = false;   // ran to its natural end
  bool Exception = false;  // ended on an error
  std::string ExceptionMsg;
};

struct TPreviewInfo {
  int TaskIndex = 0;
  TBitmap* Bitmap = nullptr;
  int FrameNumber = 0;
  std::int64_t PTS = 0;
};

struct THookInfo {
  int TaskIndex = 0;
  TBitmap* Bitmap = nullptr;
  int FrameNumber = 0;
  std::int64_t PTS = 0;
  bool Update = true;     // write the bitmap back into the frame
  bool StopHook = false;  // no more calls of this hook for the task
};

struct TFrameHookInfo {
  int TaskIndex = 0;
  int FrameNumber = 0;
  TAVPicture* Picture = nullptr;  // planes and line sizes, changeable in place
  int PixFmt = 0;
  int Width = 0;
  int Height = 0;
  std::int64_t PTS = 0;
};

// The component's events. Hooks run in the task's thread; progress, preview and
// before-find-stream-info in the main thread when TriggerEventInMainThread is on.
using TAudioHookEvent =
    std::function<void(TObject* Sender, int ATaskIndex, std::int64_t APTS, AVFrame* AFrame,
                       int ASize, int ASampleRate, int AChannels, int ASampleFormat)>;
using TVideoHookEvent = std::function<void(TObject* Sender, THookInfo* AHookInfo)>;
// Asked before an output frame is converted for the output video hook (task's thread): false
// when the hook would leave the frame unchanged, which then skips the conversion both ways.
using TVideoHookWantedEvent = std::function<bool(TObject* Sender, int ATaskIndex,
                                                 int AFrameNumber, std::int64_t APTS)>;
// Offered a picture the output video hook is to see, in its own pixel format, before it is
// converted (task's thread): true when it took the picture, false to leave it to the output
// video hook as an RGB bitmap.
using TVideoPictureHookEvent = std::function<bool(TObject* Sender, TPictureHookInfo* AHookInfo)>;
using TFrameHookEvent = std::function<void(TObject* Sender, TFrameHookInfo* AHookInfo)>;
using TPreviewBitmapEvent =
    std::function<void(TObject* Sender, const TPreviewInfo& APreviewInfo)>;
using TProgressEvent = std::function<void(TObject* Sender, TProgressInfo* AProgressInfo)>;
using TTerminateEvent =
    std::function<void(TObject* Sender, const TTerminateInfo& ATerminateInfo)>;
// TBeforeFindStreamInfoEvent (the task as Sender) comes with the option layer.

// Priorities of worker threads: idle runs under SCHED_IDLE, lowest and lower at nice 19 and 10,
// normal inherits, higher and above ask for nice -5, -10, -15.
enum TThreadPriority : int { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

}  // namespace kino
