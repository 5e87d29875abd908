/*
 * Tests CallInMainThread and ProcessPendingCalls. A call made on the main thread runs at once. A
 * call from a worker blocks the worker until the main thread pumps, and an exception thrown by the
 * call is rethrown in the worker. ProcessPendingCalls returns 0 when it has nothing to run, and
 * also when a worker calls it.
 */
#include "media/support/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace kino {
namespace {

TEST(MainThread, ACallOnTheMainThreadRunsAtOnce) {
  ASSERT_TRUE(IsMainThread());
  bool ran = false;
  CallInMainThread([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(ProcessPendingCalls(), 0);
}

TEST(MainThread, AWorkerWaitsUntilTheMainThreadPumps) {
  std::atomic<bool> returned{false};
  std::thread::id ranOn;
  std::thread worker([&] {
    EXPECT_FALSE(IsMainThread());
    CallInMainThread([&] { ranOn = std::this_thread::get_id(); });
    returned = true;
  });
  while (!returned) ProcessPendingCalls();
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainThread, ExceptionsReachTheCaller) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    EXPECT_THROW(CallInMainThread([] { throw std::runtime_error("boom"); }), std::runtime_error);
    done = true;
  });
  while (!done) ProcessPendingCalls();
  worker.join();
}

TEST(MainThread, AWorkerCannotPump) {
  int pumped = -1;
  // A worker cannot run the main thread's queue, so its pump runs nothing.
  std::thread worker([&] { pumped = ProcessPendingCalls(); });
  worker.join();
  EXPECT_EQ(pumped, 0);
}

}  // namespace
}  // namespace kino
