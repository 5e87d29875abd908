// Helpers of the decoder suites: the log lines a decoder writes, and opening fixtures.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/support/logger.h"

namespace kino::test {

struct LogLine {
  TObject* sender;
  TLogLevel level;
  std::string text;
};

// Replaces the process logger for the life of the object and keeps every line, at the given level and above,
// delivered in the logging thread.
class LogCapture {
 public:
  explicit LogCapture(TLogLevel level = llInfo);
  ~LogCapture();
  std::vector<LogLine> Lines();
  // How many lines carry exactly this text at this level.
  int Count(TLogLevel level, const std::string& text);
  // Lines that contain the text, at any level.
  int CountContaining(const std::string& text);
  void Clear();

 private:
  std::unique_ptr<TFFLogger> logger_;
  std::mutex mutex_;
  std::vector<LogLine> lines_;
};

// A local server that accepts one connection and sends a file after a delay, then closes it.
class SlowServer {
 public:
  SlowServer(const std::string& file, std::chrono::milliseconds delay);
  ~SlowServer();
  SlowServer(const SlowServer&) = delete;
  SlowServer& operator=(const SlowServer&) = delete;
  // "tcp://127.0.0.1:<port>"
  const std::string& url() const { return url_; }

 private:
  std::vector<char> data_;
  int fd_ = -1;
  std::string url_;
  std::thread thread_;
};

}  // namespace kino::test
