// Races and deadlocks between the component's threads, each made certain through the thread
// seam (SetSpawnHook): a delivery that gets no thread, and a task that is only starting.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "media/encoder/thread_support.h"
#include "tests/common/test_env.h"
#include "tests/media/encoder/encoder_test_env.h"

namespace kino::test {
namespace {

// Ends the process when a step does not return in time: a deadlock fails the test at once
// instead of hanging the suite.
class TDeadlockWatch {
 public:
  explicit TDeadlockWatch(const char* step, int seconds = 30)
      : FThread([this, step, seconds] {
          std::unique_lock lock(FLock);
          if (!FChanged.wait_for(lock, std::chrono::seconds(seconds), [this] { return FOver; })) {
            std::fprintf(stderr, "Deadlock: %s did not return\n", step);
            std::_Exit(1);
          }
        }) {}
  ~TDeadlockWatch() {
    {
      std::lock_guard lock(FLock);
      FOver = true;
    }
    FChanged.notify_all();
    FThread.join();
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FOver = false;
  std::thread FThread;
};

class RaceTest : public EncoderTest {
 protected:
  void TearDown() override {
    SetSpawnHook(nullptr);
    EncoderTest::TearDown();
  }
};

// Two tasks refused at start in this thread: the first one's event gets no delivery thread.
// It is lost (logged) and this thread does not wait for it; the next event gets a thread and
// the run still ends with its final event.
TEST_F(RaceTest, ADeliveryWithoutAThreadIsLostAndTheOthersStillCome) {
  ASSERT_EQ(encoder->AddTask(ClipSource(0.3), ClipOptions(false), ""), 0);  // no output
  ASSERT_EQ(encoder->AddTask(ClipSource(0.3), ClipOptions(false), ""), 1);
  int spawns = 0;
  SetSpawnHook([&] {
    if (++spawns == 1) throw std::system_error(EAGAIN, std::generic_category(), "no thread");
  });
  {
    TDeadlockWatch watch("Start");
    encoder->Start(2);
  }
  ASSERT_TRUE(WaitForFinal(10000));
  EXPECT_EQ(TerminateOrder(), (std::vector<int>{1, -1}));
  EXPECT_TRUE(Logged(llError, "no thread"));
  EXPECT_TRUE(PumpUntil([&] { return encoder->ThreadTerminated(); }, 5000));
}

// Between the start of a task and the moment its worker runs it, the task is still the
// caller's: InitTask and a filter command work on it here instead of being refused (or waiting
// for a worker that cannot start before they return).
TEST_F(RaceTest, ATaskThatIsOnlyStartingIsInitialisedAndCommandedByTheCaller) {
  ASSERT_EQ(encoder->AddTask(ClipSource(0.5), ClipOptions(false), ""), 0);
  ASSERT_EQ(encoder->SetOutput(0, Out("hue.mkv"), "-vf hue=s=1 -c:v ffv1 -an", ""), 0)
      << encoder->LastErrMsg();
  bool inWindow = false, initialised = false, commanded = false;
  SetSpawnHook([&] {
    if (inWindow) return;
    inWindow = true;  // the task is marked converting, its worker does not exist yet
    TDeadlockWatch watch("a filter command to a starting task");
    initialised = encoder->InitTask(0);
    commanded = encoder->SendFilterCommand(0, "hue", "s", "0", 0);
  });
  encoder->Start(1);
  ASSERT_TRUE(WaitForFinal());
  EXPECT_TRUE(inWindow);
  EXPECT_TRUE(initialised) << encoder->LastErrMsg();
  EXPECT_TRUE(commanded) << encoder->LastErrMsg();
  ASSERT_EQ(Terminates().size(), 2u);
  EXPECT_TRUE(Terminates()[0].Finished) << Terminates()[0].ExceptionMsg;
}

// A caller that builds a waiting task again (InitTask, a filter command) holds its start; the
// task's file counts are in flux meanwhile. A start from another thread waits for that caller
// before it judges them, instead of failing a valid task for having no output.
TEST_F(RaceTest, AStartWaitsForACallerBuildingTheTaskAgain) {
  encoder->SetBuiltTasksKept(0);
  ASSERT_EQ(encoder->AddTask(MediaFile("h264_aac.mp4"), "", ""), 0) << encoder->LastErrMsg();
  TFFmpeg* task = encoder->FFmpegs(0);
  ASSERT_EQ(encoder->SetOutput(0, Out("0.mkv"), "-c:v mpeg4 -an -t 0.3", ""), 0);
  ASSERT_EQ(encoder->AddTask(MediaFile("audio.wav"), "", ""), 1) << encoder->LastErrMsg();
  ASSERT_EQ(encoder->SetOutput(1, Out("1.mp3"), "-t 0.3", ""), 0) << encoder->LastErrMsg();
  ASSERT_TRUE(task->BuiltReleased());
  std::thread starter;
  ASSERT_TRUE(task->WhileStartHeld([&] {
    // Where building it again stands before its first file is open again.
    TFFmpeg::TRebuild rebuild = task->BeginRebuild();
    starter = std::thread([&] { encoder->Start(1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // time to judge too early
    task->ReturnToReleased(std::move(rebuild));
  }));
  starter.join();
  ASSERT_TRUE(WaitForFinal());
  ASSERT_EQ(Terminates().size(), 3u);
  for (const TTerminateInfo& info : Terminates())
    EXPECT_TRUE(info.TaskIndex < 0 || (info.Finished && !info.Exception)) << info.ExceptionMsg;
}

}  // namespace
}  // namespace kino::test
