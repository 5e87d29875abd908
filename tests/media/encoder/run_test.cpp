// Running the list: both modes, the bound on workers, stop, pause, failing tasks, priorities.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "media/encoder/thread_support.h"
#include "media/support/errors.h"
#include "media/support/main_thread.h"
#include "tests/media/encoder/encoder_test_env.h"
#include "tests/media/transcoder/transcoder_test_env.h"

namespace kino::test {
namespace {

// Fixture over EncoderTest whose helpers read the list's live state (which tasks are converting)
// and the recorded events, so each test can check how many tasks ran at once and in what order
// they reported.
class RunTest : public EncoderTest {
 protected:
  // Tasks of the list that are converting right now.
  int Running() {
    // A slot whose FFmpegs entry is nullptr, as after auto-release, counts as not converting; this
    // is why the tests that measure concurrency turn auto-release off first.
    int n = 0;
    for (int i = 0; i < encoder->TasksCount(); ++i) {
      TFFmpeg* task = encoder->FFmpegs(i);
      n += task && task->Converting() ? 1 : 0;
    }
    return n;
  }
  // Pumps until the final event, noting the most tasks seen converting at once.
  int MaxRunningUntilFinal() {
    // Running is sampled once per pump check, so a peak that rises and falls between two samples
    // is missed; the result can be lower than the true peak but never higher.
    int most = 0;
    EXPECT_TRUE(PumpUntil([&] {
      most = std::max(most, Running());
      return FinalSeen();
    }));
    return most;
  }
  // True once any progress report for this task index has been recorded; tests use it as the sign
  // that the task's worker is really converting before they pause or stop.
  bool ProgressOf(int task) {
    for (const TProgressInfo& p : Progress())
      if (p.TaskIndex == task) return true;
    return false;
  }
  // Each task index once, in any order, then the final event.
  void ExpectOneTerminatePerTask(int count) {
    // Worked case for count 3: an order {2, 0, 1, -1} has size 4 = count + 1 and ends in -1; after
    // pop and sort it is {0, 1, 2}, matching every index. A duplicate or a missing task breaks the
    // sorted match.
    std::vector<int> order = TerminateOrder();
    ASSERT_EQ(static_cast<int>(order.size()), count + 1);
    EXPECT_EQ(order.back(), -1);
    order.pop_back();
    std::sort(order.begin(), order.end());
    for (int i = 0; i < count; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  }
};

// With zero workers Start converts on the calling thread, so every terminate event is already
// recorded when it returns and no pumping is needed; afterwards the list stays Working and
// Terminated until ClearTasks.
TEST_F(RunTest, MainThreadModeRunsEveryTaskInOrderBeforeStartReturns) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(AddClipTask("m" + std::to_string(i) + ".mp4", 0.5), i);
  encoder->Start(0);
  EXPECT_EQ(TerminateOrder(), (std::vector<int>{0, 1, 2, -1}));
  EXPECT_FALSE(terminateOffMainThread);
  for (const TTerminateInfo& info : Terminates()) {
    EXPECT_TRUE(info.Finished) << info.ExceptionMsg;
    EXPECT_FALSE(info.Exception);
  }
  EXPECT_TRUE(encoder->Working());
  EXPECT_TRUE(encoder->Terminated());
  EXPECT_FALSE(encoder->ThreadMode());
  const TProbe probe = Probe(Out("m2.mp4"));
  ASSERT_NE(probe.Stream("video"), nullptr);
  EXPECT_EQ(probe.Stream("video")->frames, 13);
}

// The progress handler records a task's first report as "start k" and each terminate as "end k",
// giving one interleaved sequence that the loop below checks against the bound of two workers.
TEST_F(RunTest, TwoWorkersForFiveTasks) {
  encoder->SetAutoReleaseTask(false);
  encoder->SetProgressInterval(100);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(AddClipTask(std::to_string(i) + ".mp4", 0.6, true), i);
  // The order in which tasks show their first progress and their end.
  std::vector<std::string> sequence;
  onProgress = [&](const TProgressInfo& p) {
    const std::string start = "start " + std::to_string(p.TaskIndex);
    if (std::find(sequence.begin(), sequence.end(), start) == sequence.end())
      sequence.push_back(start);
  };
  onTerminate = [&](const TTerminateInfo& t) {
    sequence.push_back("end " + std::to_string(t.TaskIndex));
  };
  encoder->Start(2);
  EXPECT_TRUE(encoder->ThreadMode());
  EXPECT_EQ(MaxRunningUntilFinal(), 2);
  ExpectOneTerminatePerTask(5);
  EXPECT_FALSE(terminateOffMainThread || progressOffMainThread);
  // Task k >= 2 starts only after k - 1 tasks have ended.
  for (int k = 2; k < 5; ++k) {
    const auto start = std::find(sequence.begin(), sequence.end(), "start " + std::to_string(k));
    ASSERT_NE(start, sequence.end()) << k;
    // rfind with position 0 is a prefix test: it counts only entries starting with "end ".
    const auto ended = std::count_if(sequence.begin(), start, [](const std::string& s) {
      return s.rfind("end ", 0) == 0;
    });
    EXPECT_GE(ended, k - 1) << k;
  }
  for (const TTerminateInfo& info : Terminates()) EXPECT_TRUE(info.Finished) << info.ExceptionMsg;
}

// A bound of ten workers with only three tasks: the peak equals the task count, showing the bound
// limits workers but the list limits them too.
TEST_F(RunTest, TenWorkersRunThreeTasksAtOnce) {
  encoder->SetAutoReleaseTask(false);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(AddClipTask(std::to_string(i) + ".mp4", 1, true), i);
  encoder->Start(10);
  EXPECT_EQ(MaxRunningUntilFinal(), 3);
  ExpectOneTerminatePerTask(3);
}

// Auto-release is left on here: the list keeps its two slots, but each one is emptied, with no
// task, an input count of -1 and empty file names.
TEST_F(RunTest, AutoReleaseEmptiesTheSlots) {
  for (int i = 0; i < 2; ++i) ASSERT_EQ(AddClipTask(std::to_string(i) + ".mp4", 0.3), i);
  encoder->Start(1);
  ASSERT_TRUE(WaitForFinal());
  EXPECT_EQ(encoder->TasksCount(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(encoder->FFmpegs(i), nullptr);
    EXPECT_EQ(encoder->InputCount(i), -1);
    EXPECT_EQ(encoder->InputOptions(i, 0).FileName, "");
    EXPECT_EQ(encoder->OutputOptions(i, 0).FileName, "");
    EXPECT_EQ(encoder->Decoders(i, 0), nullptr);
    EXPECT_EQ(encoder->InputFiles(i, 0), nullptr);
  }
}

// Without auto-release the finished task object stays inspectable; an InputCount of 0 (inputs
// released by the run) differs from the -1 of a released slot, while the input options keep the
// source name.
TEST_F(RunTest, WithoutAutoReleaseFinishedTasksCanBeInspected) {
  encoder->SetAutoReleaseTask(false);
  ASSERT_EQ(AddClipTask("a.mp4", 0.3), 0);
  encoder->Start(1);
  ASSERT_TRUE(WaitForFinal());
  TFFmpeg* task = encoder->FFmpegs(0);
  ASSERT_NE(task, nullptr);
  EXPECT_TRUE(task->Finished());
  EXPECT_TRUE(task->Terminated());
  EXPECT_FALSE(task->Converting());
  EXPECT_EQ(task->FatalMessage(), "");
  // The run released its inputs; the decoder no longer points at them.
  EXPECT_EQ(encoder->InputCount(0), 0);
  EXPECT_EQ(encoder->Decoders(0, 0), nullptr);
  EXPECT_EQ(task->GetDecoder(0)->FileHandle(), nullptr);
  EXPECT_EQ(encoder->InputOptions(0, 0).FileName, ClipSource(0.3));
}

// After a finished run every list-changing call throws EComponentError whose text is "Cannot
// <name> while working."; the names in the table must match that text, so Start appears as
// "StartTask".
TEST_F(RunTest, AfterARunTheListIsLockedUntilCleared) {
  ASSERT_EQ(AddClipTask("a.mp4", 0.2), 0);
  ASSERT_EQ(AddClipTask("b.mp4", 0.2), 1);
  encoder->Start(0);
  ASSERT_TRUE(encoder->Terminated());
  const std::pair<const char*, std::function<void()>> refused[] = {
      {"AddTask", [&] { encoder->AddTask(ClipSource(1), ClipOptions(false), ""); }},
      {"AddInput", [&] { encoder->AddInput(0, ClipSource(1), ClipOptions(false), ""); }},
      {"SetOutput", [&] { encoder->SetOutput(0, Out("x.mp4"), kFastOutput, ""); }},
      {"RemoveTask", [&] { encoder->RemoveTask(0); }},
      {"Exchange", [&] { encoder->Exchange(0, 1); }},
      {"StartTask", [&] { encoder->Start(1); }},
  };
  // A call that returns adds a failure; a call throwing any other type escapes the loop and fails
  // the test as an error.
  for (const auto& [name, call] : refused) {
    try {
      call();
      ADD_FAILURE() << name << " was not refused";
    } catch (const EComponentError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Cannot ") + name + " while working.");
    }
  }
  // ClearTasks resets both Working and Terminated, so the list accepts tasks again and numbering
  // restarts at 0.
  encoder->ClearTasks();
  EXPECT_FALSE(encoder->Working() || encoder->Terminated());
  EXPECT_EQ(encoder->TasksCount(), 0);
  EXPECT_EQ(AddClipTask("c.mp4", 0.2), 0);
}

TEST_F(RunTest, ClearTasksIsRefusedDuringARun) {
  // A 5 s clip keeps the run alive while ClearTasks is tried, so the refusal is checked during a
  // live run and not after it.
  ASSERT_EQ(AddClipTask("a.mp4", 5, true), 0);
  encoder->Start(1);
  try {
    encoder->ClearTasks();
    ADD_FAILURE() << "ClearTasks was not refused";
  } catch (const EComponentError& e) {
    EXPECT_STREQ(e.what(), "Cannot ClearTasks while working.");
  }
  // The run must be stopped and its final event seen before ClearTasks is accepted again.
  encoder->Stop(true);
  ASSERT_TRUE(WaitForFinal());
  encoder->ClearTasks();
}

TEST_F(RunTest, StopDuringAThreadModeRun) {
  encoder->SetAutoReleaseTask(false);
  encoder->SetProgressInterval(100);
  // Ten-second clips make sure Stop lands in the middle of task 0, while tasks 1 and 2 are still
  // waiting for the single worker.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(AddClipTask(std::to_string(i) + ".mp4", 10, true), i);
  encoder->Start(1);
  ASSERT_TRUE(PumpUntil([&] { return ProgressOf(0); }));
  encoder->Stop(true);
  EXPECT_FALSE(encoder->FFmpegs(0)->Converting());  // the worker has ended
  ASSERT_TRUE(WaitForFinal());
  ExpectOneTerminatePerTask(3);
  for (const TTerminateInfo& info : Terminates()) {
    if (info.TaskIndex < 0) continue;
    EXPECT_FALSE(info.Finished) << info.TaskIndex;
    EXPECT_FALSE(info.Exception) << info.TaskIndex << ": " << info.ExceptionMsg;
  }
  // Task 0 was the one converting; its terminate comes first, before the waiting tasks report.
  EXPECT_EQ(TerminateOrder().front(), 0);
  // Broken off with its trailer written: a playable file of the part converted.
  const TProbe probe = Probe(Out("0.mp4"));
  ASSERT_NE(probe.Stream("video"), nullptr);
  EXPECT_GT(probe.Stream("video")->frames, 0);
  EXPECT_LT(probe.Stream("video")->frames, 250);
}

// Stopping a long queue: the waiting tasks report without a thread each (thousands of them
// drained slowly), through one delivery thread, in list order, before the final event.
TEST_F(RunTest, StoppingALongQueueNeedsNoThreadPerWaitingTask) {
  // Only task 0 gets a 10 s clip, so it is still converting at Stop and the other 119 are all
  // waiting.
  constexpr int kTasks = 120;
  for (int i = 0; i < kTasks; ++i)
    ASSERT_EQ(AddClipTask(std::to_string(i) + ".mkv", i == 0 ? 10 : 0.2, i == 0), i);
  encoder->Start(1);
  ASSERT_TRUE(PumpUntil([&] { return ProgressOf(0); }));
  int spawns = 0;
  // The hook is set only after the run is going, so it counts just the threads spawned because of
  // Stop.
  SetSpawnHook([&] { ++spawns; });
  encoder->Stop(false);
  ASSERT_TRUE(WaitForFinal());
  SetSpawnHook(nullptr);
  EXPECT_LE(spawns, 2);  // the delivery thread, and once more if it ran dry meanwhile
  ExpectOneTerminatePerTask(kTasks);
  std::vector<int> waiting = TerminateOrder();
  // Dropping index 0 (the running task) and -1 (the final event) leaves only the waiting tasks,
  // which must appear in list order.
  waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [](int t) { return t <= 0; }),
                waiting.end());
  EXPECT_TRUE(std::is_sorted(waiting.begin(), waiting.end()));
  EXPECT_TRUE(PumpUntil([&] { return encoder->ThreadTerminated(); }, 5000));
}

// An open run: tasks built while it runs wait until they are queued, run within the bound on
// workers (also after the workers ran dry), and the final event waits for the list to close.
TEST_F(RunTest, AnOpenListRunsTasksBuiltDuringTheRun) {
  encoder->SetAutoReleaseTask(false);
  // The second argument opens the list: Start returns with no tasks, and tasks built afterwards
  // run only once QueueBuiltTasks is called.
  encoder->Start(2, true);
  ASSERT_EQ(AddClipTask("0.mp4", 0.6, true), 0);
  ASSERT_EQ(AddClipTask("1.mp4", 0.6, true), 1);
  ASSERT_EQ(AddClipTask("2.mp4", 0.6, true), 2);
  // Pending main-thread calls are drained first, so a count of zero shows the tasks are not queued
  // rather than merely not started yet.
  ProcessPendingCalls();
  EXPECT_EQ(Running(), 0);  // not queued yet
  encoder->QueueBuiltTasks();
  // A queued task is locked: adding an input to it is refused even though the list itself is still
  // open.
  EXPECT_THROW(encoder->AddInput(0, ClipSource(0.1), ClipOptions(false), ""), EComponentError);
  int most = 0;
  ASSERT_TRUE(PumpUntil([&] {
    most = std::max(most, Running());
    return TerminateOrder().size() == 3;
  }));
  EXPECT_EQ(most, 2);
  // All three tasks have ended, so no worker is busy; a task queued now must still get one.
  ASSERT_EQ(AddClipTask("3.mp4", 0.3), 3);
  encoder->QueueBuiltTasks();
  ASSERT_TRUE(PumpUntil([&] { return TerminateOrder().size() == 4; }));
  // Draining pending calls before the check makes sure a final event that was already sent would
  // be seen.
  ProcessPendingCalls();
  EXPECT_FALSE(FinalSeen());  // the list is still open
  encoder->CloseList();
  ASSERT_TRUE(WaitForFinal());
  ExpectOneTerminatePerTask(4);
  for (const TTerminateInfo& info : Terminates()) EXPECT_TRUE(info.Finished) << info.ExceptionMsg;
  EXPECT_THROW(AddClipTask("4.mp4", 0.3), EComponentError);  // closed
}

// Stop(false) ends an open run without CloseList: both tasks report and the final event follows.
TEST_F(RunTest, StopEndsAnOpenRun) {
  encoder->Start(1, true);
  ASSERT_EQ(AddClipTask("0.mkv", 10, true), 0);
  ASSERT_EQ(AddClipTask("1.mkv", 0.2), 1);
  encoder->QueueBuiltTasks();
  ASSERT_TRUE(PumpUntil([&] { return ProgressOf(0); }));
  encoder->Stop(false);
  ASSERT_TRUE(WaitForFinal());
  ExpectOneTerminatePerTask(2);
}

TEST_F(RunTest, StopFromAProgressHandlerOfTheRunningTask) {
  encoder->SetProgressInterval(100);
  ASSERT_EQ(AddClipTask("a.mp4", 10, true), 0);
  ASSERT_EQ(AddClipTask("b.mp4", 10, true), 1);
  // The flag keeps later progress reports from calling Stop again while the run winds down.
  bool stopped = false;
  onProgress = [&](const TProgressInfo&) {
    if (stopped) return;
    stopped = true;
    encoder->Stop(true);  // the worker waits for this very call: no wait for it
  };
  encoder->Start(2);
  // The longer timeout covers two 10 s tasks being broken off from inside a handler.
  ASSERT_TRUE(WaitForFinal(20000));
  ExpectOneTerminatePerTask(2);
}

TEST_F(RunTest, ATaskWithoutOutputEndsAtStartAndTheRunGoesOn) {
  // Each round runs once on the calling thread (0) and once with two workers; ClearTasks and
  // clearing the recorded terminates reset the state between rounds.
  for (int threads : {0, 2}) {
    SCOPED_TRACE(threads);
    encoder->ClearTasks();
    terminates.clear();
    ASSERT_EQ(AddClipTask("a.mp4", 0.3), 0);
    ASSERT_EQ(encoder->AddTask(ClipSource(0.3), ClipOptions(false), ""), 1);
    ASSERT_EQ(AddClipTask("c.mp4", 0.3), 2);
    encoder->Start(threads);
    ASSERT_TRUE(WaitForFinal());
    ExpectOneTerminatePerTask(3);
    for (const TTerminateInfo& info : Terminates()) {
      if (info.TaskIndex == 1) {
        EXPECT_TRUE(info.Exception);
        EXPECT_FALSE(info.Finished);
        // The task with no output fails at start with this message in its terminate event, while
        // tasks 0 and 2 still finish.
        EXPECT_EQ(info.ExceptionMsg, "At least one output file must be specified");
      } else {
        EXPECT_TRUE(info.Finished) << info.TaskIndex << ": " << info.ExceptionMsg;
      }
    }
    EXPECT_TRUE(Logged(llQuiet, "At least one output file must be specified"));
  }
}

TEST_F(RunTest, AnErrorInAProgressHandlerEndsOnlyThatTask) {
  encoder->SetProgressInterval(100);
  for (int threads : {0, 2}) {
    SCOPED_TRACE(threads);
    encoder->ClearTasks();
    terminates.clear();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(AddClipTask(std::to_string(i) + ".mp4", 0.5, true), i);
    // Only task 1's handler throws; its terminate carries the message, and the other tasks report
    // no exception in either mode.
    onProgress = [](const TProgressInfo& p) {
      if (p.TaskIndex == 1) throw std::runtime_error("handler failed");
    };
    encoder->Start(threads);
    ASSERT_TRUE(WaitForFinal());
    ExpectOneTerminatePerTask(3);
    for (const TTerminateInfo& info : Terminates()) {
      if (info.TaskIndex < 0) continue;
      EXPECT_EQ(info.Exception, info.TaskIndex == 1) << info.TaskIndex;
      EXPECT_EQ(info.ExceptionMsg, info.TaskIndex == 1 ? "handler failed" : "");
    }
  }
}

TEST_F(RunTest, ProgressNeverHoldsTheWorkerAndComesBeforeItsTaskEnds) {
  encoder->SetProgressInterval(100);
  ASSERT_EQ(AddClipTask("a.mp4", 2, true), 0);  // two seconds in real time: ~20 reports
  std::vector<char> order;
  onProgress = [&](const TProgressInfo&) { order.push_back('p'); };
  onTerminate = [&](const TTerminateInfo& t) {
    if (t.TaskIndex >= 0) order.push_back('t');
  };
  encoder->Start(1);
  // The main thread looks away for the whole conversion; a worker that waited for it would
  // still be at its first report, and every report would follow one by one.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  ASSERT_TRUE(WaitForFinal());
  // About twenty reports fall due while the main thread sleeps, but at most five are recorded, so
  // reports not delivered in time are not kept one by one.
  EXPECT_LE(Progress().size(), 5u);
  ASSERT_GE(order.size(), 2u);
  // The task's terminate is the last event, so no late progress report arrives after it.
  EXPECT_EQ(order.back(), 't');
}

TEST_F(RunTest, AnErrorInATerminateHandlerDoesNotStopTheRun) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(AddClipTask(std::to_string(i) + ".mp4", 0.2), i);
  // In main-thread mode the handler's exception for task 0 is logged at llError, and tasks 1 and 2
  // still run and report in order.
  onTerminate = [](const TTerminateInfo& t) {
    if (t.TaskIndex == 0) throw std::runtime_error("terminate handler failed");
  };
  encoder->Start(0);
  EXPECT_EQ(TerminateOrder(), (std::vector<int>{0, 1, 2, -1}));
  EXPECT_TRUE(Logged(llError, "terminate handler failed"));
}

