/*
 * Tests TFFLogger, which takes both the library's av_log output and the application's Log and
 * LogFmt calls and passes whole lines to the OnLog handler, the log file, or both. Library pieces
 * are buffered per thread until a newline. The first piece of a line gets the class-name prefix,
 * and lines are filtered by level. With LogFlags 1, a line identical to the previous one is
 * counted instead of delivered. A quiet message with a null string (EndOfTask) flushes that count.
 * The fixture delivers in the calling thread and collects lines under a mutex. The last tests
 * switch to main-thread delivery, where lines wait for ProcessPendingCalls.
 */
#include "media/support/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "media/support/main_thread.h"
#include "tests/common/test_env.h"

namespace kino {
namespace {

struct Line {
  TObject* sender;
  std::uint32_t thread;
  TLogLevel level;
  std::string text;
};

// A library object with a class, optionally inside a parent that logs as well.
const char* ItemName(void* ctx);
// Both classes share ItemName. kChildClass gives the offset of Child::parent as the parent log
// context, so av_log prints the parent's prefix before the child's.
const AVClass kParentClass = {"parent", ItemName, nullptr, LIBAVUTIL_VERSION_INT};
struct Parent {
  const AVClass* cls = &kParentClass;
};
struct Child {
  const AVClass* cls;
  Parent* parent = nullptr;
};
const AVClass kChildClass = {"child", ItemName, nullptr, LIBAVUTIL_VERSION_INT, 0,
                             offsetof(Child, parent)};
// ctx points at the object, whose first field is its AVClass pointer. Comparing that pointer tells
// a parent from a child.
const char* ItemName(void* ctx) {
  return *static_cast<const AVClass**>(ctx) == &kParentClass ? "parent" : "child";
}

std::string Hex(const void* p) {
  char text[32];
  // The library prints the object address with %p inside "[name @ address]", so the expected
  // prefix is built the same way.
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadMediaLibraries();
    logger = std::make_unique<TFFLogger>();
    logger->SetTriggerEventInMainThread(false);
    // Flag 1 turns on repeat counting, which later tests switch off with 0.
    logger->SetLogFlags(1);
    logger->SetLogLevel(llInfo);
    logger->SetOnLog([this](TObject* sender, std::uint32_t thread, TLogLevel level,
                            const std::string& text) {
      std::lock_guard lock(mutex);
      lines.push_back({sender, thread, level, text});
    });
    // This drops any repeat state or lines left from loading the libraries, so each test starts
    // empty.
    EndOfTask();
    lines.clear();
  }
  void TearDown() override {
    EndOfTask();
    logger.reset();
  }
  // What a conversion thread sends when it ends: clears the repeat state.
  static void EndOfTask() { av::av_log(nullptr, AV_LOG_QUIET, "%s", static_cast<const char*>(nullptr)); }
  std::vector<std::string> Texts() {
    std::lock_guard lock(mutex);
    std::vector<std::string> texts;
    for (const Line& line : lines) texts.push_back(line.text);
    return texts;
  }

  std::unique_ptr<TFFLogger> logger;
  std::mutex mutex;
  std::vector<Line> lines;
};

TEST(LogLevels, ConvertBothWays) {
  const std::pair<int, TLogLevel> table[] = {
      {-100, llQuiet}, {-8, llQuiet},    {-7, llPanic},   {0, llPanic},     {7, llPanic},
      {8, llFatal},    {16, llError},    {20, llError},   {24, llWarning},  {32, llInfo},
      {39, llInfo},    {40, llVerbose},  {48, llDebug},   {56, llDebug},    {1000, llDebug}};
  for (auto [av, level] : table) EXPECT_EQ(AVLevelToLevel(av), level) << av;
  // The reverse direction returns the library's own constants, such as 24 for warnings.
  EXPECT_EQ(LevelToAVLevel(llQuiet), -8);
  EXPECT_EQ(LevelToAVLevel(llWarning), 24);
  EXPECT_EQ(LevelToAVLevel(llDebug), 48);
}

TEST_F(LoggerTest, ALineWrittenInPiecesArrivesWholeWithOnePrefix) {
  Parent parent;
  Child child{&kChildClass, &parent};
  // The other thread's pieces go to their own buffer. Its line completes first because it is
  // joined before "three\n" is written.
  std::thread other([] {
    av::av_log(nullptr, AV_LOG_INFO, "other ");
    av::av_log(nullptr, AV_LOG_INFO, "thread\n");
  });
  av::av_log(&child, AV_LOG_WARNING, "one ");
  av::av_log(&child, AV_LOG_WARNING, "two ");
  other.join();
  av::av_log(&child, AV_LOG_WARNING, "three\n");
  // The prefix is taken once, from the first piece, with the parent's name before the child's.
  const std::string expected = "[parent @ " + Hex(&parent) + "] [child @ " + Hex(&child) + "] one two three";
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "other thread");
  EXPECT_EQ(texts[1], expected);
  EXPECT_EQ(lines[1].level, llWarning);
  // Library lines carry the logger as sender and the id of the thread that wrote them.
  EXPECT_EQ(lines[1].sender, logger.get());
  EXPECT_EQ(lines[1].thread, CurrentThreadId());
  EXPECT_NE(lines[0].thread, lines[1].thread);
}

