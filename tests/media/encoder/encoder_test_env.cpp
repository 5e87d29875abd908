/*
 * Gives each test a new encoder whose terminate and progress events are recorded under one lock.
 * It also records whether any event arrived off the main thread, then passes each event to the
 * test's optional handler outside the lock. Tests add generated-clip tasks, start the encoder and
 * pump main-thread calls until a predicate holds, such as the final terminate event. The getters
 * return copies taken under the lock.
 */
#include "tests/media/encoder/encoder_test_env.h"

#include <thread>

#include "media/options/format_text.h"
#include "media/support/main_thread.h"

namespace kino::test {

const char* const kFastOutput = "-c:v mpeg4 -q:v 8 -an -y";

std::string ClipSource(double seconds) {
  return FormatText("testsrc2=size=64x48:rate=25:duration=%g", seconds);
}

std::string ClipOptions(bool realtime) { return realtime ? "-re -f lavfi" : "-f lavfi"; }

void EncoderTest::SetUp() {
  LogCapture::SetUp();
  logger()->SetLogLevel(llWarning);
  encoder = std::make_unique<TRIVazazir>();
  encoder->SetOnTerminate([this](TObject*, const TTerminateInfo& info) {
    {
      std::lock_guard lock(eventsLock);
      terminates.push_back(info);
      // The flag is sticky: once any event arrives off the main thread it stays true.
      terminateOffMainThread = terminateOffMainThread || !IsMainThread();
    }
    // Called after the lock is released, so a handler may call Terminates() or Progress() without
    // relocking the non-recursive mutex.
    if (onTerminate) onTerminate(info);
  });
  encoder->SetOnProgress([this](TObject*, TProgressInfo* info) {
    {
      std::lock_guard lock(eventsLock);
      progress.push_back(*info);
      progressOffMainThread = progressOffMainThread || !IsMainThread();
    }
    if (onProgress) onProgress(*info);
  });
}

void EncoderTest::TearDown() {
  // The encoder goes first, while the fixture its handlers reach through this is still whole.
  encoder.reset();
  LogCapture::TearDown();
}

int EncoderTest::AddClipTask(const std::string& name, double seconds, bool realtime) {
  const int index = encoder->AddTask(ClipSource(seconds), ClipOptions(realtime), "");
  EXPECT_GE(index, 0) << encoder->LastErrMsg();
  // A failed AddTask gets no output; its negative index is returned unchanged.
  if (index < 0) return index;
  const int out = encoder->SetOutput(index, Out(name), kFastOutput, "");
  EXPECT_GE(out, 0) << encoder->LastErrMsg();
  return index;
}

bool EncoderTest::PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Sleeps only when no pending call ran. The deadline is checked only after pred fails, so a
    // pred already true succeeds even with timeoutMs 0.
    if (ProcessPendingCalls() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool EncoderTest::FinalSeen() {
  std::lock_guard lock(eventsLock);
  // Only the latest recorded event is checked for TaskIndex -1.
  return !terminates.empty() && terminates.back().TaskIndex == -1;
}

bool EncoderTest::WaitForFinal(int timeoutMs) {
  return PumpUntil([this] { return FinalSeen(); }, timeoutMs);
}

std::vector<TTerminateInfo> EncoderTest::Terminates() {
  std::lock_guard lock(eventsLock);
  return terminates;
}

std::vector<TProgressInfo> EncoderTest::Progress() {
  std::lock_guard lock(eventsLock);
  return progress;
}

std::vector<int> EncoderTest::TerminateOrder() {
  std::vector<int> order;
  for (const TTerminateInfo& info : Terminates()) order.push_back(info.TaskIndex);
  return order;
}

}  // namespace kino::test