TEST_F(RunTest, AnEmptyListStillEndsWithTheFinalEvent) {
  // An empty list ends with exactly one event, the final one marked -1, both on the calling thread
  // and with three workers.
  for (int threads : {0, 3}) {
    encoder->ClearTasks();
    terminates.clear();
    encoder->Start(threads);
    ASSERT_TRUE(WaitForFinal(5000)) << threads;
    EXPECT_EQ(TerminateOrder(), std::vector<int>{-1});
  }
}

TEST_F(RunTest, PauseAndResumeAddThePausedTime) {
  encoder->SetAutoReleaseTask(false);
  encoder->SetProgressInterval(100);
  ASSERT_EQ(AddClipTask("a.mp4", 1.5, true), 0);
  const auto begin = std::chrono::steady_clock::now();
  encoder->Start(1);
  ASSERT_TRUE(PumpUntil([&] { return ProgressOf(0); }));
  encoder->Pause();
  EXPECT_TRUE(encoder->Paused());
  EXPECT_TRUE(encoder->FFmpegs(0)->Suspended());
  // The two pumps of 150 ms and 500 ms keep the task paused for at least 650 ms in all.
  PumpUntil([] { return false; }, 150);  // a report under way may still arrive
  const size_t reports = Progress().size();
  PumpUntil([] { return false; }, 500);
  EXPECT_EQ(Progress().size(), reports);  // nothing moves while paused
  encoder->Resume();
  EXPECT_FALSE(encoder->Paused());
  ASSERT_TRUE(WaitForFinal());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  TFFmpeg* task = encoder->FFmpegs(0);
  EXPECT_TRUE(task->Finished());
  // The lower bound 640000 matches the 0.64 s used below, so TotalPauseTime is counted in
  // microseconds and a little under the 650 ms paused.
  EXPECT_GE(task->TotalPauseTime(), 640000);
  EXPECT_LT(task->TotalPauseTime(), 2000000);
  // Rate emulation leaves the pause out: the clip still takes its own length after it (its
  // last picture is read at 1.48 s, and the pause measured may be a few milliseconds short).
  EXPECT_GE(seconds, 1.44 + 0.64);
  EXPECT_EQ(Probe(Out("a.mp4")).Stream("video")->frames, 38);
}

