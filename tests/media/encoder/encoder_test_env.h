// Driving the encoder component in tests: tasks on generated sources (no files needed), the
// events it raises, and a main thread that keeps running the calls workers hand it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/encoder/custom_encoder.h"
#include "tests/media/options/log_capture.h"

namespace kino::test {

// A generated picture source of that length, 64x48 at 25 pictures per second.
std::string ClipSource(double seconds);
// The input options that read it, in real time when asked (a task then lasts that long).
std::string ClipOptions(bool realtime);
// An output option string that encodes fast.
extern const char* const kFastOutput;

class EncoderTest : public LogCapture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A task from a generated clip to dir/name; the task index (a failure fails the test).
  int AddClipTask(const std::string& name, double seconds, bool realtime = false);
  // Runs main-thread calls until pred holds; false after the time-out.
  bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 60000);
  // Until the final terminate event (TaskIndex -1) has arrived.
  bool WaitForFinal(int timeoutMs = 60000);
  bool FinalSeen();
  std::vector<TTerminateInfo> Terminates();
  std::vector<TProgressInfo> Progress();
  // The task indexes in the order their terminate events came, the final one included.
  std::vector<int> TerminateOrder();
  std::string Out(const std::string& name) const { return dir.file(name); }

  std::unique_ptr<TRIVazazir> encoder;
  TempDir dir;
  std::mutex eventsLock;
  std::vector<TTerminateInfo> terminates;
  std::vector<TProgressInfo> progress;
  bool terminateOffMainThread = false;
  bool progressOffMainThread = false;
  // Extra work in the handlers (main thread).
  std::function<void(const TProgressInfo&)> onProgress;
  std::function<void(const TTerminateInfo&)> onTerminate;
};

}  // namespace kino::test