TEST_F(LoggerTest, ConcurrentThreadsNeverMixPieces) {
  logger->SetLogFlags(0);  // the repeat check spans threads: the shared "end" pieces would merge
  std::vector<std::thread> threads;
  // Four threads each write 200 lines in three pieces, giving 800 lines. Each line must come out
  // as one intact "tN-i-end".
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        av::av_log(nullptr, AV_LOG_INFO, "t%d-", t);
        av::av_log(nullptr, AV_LOG_INFO, "%d-", i);
        av::av_log(nullptr, AV_LOG_INFO, "end\n");
      }
    });
  for (auto& t : threads) t.join();
  const std::regex whole("t[0-3]-[0-9]+-end");
  const auto texts = Texts();
  EXPECT_EQ(texts.size(), 800u);
  for (const auto& text : texts) EXPECT_TRUE(std::regex_match(text, whole)) << text;
}

TEST_F(LoggerTest, RepeatedLinesAreCounted) {
  struct Case {
    int repeats;
    std::vector<std::string> expected;
  };
  // Counting starts at the second identical line, and the count line appears only when a different
  // line ends the run. With 4 repeats, one "same" is shown and 3 are counted.
  const Case cases[] = {
      {1, {"same", "different"}},
      {2, {"same", "different"}},  // a count of 1 gives no repeat line
      {4, {"same", "    Last message repeated 3 times", "different"}},
  };
  for (const Case& c : cases) {
    lines.clear();
    for (int i = 0; i < c.repeats; ++i) av::av_log(nullptr, AV_LOG_INFO, "same\n");
    av::av_log(nullptr, AV_LOG_INFO, "different\n");
    EXPECT_EQ(Texts(), c.expected) << c.repeats;
    // This clears the repeat state so the next case starts fresh.
    EndOfTask();
  }
  logger->SetLogFlags(0);
  lines.clear();
  // With flags 0, all three identical lines are delivered.
  for (int i = 0; i < 3; ++i) av::av_log(nullptr, AV_LOG_INFO, "same\n");
  EXPECT_EQ(Texts().size(), 3u);
}

TEST_F(LoggerTest, TheEndOfTaskMessageFlushesTheRepeatAndKeepsPartialText) {
  for (int i = 0; i < 3; ++i) av::av_log(nullptr, AV_LOG_INFO, "x\n");
  EndOfTask();                              // repeat line at its own (quiet) level
  av::av_log(nullptr, AV_LOG_INFO, "x\n");  // not taken for a repetition any more
  av::av_log(nullptr, AV_LOG_INFO, "tail ");
  EndOfTask();                              // the partial line stays pending
  av::av_log(nullptr, AV_LOG_INFO, "end\n");
  // The first x is delivered and the next two are counted. EndOfTask emits the count line. The
  // next x is fresh, and "tail " survives EndOfTask to join "end".
  const std::vector<std::string> expected = {"x", "    Last message repeated 2 times", "x",
                                             "tail end"};
  EXPECT_EQ(Texts(), expected);
  EXPECT_EQ(lines[1].level, llQuiet);
}

TEST_F(LoggerTest, LongMessagesAreDeliveredWhole) {
  const std::string text(5000, 'a');
  // 5000 characters must come through as a single line without truncation.
  av::av_log(nullptr, AV_LOG_INFO, "%s\n", text.c_str());
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0], text);
}

TEST_F(LoggerTest, LibraryLinesAboveTheThresholdAreDropped) {
  // At the info level, this debug line is dropped. After SetLogLevel(llDebug), the next one
  // passes, and the library's own level is raised to match.
  av::av_log(nullptr, AV_LOG_DEBUG, "debug\n");
  logger->SetLogLevel(llDebug);
  av::av_log(nullptr, AV_LOG_DEBUG, "debug\n");
  EXPECT_EQ(Texts(), std::vector<std::string>{"debug"});
  EXPECT_EQ(av::av_log_get_level(), AV_LOG_DEBUG);
}