// In main-thread mode Pause only sets the flag: the task is not suspended, progress keeps coming
// while Paused is true, and no pause time is counted.
TEST_F(RunTest, PauseInMainThreadModeOnlySetsPaused) {
  encoder->SetProgressInterval(100);
  encoder->SetAutoReleaseTask(false);
  ASSERT_EQ(AddClipTask("a.mp4", 0.6, true), 0);
  int calls = 0;
  bool suspended = true;
  onProgress = [&](const TProgressInfo&) {
    // The first report pauses and the third resumes, so Paused must still be true when the third
    // report arrives.
    if (++calls == 1) {
      encoder->Pause();
      suspended = encoder->FFmpegs(0)->Suspended();
    } else if (calls == 3) {
      EXPECT_TRUE(encoder->Paused());
      encoder->Resume();
    }
  };
  encoder->Start(0);
  EXPECT_GE(calls, 3);
  EXPECT_FALSE(suspended);
  EXPECT_FALSE(encoder->Paused());
  EXPECT_TRUE(Terminates()[0].Finished);
  EXPECT_EQ(encoder->FFmpegs(0)->TotalPauseTime(), 0);
}

TEST_F(RunTest, StopWhilePaused) {
  encoder->SetProgressInterval(100);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(AddClipTask(std::to_string(i) + ".mp4", 10, true), i);
  encoder->Start(2);
  // Both workers are converting before the pause, so Stop meets two suspended tasks and one that
  // never started.
  ASSERT_TRUE(PumpUntil([&] { return ProgressOf(0) && ProgressOf(1); }));
  encoder->Pause();
  encoder->Stop(true);
  ASSERT_TRUE(WaitForFinal());
  ExpectOneTerminatePerTask(3);
  for (const TTerminateInfo& info : Terminates()) EXPECT_FALSE(info.Exception);
  // The two tasks that were converting still end in playable files with frames, even though they
  // were paused when stopped.
  for (const char* name : {"0.mp4", "1.mp4"}) {
    const TProbe probe = Probe(Out(name));
    ASSERT_NE(probe.Stream("video"), nullptr) << name;
    EXPECT_GT(probe.Stream("video")->frames, 0) << name;
  }
}

