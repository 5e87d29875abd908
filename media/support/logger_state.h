// Process-wide state of the logger, shared by the logger and the library log callback. Created
// on first use and never destroyed, so lines logged during shut-down still find it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "media/support/logger.h"

namespace kino {

struct LoggerState {
  std::atomic<int> threshold{32};  // library level; library lines above it are dropped at once
  std::atomic<std::uint32_t> flags{1};

  // The callback lock: pending text per thread, the last line and its repeat count.
  std::mutex callbackLock;
  std::unordered_map<std::uint32_t, std::string> pending;
  std::string lastLine;
  int repeatCount = 0;

  // The logger lock: FLogInfo, the log file, the setters, the delivery queue. Taken after the
  // callback lock when both are held; never held while waiting for the main thread.
  std::recursive_mutex loggerLock;
  std::string logFile;
  bool logToFile = false;
  int logFd = -1;
  std::string lastFileError;
  std::deque<TLogInfo> queue;

  // One delivery at a time, in queue order.
  std::mutex deliveryLock;
  std::atomic<std::thread::id> deliveringThread{};
  // A delivery has been handed to the main thread and has not started yet.
  std::atomic<bool> deliveryPosted{false};

  std::mutex instanceLock;
  TFFLogger* instance = nullptr;
  bool instanceAutoCreated = false;
  // Auto-created loggers an application's own replaced. Other threads may still hold them, so
  // they are never freed (one per replacement).
  std::vector<TFFLogger*> retired;
};

LoggerState& Logging();

// Access for the library callback, which delivers library lines in two steps: queue under the
// callback lock (keeping the order), hand off after releasing it.
struct LoggerAccess {
  static bool Skipping(TFFLogger* logger) { return logger->FSkip; }
  static void Enqueue(TFFLogger* logger, std::uint32_t threadId, int avLevel,
                      const std::string& text) {
    logger->Enqueue(logger, threadId, AVLevelToLevel(avLevel), text);
  }
  static void Flush(TFFLogger* logger) { logger->Flush(); }
};


// The library callback installed by InstallAVLogCallback.
void AVLogCallback(void* avcl, int level, const char* fmt, va_list vl);

}  // namespace kino