TEST_F(LoggerTest, OwnMessagesAreFilteredByLogLevel) {
  TFFLogger* sender = logger.get();
  // Own messages follow the same threshold: debug is hidden at info, while quiet and warning pass.
  logger->Log(sender, llDebug, "hidden");
  logger->Log(sender, llQuiet, "quiet");
  logger->LogFmt(sender, llWarning, "value %d", 7);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"quiet", "value 7"}));
  EXPECT_EQ(lines[1].level, llWarning);
}

TEST_F(LoggerTest, NothingIsDeliveredWithoutASink) {
  logger->SetOnLog(nullptr);
  // A log file with an empty name counts as no sink. Skipping is true unless a handler or a usable
  // file exists and the logger is active.
  logger->SetLogToFile(true);
  logger->SetLogFile("");
  EXPECT_TRUE(logger->Skipping());
  logger->SetLogToFile(false);
  logger->SetOnLog([](TObject*, std::uint32_t, TLogLevel, const std::string&) {});
  EXPECT_FALSE(logger->Skipping());
  logger->SetActive(false);
  EXPECT_TRUE(logger->Skipping());
}

TEST_F(LoggerTest, OptLogLevelTakesNamesAndNumbers) {
  const std::pair<const char*, TLogLevel> table[] = {
      {"WARNING", llWarning}, {"quiet", llQuiet}, {"20", llError}, {"-100", llQuiet}, {"99", llDebug}};
  for (auto [arg, level] : table) {
    logger->OptLogLevel(arg);
    EXPECT_EQ(logger->LogLevel(), level) << arg;
  }
  logger->SetLogLevel(llInfo);
  try {
    // An invalid argument throws and leaves the level as it was.
    logger->OptLogLevel("loud");
    FAIL();
  } catch (const EComponentError& e) {
    EXPECT_STREQ(e.what(), "'loud' is not a valid integer value");
  }
  EXPECT_EQ(logger->LogLevel(), llInfo);
}

TEST_F(LoggerTest, TheLogFileLineHasTheFixedLayout) {
  test::TempDir dir;
  const std::string file = dir.file("kinorama.log");
  logger->SetLogFile(file);
  logger->SetLogToFile(true);
  logger->Log(nullptr, llWarning, "hello");
  av::av_log(nullptr, AV_LOG_ERROR, "from the library\n");
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  char id[16];
  std::snprintf(id, sizeof id, "%08X", CurrentThreadId());
  // Each file line holds the time with milliseconds, the thread id in eight hex digits, the level
  // name and the text, ending in CRLF. Own lines and library lines share this layout.
  const std::regex layout(std::string("\\d\\d:\\d\\d:\\d\\d \\d{3} \\[") + id +
                          "\\] Warning: hello\r\n\\d\\d:\\d\\d:\\d\\d \\d{3} \\[" + id +
                          "\\] Error: from the library\r\n");
  EXPECT_TRUE(std::regex_match(content.str(), layout)) << content.str();
}