// Stop and Pause before any Start are ignored: Paused stays false, no event comes within 50 ms,
// and a later run finishes normally.
TEST_F(RunTest, StopBeforeStartChangesNothing) {
  for (int i = 0; i < 2; ++i) ASSERT_EQ(AddClipTask(std::to_string(i) + ".mp4", 0.2), i);
  encoder->Stop(true);
  encoder->Pause();
  EXPECT_FALSE(encoder->Paused());
  PumpUntil([] { return false; }, 50);
  EXPECT_TRUE(Terminates().empty());
  encoder->Start(2);
  ASSERT_TRUE(WaitForFinal());
  ExpectOneTerminatePerTask(2);
  for (const TTerminateInfo& info : Terminates()) EXPECT_TRUE(info.Finished);
}

TEST_F(RunTest, EventsInTheTasksThreadWhenAsked) {
  // With events raised on the task's own thread, both progress and terminate handlers run away
  // from the main thread.
  encoder->SetTriggerEventInMainThread(false);
  encoder->SetProgressInterval(100);
  ASSERT_EQ(AddClipTask("a.mp4", 0.5, true), 0);
  encoder->Start(1);
  ASSERT_TRUE(WaitForFinal());
  EXPECT_TRUE(terminateOffMainThread);
  EXPECT_TRUE(progressOffMainThread);
}

