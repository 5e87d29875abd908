// Signals that end a run: which ones stop gracefully, which one aborts, and a closed stream.
#include "cli/stop_signals.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <sstream>
#include <vector>

namespace kino::cli {
namespace {

struct TCase {
  const char* name;
  std::vector<int> signals;  // raised one after another
  bool stopRequested;
};

class StopSignals : public ::testing::TestWithParam<TCase> {
 protected:
  void SetUp() override { ResetStopRequests(); }
  void TearDown() override { ResetStopRequests(); }
};

// The process lives on through every case (a repeated SIGTERM or SIGHUP is no second Ctrl-C).
TEST_P(StopSignals, StopGracefullyWithoutDying) {
  InstallStopSignals();
  for (int signal : GetParam().signals) raise(signal);
  EXPECT_EQ(StopRequested(), GetParam().stopRequested);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopSignals,
    ::testing::Values(TCase{"OneInterrupt", {SIGINT}, true},
                      TCase{"TerminateTwice", {SIGTERM, SIGTERM}, true},
                      TCase{"TerminateThenInterrupt", {SIGTERM, SIGINT}, true},
                      TCase{"HangUpTwice", {SIGHUP, SIGHUP}, true},
                      TCase{"BrokenPipe", {SIGPIPE, SIGPIPE}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StopSignalsDeathTest, OnlyASecondInterruptAborts) {
  ResetStopRequests();
  EXPECT_EXIT(
      {
        InstallStopSignals();
        raise(SIGTERM);
        raise(SIGINT);
        raise(SIGINT);
      },
      ::testing::ExitedWithCode(130), "aborted");
}

TEST(StopSignals, AStreamThatCannotBeWrittenAsksForAStop) {
  ResetStopRequests();
  std::ostringstream good;
  StopWhenUnwritable(good);
  EXPECT_FALSE(StopRequested());
  std::ostream closed(nullptr);  // no buffer: every write fails, as on a closed pipe
  closed << "progress" << std::flush;
  StopWhenUnwritable(closed);
  EXPECT_TRUE(StopRequested());
  ResetStopRequests();
}

}  // namespace
}  // namespace kino::cli
