// Collects the log lines (the components' and the media libraries') while a test runs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "tests/common/test_env.h"

namespace kino::test {

// Fixture that gives each test its own logger, set to debug level with flags 0, and keeps every
// line that logger reports, together with the level it was logged at.
class LogCapture : public ::testing::Test {
 protected:
  struct Line {
    TLogLevel level;
    std::string text;
  };

  void SetUp() override {
    LoadMediaLibraries();
    logger_ = std::make_unique<TFFLogger>();
    logger_->SetTriggerEventInMainThread(false);
    logger_->SetLogFlags(0);
    logger_->SetLogLevel(llDebug);
    // Each line is appended under mutex_, which Lines and ClearLines also take, so reading and
    // appending never overlap.
    logger_->SetOnLog([this](TObject*, std::uint32_t, TLogLevel level, const std::string& text) {
      std::lock_guard lock(mutex_);
      lines_.push_back({level, text});
    });
  }
  void TearDown() override {
    av::av_log(nullptr, AV_LOG_QUIET, "%s", static_cast<const char*>(nullptr));
    logger_.reset();
  }

  // Returns a copy taken under the lock, so callers can walk it while new lines keep arriving.
  std::vector<Line> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void ClearLines() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  // True when a line at this level holds the text.
  bool Logged(TLogLevel level, const std::string& text) {
    // Matches a substring of a line at exactly this level, searching a snapshot of the lines.
    for (const Line& line : Lines())
      if (line.level == level && line.text.find(text) != std::string::npos) return true;
    return false;
  }
  // Same substring search, at any level.
  bool Logged(const std::string& text) {
    for (const Line& line : Lines())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }
  TFFLogger* logger() { return logger_.get(); }

 private:
  std::unique_ptr<TFFLogger> logger_;
  std::mutex mutex_;
  // Filled only by the callback and emptied only by ClearLines.
  std::vector<Line> lines_;
};

}  // namespace kino::test