TEST_F(RunTest, WorkerPriorities) {
  encoder->SetTriggerEventInMainThread(false);
  encoder->SetProgressInterval(100);
  // Each priority is paired with the nice value expected on the worker thread, read from inside
  // the progress handler.
  const std::pair<TThreadPriority, int> cases[] = {{tpLowest, 19}, {tpLower, 10}};
  for (const auto& [priority, nice] : cases) {
    encoder->ClearTasks();
    terminates.clear();
    ASSERT_EQ(AddClipTask("a.mp4", 0.4, true), 0);
    encoder->SetThreadPriority(priority);
    // The start value -100 is not in the expected pairs, so a run that delivers no progress report
    // fails the check.
    std::atomic<int> seen{-100};
    onProgress = [&](const TProgressInfo&) {
      seen = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    };
    encoder->Start(1);
    ASSERT_TRUE(WaitForFinal());
    EXPECT_EQ(seen, nice);
  }
  encoder->ClearTasks();
  terminates.clear();
  ASSERT_EQ(AddClipTask("b.mp4", 0.4, true), 0);
  // The idle priority is checked by scheduling policy, not by nice value.
  encoder->SetThreadPriority(tpIdle);
  std::atomic<int> policy{-1};
  onProgress = [&](const TProgressInfo&) { policy = sched_getscheduler(0); };
  encoder->Start(1);
  ASSERT_TRUE(WaitForFinal());
  EXPECT_EQ(policy, SCHED_IDLE);
}

// Destroying the component mid-run with two 10 s tasks converting must stop them and return within
// 5 s, and task 0's output must still be a readable file.
TEST_F(RunTest, DestroyingTheComponentDuringARunStopsAndWaits) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(AddClipTask(std::to_string(i) + ".mp4", 10, true), i);
  encoder->Start(2);
  PumpUntil([] { return false; }, 300);
  const auto begin = std::chrono::steady_clock::now();
  encoder.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  const TProbe probe = Probe(Out("0.mp4"));
  ASSERT_NE(probe.Stream("video"), nullptr);
}

}  // namespace
}  // namespace kino::test