TEST_F(LoggerTest, ClearLogFileEmptiesAnOpenFileAndDeletesAClosedOne) {
  test::TempDir dir;
  const std::string file = dir.file("kinorama.log");
  logger->SetLogFile(file);
  logger->SetLogToFile(true);
  logger->Log(nullptr, llInfo, "first");
  // While the file is open, clearing truncates it, so "second" becomes the first line.
  logger->ClearLogFile();
  logger->Log(nullptr, llInfo, "second");
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  EXPECT_NE(line.find("Info: second"), std::string::npos) << line;
  logger->SetLogToFile(false);  // closes the file
  // Once the file is closed, clearing deletes it.
  logger->ClearLogFile();
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(LoggerTest, AnUnwritableLogFileIsReportedAndNothingBreaks) {
  logger->SetLogFile("/nonexistent/folder/kinorama.log");
  logger->SetLogToFile(true);
  // The handler still gets the line, LastFileError names the path, and no folder is created.
  logger->Log(nullptr, llInfo, "still delivered");
  EXPECT_EQ(Texts(), std::vector<std::string>{"still delivered"});
  EXPECT_NE(logger->LastFileError().find("/nonexistent/folder/kinorama.log"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("/nonexistent/folder"));
}

TEST_F(LoggerTest, OnlyOneApplicationLoggerMayExist) {
  try {
    // A second instance throws from its constructor while the fixture's logger exists, and the
    // global logger stays the first one.
    TFFLogger second;
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Allow creating only one instance of TFFLogger.");
  }
  EXPECT_EQ(GlobalLogger(), logger.get());
}

TEST(LoggerLifetime, AnAutoCreatedLoggerIsReplacedByTheApplicationsOwn) {
  test::LoadMediaLibraries();
  // Before the application creates a logger, GlobalLogger returns an automatic one that skips
  // everything. Constructing one then replaces it as the global logger.
  TFFLogger* automatic = GlobalLogger();
  EXPECT_TRUE(automatic->AutoCreated());
  EXPECT_TRUE(automatic->Skipping());
  TFFLogger own;
  EXPECT_EQ(GlobalLogger(), &own);
  EXPECT_FALSE(own.AutoCreated());
}

// A thread that took the auto-created logger may still be logging through it when the
// application's own replaces it: it stays valid (under ASan, a freed one is an error).
TEST(LoggerLifetime, TheReplacedAutoCreatedLoggerStaysUsable) {
  test::LoadMediaLibraries();
  TFFLogger* automatic = GlobalLogger();
  std::atomic<bool> replaced{false};
  std::thread user([&] {
    while (!replaced) automatic->Log(nullptr, llDebug, "before the replacement");
    automatic->Log(nullptr, llDebug, "after the replacement");
  });
  TFFLogger own;
  replaced = true;
  user.join();
  EXPECT_EQ(GlobalLogger(), &own);
  // The replaced automatic logger can still be dereferenced after the user thread's final call.
  EXPECT_TRUE(automatic->AutoCreated());
}

// A worker delivers in the main thread while the main thread logs too: lines arrive one at a
// time, each thread's in order, and nobody waits forever.
TEST_F(LoggerTest, MainThreadDeliveryNeverDeadlocks) {
  logger->SetTriggerEventInMainThread(true);
  std::atomic<int> running{0};
  std::atomic<int> inHandler{0};
  std::atomic<bool> overlap{false};
  std::vector<std::string> seen;
  logger->SetOnLog([&](TObject*, std::uint32_t, TLogLevel, const std::string& text) {
    // The counter catches any handler call that starts before the previous one returns.
    if (inHandler++ != 0) overlap = true;
    EXPECT_TRUE(IsMainThread());
    seen.push_back(text);
    // A handler that logs again from the main thread must not deadlock. Each of the 200 "w0-"
    // lines adds exactly one "nested".
    if (text.rfind("w0-", 0) == 0) GlobalLogger()->Log(nullptr, llInfo, "nested");
    --inHandler;
  });
  constexpr int kWorkers = 3, kLines = 200;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    ++running;
    workers.emplace_back([&, w] {
      for (int i = 0; i < kLines; ++i) {
        // Odd lines go through the library and even ones through LogFmt, so both paths share the
        // queue and each worker's order is checked across them.
        if (i % 2)
          av::av_log(nullptr, AV_LOG_INFO, "w%d-%d\n", w, i);
        else
          GlobalLogger()->LogFmt(nullptr, llInfo, "w%d-%d", w, i);
      }
      --running;
    });
  }
  int mainLines = 0;
  // The main thread keeps logging and pumping while workers run. The last ProcessPendingCalls
  // after the joins delivers whatever is still queued.
  while (running > 0) {
    av::av_log(nullptr, AV_LOG_INFO, "main-%d\n", mainLines);
    GlobalLogger()->LogFmt(nullptr, llInfo, "main-%d", mainLines++);
    ProcessPendingCalls();
  }
  for (auto& w : workers) w.join();
  ProcessPendingCalls();
  EXPECT_FALSE(overlap);
  std::vector<int> next(kWorkers, 0);
  int nested = 0;
  for (const std::string& text : seen) {
    int w = 0, i = 0;
    // Only worker lines parse with two numbers. Main and nested lines are skipped, and each
    // worker's numbers must rise one at a time.
    if (std::sscanf(text.c_str(), "w%d-%d", &w, &i) == 2) {
      EXPECT_EQ(i, next[w]) << text;
      next[w] = i + 1;
    }
    nested += text == "nested";
  }
  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(next[w], kLines);
  EXPECT_EQ(nested, kLines);
}

// The main thread waits for a worker that logs, as a decoder call waits for its frame threads
// in a task run by the main thread: the worker hands its lines over and goes on.
TEST_F(LoggerTest, WorkerDoesNotWaitForTheMainThread) {
  logger->SetTriggerEventInMainThread(true);
  std::thread worker([] {
    av::av_log(nullptr, AV_LOG_ERROR, "from the library\n");
    GlobalLogger()->Log(nullptr, llError, "from a component");
  });
  // The worker's join finishes before any pumping, so both its calls returned without waiting for
  // the main thread.
  worker.join();
  EXPECT_TRUE(Texts().empty());
  ProcessPendingCalls();
  // The pump then delivers both lines in the order they were written.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"from the library", "from a component"}));
}

}  // namespace
}  // namespace kino
