/*
 * Tests LockManagerCallback, which takes a slot and an operation code and returns 0 or -1. As the
 * messages show, code 0 creates a mutex, 1 obtains it, 2 releases it and 3 destroys it. SetUp
 * restarts the manager and routes a local logger's debug-level messages, delivered synchronously,
 * into messages. It then saves the record count as a baseline, because records may already exist
 * before a test starts.
 */
#include "media/support/lock_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/support/logger.h"

namespace kino {
namespace {

class LockManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LockManagerRestart();
    logger.SetTriggerEventInMainThread(false);
    logger.SetLogLevel(llDebug);
    logger.SetOnLog([this](TObject*, std::uint32_t, TLogLevel level, const std::string& text) {
      messages.push_back({level, text});
    });
    baseline = LockManagerRecordCount();
  }
  std::string Last() const { return messages.empty() ? "" : messages.back().second; }

  TFFLogger logger;
  std::vector<std::pair<TLogLevel, std::string>> messages;
  int baseline = 0;
};

TEST_F(LockManagerTest, TheFullCycleLeavesTheSlotEmpty) {
  void* slot = nullptr;
  // Codes 0 to 3 in order make one create, obtain, release and destroy cycle. Each step logs one
  // message, and the slot ends up null with no record left.
  for (int op : {0, 1, 2, 3}) EXPECT_EQ(LockManagerCallback(&slot, op), 0) << op;
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(LockManagerRecordCount(), baseline);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_NE(messages[0].second.find("] created."), std::string::npos);
  EXPECT_NE(messages[1].second.find("] obtained."), std::string::npos);
  EXPECT_NE(messages[2].second.find("] release."), std::string::npos);
  EXPECT_NE(messages[3].second.find("] destroyed."), std::string::npos);
  EXPECT_EQ(messages[0].second.rfind("[lock manager] mutex [", 0), 0u);
  EXPECT_EQ(messages[0].first, llDebug);
}

TEST_F(LockManagerTest, ObtainWithoutCreateFailsAndKeepsARecord) {
  void* slot = nullptr;
  // Obtaining from an empty slot returns -1, but a record is still created and stored in the slot.
  EXPECT_EQ(LockManagerCallback(&slot, 1), -1);
  EXPECT_EQ(Last(), "[lock manager] error, mutex not available.");
  EXPECT_EQ(messages.back().first, llError);
  EXPECT_NE(slot, nullptr);
  EXPECT_EQ(LockManagerRecordCount(), baseline + 1);
  // Destroy still reports -1 here, yet it clears the slot and removes the record.
  EXPECT_EQ(LockManagerCallback(&slot, 3), -1);  // destroy removes the record anyway
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(LockManagerRecordCount(), baseline);
}

TEST_F(LockManagerTest, SecondCreateAndUnknownOperationFail) {
  void* slot = nullptr;
  ASSERT_EQ(LockManagerCallback(&slot, 0), 0);
  EXPECT_EQ(LockManagerCallback(&slot, 0), -1);
  EXPECT_NE(Last().find("already exist."), std::string::npos);
  // Code 7 is outside 0 to 3. The message quotes it.
  EXPECT_EQ(LockManagerCallback(&slot, 7), -1);
  EXPECT_EQ(Last(), "[lock manager] error, invalid mutex operation 7.");
  EXPECT_EQ(LockManagerCallback(&slot, 3), 0);
}

TEST_F(LockManagerTest, AfterShutDownEveryCallSucceedsAndChangesNothing) {
  LockManagerShutdown();
  void* slot = nullptr;
  // After shutdown, every code, including the invalid 7, returns 0, leaves the slot untouched and
  // logs nothing.
  for (int op : {1, 0, 7, 3}) EXPECT_EQ(LockManagerCallback(&slot, op), 0);
  EXPECT_EQ(slot, nullptr);
  EXPECT_TRUE(messages.empty());
  // Restarting puts the manager back into its working state.
  LockManagerRestart();
}

}  // namespace
}  // namespace kino
