// Rounds of random Start, Pause, Resume and Stop over a few short tasks, events delivered in the
// main thread. Every round must end: one terminate event per task, then the final one.
// KINORAMA_STRESS_ROUNDS sets the number of rounds (default 6, a few seconds).
#include <cstdio>
#include <cstdlib>
#include <random>

#include "tests/media/encoder/encoder_test_env.h"

namespace kino::test {
namespace {

using StressTest = EncoderTest;

int Rounds() {
  const char* text = std::getenv("KINORAMA_STRESS_ROUNDS");
  const int rounds = text ? std::atoi(text) : 0;
  return rounds > 0 ? rounds : 6;
}

TEST_F(StressTest, RandomStartPauseResumeStop) {
  std::mt19937 random(20240611);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const int rounds = Rounds();
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    encoder->ClearTasks();
    {
      std::lock_guard lock(eventsLock);
      terminates.clear();
    }
    encoder->SetAutoReleaseTask(pick(0, 1) == 1);
    encoder->SetProgressInterval(100);
    const int count = pick(4, 6);
    for (int i = 0; i < count; ++i) {
      const double seconds = 0.2 + 0.1 * pick(0, 4);
      ASSERT_EQ(AddClipTask("r" + std::to_string(i) + ".mp4", seconds, pick(0, 3) > 0), i);
    }
    encoder->Start(pick(1, 3));
    // A burst of random operations while the run goes on.
    const int operations = pick(3, 12);
    for (int op = 0; op < operations && !FinalSeen(); ++op) {
      PumpUntil([] { return false; }, pick(0, 120));
      const int choice = pick(0, 19);
      if (choice < 7)
        encoder->Pause();
      else if (choice < 14)
        encoder->Resume();
      else if (choice == 14)
        encoder->Stop(false);
      else if (choice == 15)
        encoder->Stop(true);
    }
    encoder->Resume();
    ASSERT_TRUE(WaitForFinal(30000)) << "no final event";
    PumpUntil([] { return false; }, pick(0, 20));  // nothing may follow the final event
    const std::vector<int> order = TerminateOrder();
    ASSERT_EQ(static_cast<int>(order.size()), count + 1);
    EXPECT_EQ(order.back(), -1);
    std::vector<int> seen(static_cast<size_t>(count), 0);
    for (size_t i = 0; i + 1 < order.size(); ++i) {
      ASSERT_GE(order[i], 0);
      ASSERT_LT(order[i], count);
      ++seen[static_cast<size_t>(order[i])];
    }
    for (int i = 0; i < count; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], 1) << "task " << i;
    int finished = 0, failed = 0;
    for (const TTerminateInfo& info : Terminates()) {
      finished += info.TaskIndex >= 0 && info.Finished ? 1 : 0;
      failed += info.Exception ? 1 : 0;
      EXPECT_FALSE(info.Exception) << info.ExceptionMsg;
    }
    if (std::getenv("KINORAMA_STRESS_VERBOSE"))
      std::printf("round %d: %d tasks, %d finished, %d failed\n", round, count, finished, failed);
    EXPECT_TRUE(PumpUntil([&] { return encoder->ThreadTerminated(); }, 5000));
  }
}

}  // namespace
}  // namespace kino::test
