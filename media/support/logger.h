// The process-wide logger. Collects the media libraries' lines (through the library log callback)
// and the components' own messages, filters them by level and hands each accepted line to OnLog
// (in the main thread unless TriggerEventInMainThread is off) and, when asked, to a log file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "media/support/base_component.h"

namespace kino {

enum TLogLevel : int { llQuiet, llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };

int LevelToAVLevel(TLogLevel level);
TLogLevel AVLevelToLevel(int avLevel);
// "Quiet", "Panic", ... as written to the log file.
const char* LogLevelFileName(TLogLevel level);

// The operating-system id of the calling thread.
std::uint32_t CurrentThreadId();

// Runs in the main thread when TriggerEventInMainThread is on, else in the logging thread; lines
// arrive one at a time and in the order they were produced.
using TLogEvent = std::function<void(TObject* Sender, std::uint32_t AThreadID, TLogLevel ALogLevel,
                                     const std::string& ALogMsg)>;

struct TLogInfo {
  TObject* Sender = nullptr;
  std::uint32_t ThreadID = 0;
  TLogLevel LogLevel = llInfo;
  std::string LogMsg;
};

class TFFLogger : public TFFBaseComponent {
 public:
  // Applies the single-instance rule: replaces an instance made by GlobalLogger; raises
  // EAssertionFailed "Allow creating only one instance of TFFLogger." when the application already
  // made one.
  explicit TFFLogger(TObject* AOwner = nullptr);
  ~TFFLogger() override;
  TFFLogger(const TFFLogger&) = delete;
  TFFLogger& operator=(const TFFLogger&) = delete;
  std::string ClassName() const override { return "TFFLogger"; }

  // Installs the library callback and pushes the flags and the level (the loader calls this once
  // libavutil is bound).
  void InstallAVLogCallback();

  void Log(TObject* Sender, TLogLevel ALogLevel, const std::string& ALogMsg);
  void LogFmt(TObject* Sender, TLogLevel ALogLevel, const char* AFormat, ...)
      __attribute__((format(printf, 4, 5)));

  // A level name (any case) or a decimal library level; anything else raises EComponentError
  // "'<arg>' is not a valid integer value" and leaves LogLevel unchanged.
  void OptLogLevel(const std::string& arg);
  // Empties the open log file (writing goes on at its start) or deletes the closed one.
  void ClearLogFile();

  bool Active() const { return FActive; }
  void SetActive(bool value);
  TLogLevel LogLevel() const { return FLogLevel; }
  void SetLogLevel(TLogLevel value);
  std::uint32_t LogFlags() const { return FLogFlags; }
  void SetLogFlags(std::uint32_t value);
  std::string LogFile() const;
  void SetLogFile(const std::string& value);
  bool LogToFile() const;
  void SetLogToFile(bool value);
  bool TriggerEventInMainThread() const { return FTriggerEventInMainThread; }
  void SetTriggerEventInMainThread(bool value) { FTriggerEventInMainThread = value; }
  void SetOnLog(TLogEvent handler);
  // The record of the line being delivered (or last delivered).
  TLogInfo LogInfo() const;
  // Why the log file could not be opened or written, empty when it could.
  std::string LastFileError() const;

  bool AutoCreated() const { return FAutoCreated; }
  bool Skipping() const { return FSkip; }

 private:
  friend TFFLogger* GlobalLogger();
  friend struct LoggerAccess;
  struct AutoCreate {};
  explicit TFFLogger(AutoCreate);

  void UpdateSkip();
  // Under the logger lock: fill FLogInfo, write the file line, queue the line for OnLog.
  void Enqueue(TObject* Sender, std::uint32_t threadId, TLogLevel level, const std::string& msg);
  // Without any lock held: run OnLog for the queued lines, in the main thread when so configured.
  void Flush();
  void DeliverQueued();

  bool FAutoCreated = false;
  std::atomic<bool> FSkip{true};
  bool FActive = true;
  std::atomic<bool> FTriggerEventInMainThread{true};
  std::uint32_t FLogFlags = 1;
  std::atomic<TLogLevel> FLogLevel{llInfo};
  TLogInfo FLogInfo;
  TLogEvent FOnLog;
};

// The current logger; creates one on demand (which delivers nothing until configured).
TFFLogger* GlobalLogger();

// While one lives, what its thread logs is dropped (a task built again before it runs says
// nothing it said when it was first built). Nests.
class TThreadLogMute {
 public:
  TThreadLogMute();
  ~TThreadLogMute();
  TThreadLogMute(const TThreadLogMute&) = delete;
  TThreadLogMute& operator=(const TThreadLogMute&) = delete;
  static bool Muted();
};

}  // namespace kino
